/*
 * Exercises the settings dialog through the main frame's own settings command, so a run covers
 * loading the values into the pages, editing, checking and applying them. The fixture replaces the
 * step that would run the dialog with a function that shows it, hands it to the test's callback
 * and returns its result. Tests prepare lists and settings first, work the widgets inside the
 * callback, and compare the stored settings once the command has returned. Refusals are read from
 * the recorded message boxes, which accumulate until a test clears them. A table of fields lets
 * the tests that loop over rows reach an edit by name and page.
 */
#include "ui/SettingDialog.h"
#include "UiFixture.h"
#include "check/Payload.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QWheelEvent>

using namespace testsupport;

namespace {

// Adds the dialog driving to UiFixture. The helpers send mouse and key events rather than calling
// the dialog's handlers, so focus, default buttons and refusals take part in the result.
class SettingDialogTest : public UiFixture
{
protected:
    // Runs the settings command; `interact` works the dialog and returns once done.
    void runSettings(const std::function<void(CSettingDialog&)>& interact)
    {
        // The replacement has to be in place before the command is sent, or the command would run
        // the dialog without the test's callback.
        const auto run = CMainFrame::s_runDialog.Replace([&](QDialog& d) {
            // The cast is unchecked: it holds only as long as the settings command runs no dialog
            // of another type.
            auto& dialog = static_cast<CSettingDialog&>(d);
            dialog.show();
            // Qt reports a focus widget only while a window is active. Without this, keyIn would
            // have no widget to send its key to and the focus checks would fail.
            QApplication::setActiveWindow(&dialog);
            interact(dialog);
            // A dialog that was refused or left alone is still open with a result other than
            // Accepted. Returning that result counts as a cancel, and the hide below takes the
            // window away.
            const int result = dialog.result();
            dialog.hide();
            return result;
        });
        // Returns only after the callback is done and the command has dealt with the result.
        // Callbacks may therefore capture locals by reference, and tests may read the settings on
        // the next line.
        frame->OnCommand(ID_SETTING);
    }

    void clickTab(CSettingDialog& d, int index)
    {
        // The click is aimed at the centre of the tab's rectangle, in the tab bar's own
        // coordinates. It is only a request: the dialog may refuse it, so callers check the index
        // afterwards.
        QTest::mouseClick(d.m_tab, Qt::LeftButton, {}, d.m_tab->tabRect(index).center());
    }

    // The browse button of a row, found as the user sees it: the push button beside its edit.
    static QPushButton* browseButton(CSettingDialog& d, int row)
    {
        // Relies on the button following its edit directly in the focus chain. If another kind of
        // widget comes to stand between them, the cast gives null, which the browse test asserts
        // against.
        QWidget* w = d.m_page1.m_edit[row]->nextInFocusChain();
        return qobject_cast<QPushButton*>(w);
    }

    static QPushButton* okButton(CSettingDialog& d)
    {
        // Searches all descendants and takes the first button with exactly this text. A changed
        // caption yields null.
        for (QPushButton* b : d.findChildren<QPushButton*>())
            if (b->text() == "OK")
                return b;
        return nullptr;
    }

    // Puts the focus into a field and presses a key there, as the keyboard would.
    static void keyIn(QWidget* field, Qt::Key key)
    {
        // The key goes to whatever holds the focus after this call, not to the given field
        // outright. If the field cannot take the focus, the key lands where a real key press
        // would.
        field->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), key);
    }
};

// The field of a page by its member name, for tables.
struct Field
{
    // Serves both as the lookup key of fieldNamed and as the trace text when a row fails, so it
    // must be unique in the table.
    const char* name;
    // Index of the tab that holds the field, counted from 0.
    int page;
    // A function instead of a pointer to the edit, because the table exists before any dialog
    // does. The lambdas capture nothing, so they convert to plain function pointers.
    QLineEdit* (*edit)(CSettingDialog&);
};
// Names count list files from 1 while the arrays count from 0: "list file 2" is m_edit[1].
const Field kFields[] = {
    {"list file 2", 0, [](CSettingDialog& d) { return d.m_page1.m_edit[1]; }},
    {"server URL", 1, [](CSettingDialog& d) { return d.m_page2.m_serverUrl; }},
    {"host address", 1, [](CSettingDialog& d) { return d.m_page2.m_hostAddr; }},
    {"port", 1, [](CSettingDialog& d) { return d.m_page2.m_port; }},
    {"time-out", 2, [](CSettingDialog& d) { return d.m_page3.m_timeout; }},
    {"repeat", 2, [](CSettingDialog& d) { return d.m_page3.m_repeat; }},
    {"simultaneous checks", 2, [](CSettingDialog& d) { return d.m_page3.m_maxThreads; }},
    {"slow seconds", 2, [](CSettingDialog& d) { return d.m_page3.m_slowSec; }},
    {"NG percent", 2, [](CSettingDialog& d) { return d.m_page3.m_ngPercent; }},
};

// Gives null for a name that is not in the table, so a misspelt row fails at the caller's
// assertion instead of testing the wrong field.
QLineEdit* fieldNamed(CSettingDialog& d, const std::string& name)
{
    for (const Field& f : kFields)
        if (name == f.name)
            return f.edit(d);
    return nullptr;
}

// The port, the NG percent and the server mode are not set here, so the expected 62111, 100 and
// "outside" are the values the window starts with. The numbers are also checked as text: 10.0 must
// read "10", without a decimal part, and 0.5 must read "0.5".
TEST_F(SettingDialogTest, PagesShowTheCurrentValues)
{
    bindLists({{"a.txt", "proxyhost01:80\r\n"}});
    openWindow();
    settings().dTimeout = 10.0;
    settings().dSlowSec = 0.5;
    lists()[0].m_bSleipnir = true;
    runSettings([&](CSettingDialog& d) {
        EXPECT_EQ(d.windowTitle(), "設定");
        ASSERT_EQ(d.m_tab->count(), 3);
        EXPECT_EQ(d.m_tab->tabText(0), "必須1");
        EXPECT_EQ(d.m_tab->tabText(1), "必須2");
        EXPECT_EQ(d.m_tab->tabText(2), "その他");
        EXPECT_EQ(d.CurrentPage(), 0);
        EXPECT_EQ(d.m_page1.m_edit[0]->text().toStdString(), dir.file("a.txt"));
        EXPECT_TRUE(d.m_page1.m_check[0]->isChecked());
        EXPECT_EQ(d.m_page3.m_timeout->text(), "10");
        EXPECT_EQ(d.m_page3.m_slowSec->text(), "0.5");
        EXPECT_EQ(d.m_page3.m_ngPercent->text(), "100");
        EXPECT_EQ(d.m_page2.m_port->text(), "62111");
        EXPECT_TRUE(d.m_page2.m_outside->isChecked());
        EXPECT_FALSE(d.m_page2.m_thisMachine->isChecked());
    });
}

// Every value goes into its page member when the dialog opens and back after OK.
TEST_F(SettingDialogTest, EveryValueGoesToItsPageAndBack)
{
    // Row 2 is bound to nothing and row 4 is left out, which covers an empty row between used ones
    // and a row that gets its first path in the dialog.
    bindLists({{"a.txt", ""}, {}, {"c.txt", ""}});
    openWindow();
    lists()[2].m_bSleipnir = true;
    settings().nRepeat = 7;
    settings().dNgPercent = 42.5;
    settings().nMaxThreads = 9;
    settings().dSlowSec = 3.25;
    settings().dTimeout = 55.0;
    settings().nPort = 40000;
    settings().strHostAddr = "host.example";
    settings().strServerURL = "www.example/dir";
    settings().nServerMode = 2; // any mode but 0 is this machine
    WriteFileBytes(dir.file("d.txt"), "");
    runSettings([&](CSettingDialog& d) {
        // The page members are read here, not the widgets, to show that loading has filled them
        // before anything is edited.
        EXPECT_EQ(d.m_page1.m_strListFile[0], dir.file("a.txt"));
        EXPECT_EQ(d.m_page1.m_strListFile[1], "");
        EXPECT_EQ(d.m_page1.m_strListFile[2], dir.file("c.txt"));
        EXPECT_FALSE(d.m_page1.m_bSleipnir[0]);
        EXPECT_TRUE(d.m_page1.m_bSleipnir[2]);
        EXPECT_EQ(d.m_page2.m_nServerPort, 40000);
        EXPECT_EQ(d.m_page2.m_strHostAddr, "host.example");
        EXPECT_EQ(d.m_page2.m_strServerURL, "www.example/dir");
        // The stored mode 2 arrives as 1, since the page knows just two choices. Choosing
        // "outside" below then has to bring it back as 0.
        EXPECT_EQ(d.m_page2.m_nServerMode, 1);
        EXPECT_EQ(d.m_page3.m_nRepeat, 7);
        EXPECT_EQ(d.m_page3.m_dNgPercent, 42.5);
        EXPECT_EQ(d.m_page3.m_nMaxThreads, 9);
        EXPECT_EQ(d.m_page3.m_dSlowSec, 3.25);
        EXPECT_EQ(d.m_page3.m_dTimeout, 55.0);

        // From here only widgets are changed. The new values can reach the settings only if
        // accepting the dialog reads the widgets into the page members and the command copies
        // those on.
        d.m_page1.m_edit[3]->setText(QString::fromStdString(dir.file("d.txt")));
        d.m_page1.m_check[0]->setChecked(true);
        d.m_page1.m_check[2]->setChecked(false);
        d.m_page2.m_port->setText("40001");
        d.m_page2.m_hostAddr->setText("other.example");
        d.m_page2.m_serverUrl->setText("www.example/else");
        d.m_page2.m_outside->setChecked(true);
        d.m_page3.m_repeat->setText("2");
        d.m_page3.m_ngPercent->setText("12.5");
        d.m_page3.m_maxThreads->setText("4");
        d.m_page3.m_slowSec->setText("1.5");
        d.m_page3.m_timeout->setText("20.5");
        d.accept();
        EXPECT_EQ(d.result(), QDialog::Accepted);
    });
    EXPECT_EQ(lists()[3].m_strListFile, dir.file("d.txt"));
    EXPECT_TRUE(lists()[0].m_bSleipnir);
    EXPECT_FALSE(lists()[2].m_bSleipnir);
    EXPECT_EQ(settings().nPort, 40001);
    EXPECT_EQ(settings().strHostAddr, "other.example");
    EXPECT_EQ(settings().strServerURL, "www.example/else");
    EXPECT_EQ(settings().nServerMode, 0);
    EXPECT_EQ(settings().nRepeat, 2);
    EXPECT_EQ(settings().dNgPercent, 12.5);
    EXPECT_EQ(settings().nMaxThreads, 4);
    EXPECT_EQ(settings().dSlowSec, 1.5);
    EXPECT_EQ(settings().dTimeout, 20.5);
}

TEST_F(SettingDialogTest, APortReadFromTheFileIsRefusedOnOk)
{
    bindLists({{"a.txt", ""}});
    openWindow();
    settings().nPort = 80; // outside the range: the dialog must not take it as it is
    runSettings([&](CSettingDialog& d) {
        // Goes from the first page straight to the last, so the page with the bad port is never
        // current. The change is allowed, because leaving a page checks that page alone; the port
        // must then be caught by OK.
        clickTab(d, 2);
        EXPECT_EQ(d.CurrentPage(), 2);
        d.accept();
        EXPECT_NE(d.result(), QDialog::Accepted);
        EXPECT_EQ(d.m_tab->currentIndex(), 2); // the tab does not change
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, "1024 から 65535 までの整数を入力してください。");
    });
    EXPECT_EQ(settings().nPort, 80); // cancelled in the end: nothing applied
}

TEST_F(SettingDialogTest, ATimeOutOfFiveIsRefusedOnLeavingTheTab)
{
    bindLists({{"a.txt", ""}});
    openWindow();
    runSettings([&](CSettingDialog& d) {
        clickTab(d, 2);
        d.m_page3.m_timeout->setText("5");
        // Boxes pile up in this test: this refusal gives the first, "abc" the second and the
        // repeat count of 2.5 the third. That is why the later checks look at the last box.
        clickTab(d, 0);
        EXPECT_EQ(d.m_tab->currentIndex(), 2);
        EXPECT_EQ(d.CurrentPage(), 2);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, "10 から 100 までの数値を入力してください。");
        EXPECT_EQ(QApplication::focusWidget(), d.m_page3.m_timeout);
        d.m_page3.m_timeout->setText("abc");
        clickTab(d, 1);
        EXPECT_EQ(boxes.boxes.back().text, "数値を入力してください。");
        d.m_page3.m_repeat->setText("2.5");
        // The time-out is put right first, so the only value left to refuse is the repeat count.
        // Its message asks for an integer, where the time-out's would ask for a number.
        d.m_page3.m_timeout->setText("10");
        clickTab(d, 1);
        EXPECT_EQ(boxes.boxes.back().text, "整数を入力してください。");
        EXPECT_EQ(d.m_tab->currentIndex(), 2);
    });
}

// Both ends of each range belong to it. The first row takes the lower ends and the second the
// upper ends; for the port these are 1024 and 65535.
TEST_F(SettingDialogTest, BoundsAreAcceptedAndApplied)
{
    bindLists({{"a.txt", ""}});
    openWindow();
    const struct
    {
        // Kept as text because it is typed into the edits. The checks below convert the same text,
        // so the expected number is written once.
        const char *timeout, *repeat, *threads, *slow, *ng, *port;
    } rows[] = {{"10", "1", "1", "0", "0", "1024"}, {"100", "10", "10", "100", "100", "65535"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.port);
        runSettings([&](CSettingDialog& d) {
            d.m_page3.m_timeout->setText(row.timeout);
            d.m_page3.m_repeat->setText(row.repeat);
            d.m_page3.m_maxThreads->setText(row.threads);
            d.m_page3.m_slowSec->setText(row.slow);
            d.m_page3.m_ngPercent->setText(row.ng);
            d.m_page2.m_port->setText(row.port);
            d.accept();
            EXPECT_EQ(d.result(), QDialog::Accepted);
        });
        // Never cleared in this test, so it also proves that the earlier row raised no message.
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_EQ(settings().dTimeout, std::stod(row.timeout));
        EXPECT_EQ(settings().nRepeat, std::stoi(row.repeat));
        EXPECT_EQ(settings().nMaxThreads, std::stoi(row.threads));
        EXPECT_EQ(settings().dSlowSec, std::stod(row.slow));
        EXPECT_EQ(settings().dNgPercent, std::stod(row.ng));
        EXPECT_EQ(settings().nPort, std::stoi(row.port));
    }
}

// Covers nine fields with both the main Return key and the keypad's Enter, each in a newly run
// dialog because a successful press closes it.
TEST_F(SettingDialogTest, EnterInAnyFieldPressesOk)
{
    bindLists({{"a.txt", ""}, {"b.txt", ""}});
    openWindow();
    int browsed = 0;
    // An empty answer stands for a cancelled file dialog. The counter shows whether Enter reached
    // a browse button instead of OK, which the result alone might not reveal.
    const auto open = CSettingPage1::s_openFileName.Replace([&](QWidget*, const QString&) {
        ++browsed;
        return QString();
    });
    for (const Field& f : kFields) {
        SCOPED_TRACE(f.name);
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            runSettings([&](CSettingDialog& d) {
                // The field's page has to be current first, since a widget on a hidden page cannot
                // take the keyboard focus.
                clickTab(d, f.page);
                ASSERT_EQ(d.CurrentPage(), f.page);
                keyIn(f.edit(d), key);
                EXPECT_EQ(d.result(), QDialog::Accepted);
            });
        }
    }
    EXPECT_EQ(browsed, 0);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(SettingDialogTest, BrowseButtonsActOnlyWhenTheyHaveTheFocus)
{
    bindLists({{"a.txt", ""}, {"b.txt", ""}});
    openWindow();
    std::vector<QString> offered;
    // Records the path each browse starts from, which tells later which row's button acted and how
    // often.
    const auto open = CSettingPage1::s_openFileName.Replace([&](QWidget*, const QString& initial) {
        offered.push_back(initial);
        return QString();
    });
    runSettings([&](CSettingDialog& d) {
        for (int row = 0; row < 4; ++row) {
            ASSERT_NE(browseButton(d, row), nullptr);
            EXPECT_EQ(browseButton(d, row)->text(), "参照...");
            // Qt can make a focused push button the default one, and Enter in an edit would then
            // browse. Hence the check here and again once a button has the focus.
            EXPECT_FALSE(browseButton(d, row)->isDefault());
        }
        ASSERT_NE(okButton(d), nullptr);
        EXPECT_TRUE(okButton(d)->isDefault());
        // Enter and Space on the focused button of row 2 open the file dialog for row 2;
        // OK stays the default button all the while.
        browseButton(d, 1)->setFocus(Qt::TabFocusReason);
        EXPECT_FALSE(browseButton(d, 1)->isDefault());
        EXPECT_TRUE(okButton(d)->isDefault());
        keyIn(browseButton(d, 1), Qt::Key_Return);
        keyIn(browseButton(d, 1), Qt::Key_Space);
        // Enter on the browse button must be used up there and not press OK as well.
        EXPECT_NE(d.result(), QDialog::Accepted);
        ASSERT_EQ(offered.size(), 2u);
        EXPECT_EQ(offered[0].toStdString(), dir.file("b.txt"));
        EXPECT_EQ(offered[1].toStdString(), dir.file("b.txt"));
        // Back in an edit, Enter is OK's again.
        keyIn(d.m_page1.m_edit[0], Qt::Key_Return);
        EXPECT_EQ(d.result(), QDialog::Accepted);
    });
    // Still the two from Return and Space: Enter in the edit has opened no further file dialog.
    EXPECT_EQ(offered.size(), 2u);
}

TEST_F(SettingDialogTest, ValuesJustOutsideTheirRangeOrNotNumbersAreRefused)
{
    bindLists({{"a.txt", ""}});
    openWindow();
    const char* const badUrl = "URLに空白や制御文字は使えません。";
    const struct
    {
        const char* field;
        // A std::string, so that a row can build its text: 981 letters are one byte over the limit
        // of 980.
        std::string typed;
        const char* message;
    } rows[] = {
        // Texts of the test URL: the request line cannot carry them.
        {"server URL", "www.example.com/a b", badUrl},
        {"server URL", "www.example.com/\x7f", badUrl},
        {"host address", "192.0.2.10\r", badUrl},
        {"server URL", std::string(981, 'a'), "URLが長すぎます。980 バイト以内にしてください。"},
        {"port", "1023", "1024 から 65535 までの整数を入力してください。"},
        {"port", "65536", "1024 から 65535 までの整数を入力してください。"},
        {"port", "1024.5", "整数を入力してください。"},
        {"time-out", "9.99", "10 から 100 までの数値を入力してください。"},
        {"time-out", "100.01", "10 から 100 までの数値を入力してください。"},
        {"time-out", "nan", "数値を入力してください。"},
        {"time-out", "inf", "数値を入力してください。"},
        {"repeat", "0", "1 から 10 までの整数を入力してください。"},
        {"repeat", "11", "1 から 10 までの整数を入力してください。"},
        {"simultaneous checks", "0", "1 から 10 までの整数を入力してください。"},
        {"simultaneous checks", "11", "1 から 10 までの整数を入力してください。"},
        {"slow seconds", "-0.01", "0 から 100 までの数値を入力してください。"},
        {"slow seconds", "NaN", "数値を入力してください。"},
        {"NG percent", "100.5", "0 から 100 までの数値を入力してください。"},
        {"NG percent", "-nan", "数値を入力してください。"},
        {"NG percent", "1e999", "数値を入力してください。"},
    };
    // Form is judged before range. "1024.5" lies within the port's range but is refused as no
    // integer, and "inf" is refused as no number, not as too large. "1e999" exceeds what a double
    // can hold and counts as no number too.
    for (const auto& row : rows) {
        // Cut to 40 characters so the 981-byte row does not flood the failure output.
        SCOPED_TRACE(std::string(row.field) + " = " + row.typed.substr(0, 40));
        // Emptied for each row, so that the count of 1 below belongs to this row alone.
        boxes.boxes.clear();
        // Taken before the dialog runs, to compare with afterwards. All the values are kept, not
        // just the one under test, since a refusal must not let the other pages' values through
        // either.
        const std::string url = settings().strServerURL, host = settings().strHostAddr;
        const int port = settings().nPort, repeat = settings().nRepeat,
                  threads = settings().nMaxThreads;
        const double timeout = settings().dTimeout, slow = settings().dSlowSec,
                     ng = settings().dNgPercent;
        runSettings([&](CSettingDialog& d) {
            QLineEdit* field = fieldNamed(d, row.field);
            ASSERT_NE(field, nullptr);
            field->setText(QString::fromStdString(row.typed));
            // No tab has been clicked, so the dialog is still on its first page, while the fields
            // in these rows are on the other two. OK must check every page for them to be refused.
            keyIn(field, Qt::Key_Return);
            EXPECT_NE(d.result(), QDialog::Accepted);
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].text, row.message);
            EXPECT_EQ(QApplication::focusWidget(), field);
        });
        // Refused, so the dialog never closed with OK: nothing was applied.
        EXPECT_EQ(settings().strServerURL, url);
        EXPECT_EQ(settings().strHostAddr, host);
        EXPECT_EQ(settings().nPort, port);
        EXPECT_EQ(settings().nRepeat, repeat);
        EXPECT_EQ(settings().nMaxThreads, threads);
        EXPECT_EQ(settings().dTimeout, timeout);
        EXPECT_EQ(settings().dSlowSec, slow);
        EXPECT_EQ(settings().dNgPercent, ng);
    }
}

// Every way of changing the tab has to ask the page first. Starting from the middle tab leaves
// room to move in both directions.
TEST_F(SettingDialogTest, ARefusedTabChangeNeverMovesTheTab)
{
    bindLists({{"a.txt", ""}});
    openWindow();
    const struct
    {
        const char* name;
        // A std::function because clickTab is a member of the fixture: the lambdas that call it
        // capture, and so cannot become plain function pointers.
        std::function<void(CSettingDialog&)> leave;
    } ways[] = {
        {"click on その他", [&](CSettingDialog& d) { clickTab(d, 2); }},
        {"click on 必須1", [&](CSettingDialog& d) { clickTab(d, 0); }},
        {"Right key", [](CSettingDialog& d) { keyIn(d.m_tab, Qt::Key_Right); }},
        {"Left key", [](CSettingDialog& d) { keyIn(d.m_tab, Qt::Key_Left); }},
        {"wheel",
         [](CSettingDialog& d) {
             const QPointF at = d.m_tab->tabRect(1).center();
             // An angle delta of -120 is one notch of a common mouse wheel, turned down, which
             // asks for the next tab.
             QWheelEvent wheel(at, d.m_tab->mapToGlobal(at), {}, {0, -120}, Qt::NoButton,
                               Qt::NoModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(d.m_tab, &wheel);
         }},
        {"SelectTab", [](CSettingDialog& d) { d.SelectTab(2); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        boxes.boxes.clear();
        runSettings([&](CSettingDialog& d) {
            clickTab(d, 1);
            ASSERT_EQ(d.m_tab->currentIndex(), 1);
            d.m_page2.m_port->setText("80");
            // Created after the click that set up the page, so that change is not counted.
            QSignalSpy changes(d.m_tab, &QTabBar::currentChanged);
            way.leave(d);
            EXPECT_EQ(changes.count(), 0); // not even for the time the message is up
            EXPECT_EQ(d.m_tab->currentIndex(), 1);
            EXPECT_EQ(d.CurrentPage(), 1);
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].text, "1024 から 65535 までの整数を入力してください。");
            EXPECT_EQ(QApplication::focusWidget(), d.m_page2.m_port);
            // Once the value is right, the same way leaves the page.
            d.m_page2.m_port->setText("1024");
            // Repeating the same action proves that it does change the tab when allowed; otherwise
            // the refusal above could pass with an action that does nothing.
            way.leave(d);
            EXPECT_NE(d.m_tab->currentIndex(), 1);
            EXPECT_EQ(d.CurrentPage(), d.m_tab->currentIndex());
            // The spy has run since before the refusal, so one signal in total means none for the
            // refused try and one for this. The box count likewise still holds only the refusal's
            // message.
            EXPECT_EQ(changes.count(), 1);
            EXPECT_EQ(boxes.boxes.size(), 1u);
        });
    }
}

TEST_F(SettingDialogTest, TheArrowKeysStopAtTheFirstAndLastTab)
{
    // The tabs do not wrap around: Right on the last tab and Left on the first ask for no
    // change, so not even a page in error is checked. Left on the last tab and Right on the
    // first are changes like any other; only the first page cannot refuse one, since it
    // takes its paths as typed.
    bindLists({{"a.txt", ""}});
    openWindow();
    const struct
    {
        const char* name;
        int from;
        Qt::Key key;
        bool pageInError; // the time-out of the last page reads 5
        // Tab expected after the key. It equals `from` both when the change is refused and when
        // none is asked for; `boxes` tells the two apart.
        int to;
        // With the same bad time-out on the last tab, Left asks for a change and gives 1 message,
        // while Right asks for none and gives 0.
        size_t boxes;
    } rows[] = {
        {"Left on the last tab, in error", 2, Qt::Key_Left, true, 2, 1},
        {"Left on the last tab", 2, Qt::Key_Left, false, 1, 0},
        {"Right on the last tab, in error", 2, Qt::Key_Right, true, 2, 0},
        {"Right on the last tab", 2, Qt::Key_Right, false, 2, 0},
        {"Left on the first tab", 0, Qt::Key_Left, false, 0, 0},
        {"Right on the first tab", 0, Qt::Key_Right, false, 1, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        boxes.boxes.clear();
        runSettings([&](CSettingDialog& d) {
            // The dialog opens on the first page, so a click is needed only for rows that start
            // elsewhere.
            if (row.from != 0)
                clickTab(d, row.from);
            ASSERT_EQ(d.m_tab->currentIndex(), row.from);
            d.m_page1.m_edit[1]->setText("typed.txt");
            if (row.pageInError)
                d.m_page3.m_timeout->setText("5");
            QSignalSpy changes(d.m_tab, &QTabBar::currentChanged);
            keyIn(d.m_tab, row.key);
            EXPECT_EQ(d.m_tab->currentIndex(), row.to);
            EXPECT_EQ(d.CurrentPage(), row.to);
            EXPECT_EQ(changes.count(), row.to == row.from ? 0 : 1);
            EXPECT_EQ(boxes.boxes.size(), row.boxes);
            if (row.boxes > 0) {
                EXPECT_EQ(QApplication::focusWidget(), d.m_page3.m_timeout);
            }
            // A page that was left has been saved.
            if (row.from == 0 && row.to != 0) {
                // Leaving the page is enough to store the typed path in the page member, without
                // OK. The lists themselves are not touched by this.
                EXPECT_EQ(d.m_page1.m_strListFile[1], "typed.txt");
            }
        });
    }
}

TEST_F(SettingDialogTest, BrowsingPresetsTheSleipnirBox)
{
    bindLists({{"a.txt", ""}});
    openWindow();
    WriteFileBytes(dir.file("sleipnir.ini"), "[Proxy]\r\nCount=0\r\n");
    WriteFileBytes(dir.file("plain.txt"), "proxyhost01:80\r\n");
    QString offered;
    // Captured by reference, so the test sets the reply for each browse just before making it.
    QString answer;
    const auto open = CSettingPage1::s_openFileName.Replace([&](QWidget*, const QString& initial) {
        offered = initial;
        return answer;
    });
    runSettings([&](CSettingDialog& d) {
        answer = QString::fromStdString(dir.file("sleipnir.ini"));
        // Calls the handler directly, as what matters here is the effect of the chosen file and
        // not how the button is pressed.
        d.m_page1.OnBrowse(0);
        EXPECT_EQ(offered.toStdString(), dir.file("a.txt")); // the page member, not the edit
        EXPECT_TRUE(d.m_page1.m_check[0]->isChecked());
        EXPECT_EQ(d.m_page1.m_edit[0]->text(), answer);

        answer = QString::fromStdString(dir.file("plain.txt"));
        d.m_page1.OnBrowse(0);
        // The box follows the content of each newly chosen file: it was ticked for the file with a
        // [Proxy] section and is cleared again for a plain list.
        EXPECT_FALSE(d.m_page1.m_check[0]->isChecked());

        // A path typed into row 2 is put back by browsing for row 1.
        d.m_page1.m_edit[1]->setText("typed.txt");
        answer = QString::fromStdString(dir.file("sleipnir.ini"));
        d.m_page1.OnBrowse(0);
        // The typed path had not been stored, as the page was neither left nor accepted. The row
        // therefore returns to the empty path it was opened with.
        EXPECT_EQ(d.m_page1.m_edit[1]->text(), "");

        // Cancelling the file dialog changes nothing.
        answer.clear();
        d.m_page1.OnBrowse(0);
        // Still ticked from the last file chosen, since a cancelled browse must not judge the box
        // anew.
        EXPECT_TRUE(d.m_page1.m_check[0]->isChecked());
        d.m_page1.m_check[0]->setChecked(false); // still the user's to change
        d.accept();
    });
    // The path comes from the last browse that was not cancelled, while the flag is the user's
    // later choice and wins over the preset.
    EXPECT_EQ(lists()[0].m_strListFile, dir.file("sleipnir.ini"));
    EXPECT_FALSE(lists()[0].m_bSleipnir);
}

// Makes the file twice: once where none exists and once over a file of 20000 other bytes. The
// result is read after the second call, so it must hold exactly the test data with nothing of the
// old content.
TEST_F(SettingDialogTest, TheTestFileForUpload)
{
    bindLists({{"a.txt", ""}});
    openWindow();
    runSettings([&](CSettingDialog& d) {
        d.m_page2.OnMakeTestFile();
        WriteFileBytes(dir.file("Quorvantelix.zip"), std::string(20000, 'x'));
        d.m_page2.OnMakeTestFile();
    });
    const std::string written = ReadFileBytes(dir.file("Quorvantelix.zip"));
    // Asserted before the bytes are compared, so a wrong length is reported by itself instead of
    // as a dump of two differing contents.
    ASSERT_EQ(written.size(), static_cast<size_t>(g_nTestSize));
    EXPECT_EQ(written, std::string(reinterpret_cast<const char*>(g_pTestData),
                                   static_cast<size_t>(g_nTestSize)));
    // Neither creating the file nor replacing it may bring up a message.
    EXPECT_TRUE(boxes.boxes.empty());
}

} // namespace
