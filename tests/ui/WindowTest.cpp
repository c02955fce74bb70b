#include "ScriptedServer.h"
#include "Tinyproxy.h"
#include "UiFixture.h"
#include "Version.h"
#include "check/CheckRun.h"
#include "platform/Files.h"
#include "ui/AboutDialog.h"

#include <QLabel>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <filesystem>

using namespace testsupport;

namespace {

class WindowTest : public UiFixture
{
};

TEST_F(WindowTest, TreeFollowsTheListsAndTheHint)
{
    // Ten entries, host1000 to host1009, so that the last one has the index 9.
    std::string ten;
    for (int i = 0; i < 10; ++i)
        ten += "host" + std::to_string(1000 + i) + ":80\r\n";
    // The pair with the empty name leaves list 1 unbound, so list numbers and tree rows part ways:
    // list 2 is the folder at row 1, and list 3 the one at row 2.
    bindLists({{"a.txt", "proxyhost01:80\r\nproxyhost02:81\r\n"},
               {"", ""},
               {"empty.txt", ""},
               {"ten.txt", ten}});
    openWindow();
    EXPECT_EQ(frame->windowTitle(), "Quorvantelix");
    ASSERT_EQ(tree().topLevelItemCount(), 3); // no folder for the unbound list
    EXPECT_EQ(tree().topLevelItem(0)->text(0).toStdString(), dir.file("a.txt"));
    EXPECT_EQ(CQuorvantelixView::ItemData(tree().topLevelItem(1)), FolderHint(2));
    EXPECT_EQ(folder(2)->childCount(), 0);
    EXPECT_EQ(folder(3)->childCount(), 10);
    EXPECT_EQ(item(0, 1)->text(0), "[未検査] proxyhost02:81");
    // The two ways to look up an entry, by its numbers and by its hint, must lead to the same
    // item.
    EXPECT_EQ(tree().EntryItem(0, 1), item(0, 1));
    // Hint 0 selects the first entry of list 0, and the result view follows.
    EXPECT_EQ(selected(), EntryHint(0, 0));
    EXPECT_EQ(result().m_nList, 0);
    EXPECT_EQ(result().m_nEntry, 0);

    const struct
    {
        const char* name;
        long hint;
        long selection; // item data, or -1 for none
    } rows[] = {
        {"entry beyond the end", EntryHint(3, 57), EntryHint(3, 9)},
        {"second entry", EntryHint(0, 1), EntryHint(0, 1)},
        {"empty list", EntryHint(2, 0), -1},
        {"unbound list", EntryHint(1, 0), -1},
        {"folder hint", FolderHint(1), -1},
        {"list out of range", EntryHint(5, 0), -1},
    };
    // Each hint starts from the selection the row before it left. The empty list comes after a row
    // that selected an entry, so its -1 shows that the old selection was cleared and not merely
    // left alone. Entry 57 of the ten-entry list is pulled back to the last one, 9.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        doc->UpdateAllViews(nullptr, row.hint);
        // The current item is tested first, so that selected() is not asked for the data of a null
        // item.
        EXPECT_EQ(tree().currentItem() ? selected() : -1, row.selection);
    }
    // Selecting a folder blanks the result view; an entry shows it again.
    tree().setCurrentItem(folder(0));
    EXPECT_EQ(result().m_nList, -1);
    EXPECT_FALSE(result().ComputeLayout().shown);
    tree().setCurrentItem(item(3, 4));
    EXPECT_EQ(result().m_nList, 3);
    EXPECT_EQ(result().m_nEntry, 4);
}

TEST_F(WindowTest, ItemTextsFromTheFigures)
{
    bindLists({{"a.txt", "192.168.0.1:80\r\n"}});
    openWindow();
    // The time is an average: 2.61 seconds over 3 successes give 0.87, and 14.0 over 2 give 7.00.
    // It is not rounded up, so 0.987 shows as 0.98. An NG entry shows its rate of success instead,
    // 1 of 3 as 33.3. Zero tries must not divide by zero, and a status with no text of its own
    // leaves the brackets empty.
    const struct
    {
        int status, tries, successes;
        double total;
        const char* text;
    } rows[] = {
        {STATUS_UNCHECKED, 0, 0, 0.0, "[未検査] 192.168.0.1:80"},
        {STATUS_CHECKING, 1, 0, 0.0, "[検査中] 192.168.0.1:80"},
        {STATUS_OK, 3, 3, 2.61, "[0.87秒] 192.168.0.1:80"},
        {STATUS_OK, 1, 1, 1.05, "[1.05秒] 192.168.0.1:80"},
        {STATUS_OK, 1, 1, 12.3, "[12.30秒] 192.168.0.1:80"},
        {STATUS_OK, 1, 1, 0.987, "[0.98秒] 192.168.0.1:80"},
        {STATUS_SLOW, 2, 2, 14.0, "[7.00秒] 192.168.0.1:80"},
        {STATUS_OK, 0, 0, 0.0, "[0.00秒] 192.168.0.1:80"},
        {STATUS_NG, 3, 1, 0.5, "[33.3％] 192.168.0.1:80"},
        {STATUS_NG, 3, 0, 0.0, "[0.0％] 192.168.0.1:80"},
        {STATUS_NG, 0, 0, 0.0, "[0.0％] 192.168.0.1:80"},
        {9, 0, 0, 0.0, "[] 192.168.0.1:80"},
    };
    // The figures are written straight into the document's list; FormatItemText reads them from
    // there, so no view has to be updated between rows.
    CProxyList& l = lists()[0];
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        l.m_nStatus[0] = row.status;
        l.m_nTry[0] = row.tries;
        l.m_nSuccess[0] = row.successes;
        l.m_dTotalTime[0] = row.total;
        EXPECT_EQ(tree().FormatItemText(0, 0), QString::fromUtf8(row.text));
    }
    // The text is limited to 255 bytes of UTF-8. The last row left the status at 9, so the text
    // starts with the three bytes "[] " and has room for 252 of the 300 letters.
    l.m_strHost[0] = std::string(300, 'h');
    EXPECT_EQ(tree().FormatItemText(0, 0).toUtf8().size(), 255);
}

TEST_F(WindowTest, AWorkerUpdateChangesOneItemAndKeepsTheSelection)
{
    bindLists({{"a.txt", "proxyhost01:80\r\nproxyhost02:81\r\nproxyhost03:82\r\n"}});
    openWindow();
    tree().setCurrentItem(item(0, 2));
    // The pointers tell an update in place from a rebuild: a rebuilt tree would hold other items,
    // even if their texts were the same.
    QTreeWidgetItem* before[3] = {item(0, 0), item(0, 1), item(0, 2)};
    const QString untouched = before[0]->text(0);
    lists()[0].m_nStatus[1] = STATUS_CHECKING;
    lists()[0].m_nTry[1] = 1;
    lists()[0].m_nStatus[0] = STATUS_OK; // not announced: must stay as drawn
    // Counts requests to redraw, so the test can tell a needless one from none, which the picture
    // itself would not show.
    const int redraws = result().RedrawRequests();
    // The numbers are the list and the entry. The update is posted, as a worker would do it, so
    // the tree shows nothing new until the events are processed.
    tree().GetMessageTarget()->Post(WM_VIEW_UPDATE, 0, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(item(0, 1), before[1]); // no rebuild
    EXPECT_EQ(before[1]->text(0), "[検査中] proxyhost02:81");
    EXPECT_EQ(before[0]->text(0), untouched);
    EXPECT_EQ(tree().currentItem(), before[2]);
    // The result pane shows entry 2: another entry's step does not draw it again.
    EXPECT_EQ(result().RedrawRequests(), redraws);
    // Entry 2 is the selected one, so this time exactly one more redraw is expected.
    tree().GetMessageTarget()->Post(WM_VIEW_UPDATE, 0, 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(result().RedrawRequests(), redraws + 1);
    // An entry the tree does not show changes nothing.
    tree().GetMessageTarget()->Post(WM_VIEW_UPDATE, 2, 7);
    QCoreApplication::processEvents();
    EXPECT_EQ(tree().currentItem(), before[2]);
    EXPECT_EQ(result().RedrawRequests(), redraws + 1);
}

TEST_F(WindowTest, FolderExpansionIsKeptAcrossRebuilds)
{
    bindLists({{"a.txt", "proxyhost01:80\r\n"}, {"b.txt", "proxyhost02:80\r\n"}});
    openWindow();
    EXPECT_TRUE(folder(0)->isExpanded());
    tree().collapseItem(folder(0));
    EXPECT_FALSE(tree().m_bExpanded[0]);
    // Sorting is used for the rebuild it causes. With one entry in each list the order cannot
    // change, so only the state of the folders is at stake: one closed and one open, to show that
    // each keeps its own.
    frame->OnCommand(ID_SORT_SPEED);
    EXPECT_FALSE(folder(0)->isExpanded());
    EXPECT_TRUE(folder(1)->isExpanded());
    EXPECT_FALSE(tree().m_bExpanded[0]);
    EXPECT_TRUE(tree().m_bExpanded[1]);
}

TEST_F(WindowTest, ResultViewDrawsFiguresAndLog)
{
    bindLists({{"a.txt", "proxyhost01:80\r\n"}});
    openWindow();
    CProxyList& l = lists()[0];
    CResultView::Layout layout = result().ComputeLayout();
    ASSERT_TRUE(layout.shown);
    ASSERT_EQ(layout.lines.size(), 1u);
    EXPECT_EQ(layout.lines[0].text, "総試行 0 回、成功 0 回、平均時間 0.000 秒");
    l.m_nTry[0] = 3;
    l.m_nSuccess[0] = 2;
    l.m_dTotalTime[0] = 1.5;
    // Only lines that end with a line break are laid out. The five complete ones, the empty one
    // included, and the line of figures make six; "unfinished" is left out.
    l.m_strLog[0] = "one\r\ntwo\r\n\r\nfour\r\nfive\r\nunfinished";
    layout = result().ComputeLayout();
    ASSERT_EQ(layout.lines.size(), 6u);
    // The average goes by the successes and not by the tries: 1.5 seconds over 2 are 0.750, where
    // 3 tries would give 0.500.
    EXPECT_EQ(layout.lines[0].text, "総試行 3 回、成功 2 回、平均時間 0.750 秒");
    // The log starts at 40 and goes down by 20 a line, so its fifth line is at 40 + 4 * 20 = 120.
    // The empty line takes up its place like the others.
    EXPECT_EQ(layout.lines[1].y, 40);
    EXPECT_EQ(layout.lines[1].text, "one");
    EXPECT_EQ(layout.lines[3].text, "");
    EXPECT_EQ(layout.lines[5].y, 120);
    EXPECT_EQ(layout.lines[5].text, "five");
    EXPECT_EQ(layout.height, 190);
    result().viewport()->repaint();
    // The scroll height is compared after a repaint, and must agree with the height the layout
    // worked out.
    EXPECT_EQ(result().ScrollHeight(), 190);
    // An emptied slot beyond the list's end shows zeros.
    doc->UpdateAllViews(nullptr, EntryHint(0, 5));
    // The result view keeps the entry number of the hint as it is, whereas the tree goes back to
    // the last entry when the number is too high.
    EXPECT_EQ(result().m_nEntry, 5);
    EXPECT_EQ(result().ComputeLayout().lines[0].text, "総試行 0 回、成功 0 回、平均時間 0.000 秒");
}

TEST_F(WindowTest, CloseGuard)
{
    bindLists({{"a.txt", "proxyhost01:80\r\n"}});
    openWindow();
    // Puts the document in its busy state without starting a run, which is enough for the window
    // to refuse to close. EndCheck below takes it back, so that the rows meet only the question
    // about changes.
    doc->BeginTestFileCheck();
    EXPECT_FALSE(frame->close());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "ネットワーク接続中は終了できません。");
    doc->EndCheck();

    // Changing the list does not by itself tell the document; MarkChanged is what makes the close
    // ask.
    lists()[0].Paste("proxyhost09:99", 1);
    doc->MarkChanged();
    // The order matters: the edits have to outlast each row but the last. Cancel, no and a failed
    // save all leave the document changed, so the next row is asked again; the successful save
    // comes last because it clears the mark.
    const struct
    {
        const char* name;
        platform::MbResult answer;
        bool saveFails;
        bool closes;
        bool written;
    } rows[] = {
        {"cancel", platform::MbResult::Cancel, false, false, false},
        {"no", platform::MbResult::No, false, true, false},
        // The user has been told which file; the window stays, and so do the edits.
        {"yes, and the save fails", platform::MbResult::Yes, true, false, false},
        {"yes", platform::MbResult::Yes, false, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Filled only for the row whose save must fail. It is destroyed at the end of each turn,
        // so the last row's save goes through the real steps again.
        std::optional<platform::ReplaceStepSeam::Replacement> failing;
        if (row.saveFails)
            failing.emplace(
                platform::ReplaceSteps(),
                [](platform::ReplaceStep, const std::function<bool()>&) { return false; });
        boxes.boxes.clear();
        // The row that answers no closes the window, so it has to be shown again before the next
        // one can try to close it.
        frame->show();
        boxes.SetNextAnswers({row.answer});
        EXPECT_EQ(frame->close(), row.closes);
        EXPECT_EQ(frame->isVisible(), !row.closes);
        EXPECT_EQ(doc->IsChanged(), !row.written);
        // A failed save adds a second box after the question, the one that names the file.
        ASSERT_EQ(boxes.boxes.size(), row.saveFails ? 2u : 1u);
        if (row.saveFails) {
            EXPECT_EQ(boxes.boxes[1].text, dir.file("a.txt") + "の書きこみに失敗しました。");
        }
        EXPECT_EQ(boxes.boxes[0].text, "変更があります。保存しますか？");
        EXPECT_EQ(boxes.boxes[0].buttons, platform::MbButtons::YesNoCancel);
        // As every other question of the program asks.
        EXPECT_EQ(boxes.boxes[0].icon, platform::MbIcon::Exclamation);
        // The file on disk is the proof: it differs from the bytes it was bound with only when the
        // save went through, and a failed save leaves it whole.
        EXPECT_EQ(ReadFileBytes(dir.file("a.txt")) != "proxyhost01:80\r\n", row.written);
    }
    EXPECT_FALSE(doc->IsChanged());
    // Nothing changed: closes without a question.
    boxes.boxes.clear();
    // The last row closed the window, so it is shown once more. The save left nothing to ask
    // about.
    frame->show();
    EXPECT_TRUE(frame->close());
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(WindowTest, KeysReachTheTreeWhateverHasTheFocus)
{
    bindLists({{"a.txt", "192.168.0.1:80\r\nproxyhost02:81\r\n"}});
    openWindow();
    QApplication::clipboard()->clear();
    frame->activateWindow();
    // The focus is in the result view, yet Ctrl+C has to copy the entry selected in the tree.
    result().setFocus();
    QTest::keyClick(&result(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard(), "192.168.0.1:80\r\n");

    // The standard edit keys are taken and do nothing; new and open change no list.
    tree().setFocus();
    // With entry 1 selected, a key that did act would leave a trace: Ctrl+Insert would put
    // proxyhost02 on the clipboard, which still holds entry 0, and Shift+Delete would take it out
    // of the list.
    tree().setCurrentItem(item(0, 1));
    for (auto [key, mod] :
         {std::pair{Qt::Key_Z, Qt::ControlModifier}, std::pair{Qt::Key_Backspace, Qt::AltModifier},
          std::pair{Qt::Key_Delete, Qt::ShiftModifier},
          std::pair{Qt::Key_Insert, Qt::ControlModifier},
          std::pair{Qt::Key_Insert, Qt::ShiftModifier}, std::pair{Qt::Key_F6, Qt::NoModifier},
          std::pair{Qt::Key_N, Qt::ControlModifier}})
        QTest::keyClick(&tree(), key, mod);
    {
        // Answers the file dialog with a name, so that no real dialog opens and blocks the test.
        // The replacement ends with this block.
        const auto open =
            CMainFrame::s_openFileName.Replace([](QWidget*) { return QString("whatever.txt"); });
        QTest::keyClick(&tree(), Qt::Key_O, Qt::ControlModifier);
    }
    EXPECT_EQ(clipboard(), "192.168.0.1:80\r\n");
    EXPECT_EQ(hosts(0), "192.168.0.1:80 proxyhost02:81");
    EXPECT_FALSE(doc->IsChanged());
    EXPECT_EQ(frame->windowTitle(), "Quorvantelix");
    EXPECT_EQ(ReadFileBytes(dir.file("a.txt")), "192.168.0.1:80\r\nproxyhost02:81\r\n");

    // Ctrl+X cuts.
    QTest::keyClick(&tree(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(clipboard(), "192.168.0.1:80\r\n"); // the selection was rebuilt to entry 0
    EXPECT_EQ(hosts(0), "proxyhost02:81");
}

TEST_F(WindowTest, MenusToolbarAndStatusBar)
{
    bindLists({{"a.txt", "proxyhost01:80\r\n"}});
    openWindow();
    // Each menu becomes one string, its title and then its items in order, with "|" for a
    // separator, so that one comparison covers names, order and grouping. The tab inside an item
    // parts its name from its shortcut.
    std::vector<std::string> menus;
    for (QAction* top : frame->menuBar()->actions()) {
        std::string line = top->text().toStdString() + ":";
        for (QAction* a : top->menu()->actions())
            line += " " + (a->isSeparator() ? std::string("|") : a->text().toStdString());
        menus.push_back(line);
    }
    EXPECT_EQ(menus,
              (std::vector<std::string>{
                  "ﾌｧｲﾙ(&F): 終了(&X)",
                  "メイン(&M): チェック開始 チェック中止 | NGを削除 SLOWを削除 速い順に並べる | "
                  "上書き保存\tCtrl+S",
                  "編集(&E): コピー\tCtrl+C 切り取り\tCtrl+X 貼り付け\tCtrl+V | IEに設定 | 設定",
                  "その他(&V): ﾂｰﾙ ﾊﾞｰ(&T) ｽﾃｰﾀｽ ﾊﾞｰ(&S) | ﾊﾞｰｼﾞｮﾝ情報(&A)...",
              }));
    std::vector<int> slots;
    // A separator goes in as 0, so that the places of the gaps are compared along with the
    // commands.
    for (QAction* a : frame->ToolBar().actions())
        slots.push_back(a->isSeparator() ? 0 : a->data().toInt());
    EXPECT_EQ(slots, (std::vector<int>{ID_CHECK_START, ID_CHECK_STOP, ID_DELETE_NG, ID_DELETE_SLOW,
                                       ID_SORT_SPEED, ID_FILE_SAVE, 0, ID_COPY_URL, ID_CUT_PROXY,
                                       ID_PASTE_URL, ID_SET_IE, 0, ID_SETTING, 0, ID_APP_ABOUT}));
    for (QAction* a : frame->ToolBar().actions()) {
        if (!a->isSeparator()) {
            EXPECT_FALSE(a->icon().isNull());
        }
    }
    EXPECT_EQ(frame->Action(ID_CUT_PROXY)->toolTip(), "選択プロクシを切り取り");
    EXPECT_EQ(frame->Action(ID_CUT_PROXY)->statusTip(), "選択したプロクシを切り取ります");
    EXPECT_EQ(frame->Action(ID_FILE_SAVE)->shortcut(), QKeySequence("Ctrl+S"));

    // Panes: message, server state, then the four lock indicators.
    EXPECT_EQ(frame->ServerPaneText(), "サーバー停止中");
    EXPECT_EQ(frame->Indicator(0)->text(), "ｶﾅ");
    EXPECT_EQ(frame->Indicator(3)->text(), "SCRL");
    // Another text is set first, so that the ready text found afterwards must come from the empty
    // status tip, which Qt sends when the pointer leaves a command.
    frame->SetMessageText("x");
    QStatusTipEvent tip(QString{});
    QCoreApplication::sendEvent(frame.get(), &tip);
    EXPECT_EQ(frame->MessageText(), "ﾚﾃﾞｨ");

    // The bars can be hidden and shown again.
    frame->OnCommand(ID_VIEW_TOOLBAR);
    EXPECT_FALSE(frame->ToolBar().isVisible());
    EXPECT_FALSE(frame->Action(ID_VIEW_TOOLBAR)->isChecked());
    frame->OnCommand(ID_VIEW_TOOLBAR);
    frame->OnCommand(ID_VIEW_STATUS_BAR);
    EXPECT_FALSE(frame->statusBar()->isVisible());
    frame->OnCommand(ID_VIEW_STATUS_BAR);
    EXPECT_TRUE(frame->statusBar()->isVisible());

    // The splitter: the tree on the left, 300 pixels wide; the result view on the right,
    // asked for 200 and given the rest of the width.
    const QSplitter& splitter = frame->Splitter();
    EXPECT_EQ(splitter.widget(0), &tree());
    EXPECT_EQ(splitter.widget(1), &result());
    // The left pane has its exact width. The right one is checked by the sum: both panes and the
    // handle must fill the splitter, whatever the window's width is.
    const QList<int> sizes = splitter.sizes();
    ASSERT_EQ(sizes.size(), 2);
    EXPECT_EQ(sizes[0], 300);
    EXPECT_GE(sizes[1], 200);
    EXPECT_EQ(sizes[0] + splitter.handleWidth() + sizes[1], splitter.width());
    EXPECT_EQ(doc->Views().front(), &tree());

    // The version box.
    std::vector<QString> texts;
    QString caption;
    {
        // Takes the place of the modal dialog loop, which would wait for a user. The dialog is
        // looked at while it exists, and its texts are copied out because the checks come after it
        // has gone.
        const auto run = CMainFrame::s_runDialog.Replace([&](QDialog& d) {
            caption = d.windowTitle();
            // Labels without text are left out, so that only the lines a user can read are
            // counted.
            for (QLabel* l : d.findChildren<QLabel*>())
                if (!l->text().isEmpty())
                    texts.push_back(l->text());
            return 1;
        });
        frame->OnCommand(ID_APP_ABOUT);
    }
    EXPECT_EQ(caption, "Quorvantelixのﾊﾞｰｼﾞｮﾝ情報");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], QStringLiteral("Quorvantelix Version " QV_VERSION_STRING));
    EXPECT_TRUE(texts[1].contains("2003"));
}

namespace {

// How far the picture, laid over `background`, strays from it at its most visible pixel
// (grey levels, 0 to 255), and how coloured its most coloured pixel is.
struct Look
{
    int contrast = 0;
    int colour = 0;
};

Look lookOf(const QImage& picture, QColor background)
{
    // In this format the colour is not multiplied by the alpha, so the channels read below are the
    // picture's own colours and the alpha can be applied once, by hand.
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const int bg = qGray(background.rgb());
    Look look;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            const int a = qAlpha(p);
            // A fully transparent pixel shows only the background, and whatever colour it holds
            // must not count.
            if (a == 0)
                continue;
            // The grey that is seen once the pixel is laid over the background. Black at alpha 128
            // over 240 gives 240 * 127 / 255 = 119, a contrast of 121.
            const int over = (qGray(p) * a + bg * (255 - a)) / 255;
            look.contrast = std::max(look.contrast, std::abs(over - bg));
            const int hi = std::max({qRed(p), qGreen(p), qBlue(p)});
            const int lo = std::min({qRed(p), qGreen(p), qBlue(p)});
            // The spread between the strongest and the weakest channel is zero for a grey. It is
            // weighted by the alpha, so a strong colour that hardly shows counts little: 200, 100,
            // 50 at alpha 128 gives 150 * 128 / 255 = 75.
            look.colour = std::max(look.colour, (hi - lo) * a / 255);
        }
    }
    return look;
}

} // namespace

TEST_F(WindowTest, DisabledPicturesLookUnavailable)
{
    bindLists({{"a.txt", "proxyhost01:80\r\n"}});
    openWindow();
    const QColor window = frame->palette().color(QPalette::Window);
    int pictures = 0;
    for (QAction* a : frame->actions()) {
        if (a->icon().isNull())
            continue;
        // Counted because a loop that met no pictures would pass without having checked anything.
        ++pictures;
        SCOPED_TRACE(a->text().toStdString());
        const QSize size(16, 15);
        const Look normal = lookOf(a->icon().pixmap(size).toImage(), window);
        const Look disabled = lookOf(a->icon().pixmap(size, QIcon::Disabled).toImage(), window);
        // A difference of up to 2 in 255 between the channels still passes as grey.
        EXPECT_LE(disabled.colour, 2);
        // Qt's own disabled form keeps about 60 % of the contrast: too much.
        EXPECT_LE(disabled.contrast, normal.contrast * 2 / 5);
    }
    EXPECT_EQ(pictures, 12); // every toolbar button, and the same pictures in the menus

    // As drawn on the toolbar: with nothing to save, the save button is faint and grey.
    QWidget* save = frame->ToolBar().widgetForAction(frame->Action(ID_FILE_SAVE));
    // The list has not been changed since it was read, so there is nothing to save. If the button
    // were enabled, the comparison below would measure the wrong picture.
    ASSERT_FALSE(save->isEnabled());
    const QImage drawn = save->grab().toImage();
    // The grabbed button has its background painted in, so the reference is its own corner pixel
    // and not the palette's window colour. This needs a corner that the picture does not cover.
    const Look button = lookOf(drawn, drawn.pixelColor(0, 0));
    const Look picture =
        lookOf(frame->Action(ID_FILE_SAVE)->icon().pixmap(16, 15).toImage(), window);
    EXPECT_LE(button.colour, 2);
    EXPECT_LE(button.contrast, picture.contrast * 2 / 5);
}

TEST_F(WindowTest, AFullRunFromTheWindow)
{
    Tinyproxy proxy;
    ASSERT_TRUE(proxy.ok()) << proxy.error();
    const int serverPort = ScriptedServer::unusedPort();
    const std::string tp = "127.0.0.1:" + std::to_string(proxy.port());
    // The three entries lead to the same proxy, one of them by the name localhost, and are spread
    // over two lists so that the run has to go beyond the first.
    bindLists({{"a.txt", tp + "\r\n"},
               {"b.txt", tp + "\r\nlocalhost:" + std::to_string(proxy.port()) + "\r\n"}},
              serverPort);
    openWindow();
    EXPECT_EQ(frame->ServerPaneText(), "サーバー稼動中");
    settings().nRepeat = 2;
    settings().dTimeout = 10;
    settings().dNgPercent = 100;

    // Every text an item takes on during the run.
    bool sawChecking = false;
    // The checking text is gone when the run ends, so it has to be caught as it is drawn. The
    // connection is made before the start, or the first change could be missed.
    QObject::connect(&tree(), &QTreeWidget::itemChanged, [&](QTreeWidgetItem* it, int) {
        if (it->text(0).startsWith("[検査中] "))
            sawChecking = true;
    });
    frame->Action(ID_CHECK_START)->trigger();
    // Brings the commands up to date at once, so that the disabled ones are seen while the run is
    // still on.
    frame->UpdateCommandUI();
    for (int id :
         {ID_CHECK_START, ID_SETTING, ID_DELETE_NG, ID_COPY_URL, ID_PASTE_URL, ID_FILE_SAVE})
        EXPECT_FALSE(frame->Action(id)->isEnabled()) << id;
    ASSERT_TRUE(SpinUntil([&] { return doc->IsIdle(); }, 60));
    QCoreApplication::processEvents();
    EXPECT_TRUE(sawChecking);
    EXPECT_EQ(frame->MessageText(), "チェック完了");
    EXPECT_TRUE(frame->Action(ID_CHECK_START)->isEnabled());
    EXPECT_TRUE(frame->Action(ID_DELETE_NG)->isEnabled());
    for (int l = 0; l < 2; ++l)
        for (int i = 0; i < lists()[l].m_nCount; ++i) {
            EXPECT_EQ(lists()[l].m_nStatus[i], STATUS_OK) << lists()[l].m_strLog[i];
            EXPECT_TRUE(item(l, i)->text(0).contains("秒] ")) << item(l, i)->text(0).toStdString();
        }
    const CResultView::Layout layout = result().ComputeLayout();
    // The first 14 characters end with the count of successes. The average time after them differs
    // from run to run and is not compared.
    EXPECT_EQ(layout.lines[0].text.left(14), "総試行 2 回、成功 2 回");
    // The result view shows entry 0 of list 0: one line of figures, then seven log lines for each
    // of the two tries, 15 in all.
    EXPECT_EQ(layout.lines.size(), 1u + 2 * 7);
}

TEST_F(WindowTest, AMixedListOfSchemesAndAccountsRunsAndSavesToTheSameBytes)
{
    const ProxyUser account{"alice", "s3cret"};
    Tinyproxy http(false, account);
    ASSERT_TRUE(http.ok()) << http.error();
    Microsocks socks(account);
    ASSERT_TRUE(socks.ok()) << socks.error();
    const std::string t = "127.0.0.1:" + std::to_string(http.port());
    const std::string s = "127.0.0.1:" + std::to_string(socks.port());
    // Five ways to write an entry: the account in front, the same with a socks5 scheme, the
    // account after the port, an https scheme with a closing slash, and a bare address. Only the
    // second goes to the SOCKS proxy; the others share the HTTP one.
    const std::string bytes = "alice:s3cret@" + t + "\r\nsocks5://alice:s3cret@" + s + "\r\n" + t +
                              ":bob:badpass\r\nhttps://alice:s3cret@" + t + "/\r\n" + t + "\r\n";
    bindLists({{"a.txt", bytes}}, ScriptedServer::unusedPort());
    openWindow();
    settings().nRepeat = 1;
    settings().dTimeout = 10;
    settings().dNgPercent = 100;
    frame->Action(ID_CHECK_START)->trigger();
    ASSERT_TRUE(SpinUntil([&] { return doc->IsIdle(); }, 60));
    QCoreApplication::processEvents();

    // Both NG rows reach a working proxy and fail on the account alone: bob's is refused, and the
    // bare address offers none. The log's end tells the two apart. The text shows the user in
    // front of the address, even where the line in the file has it at the end.
    const struct
    {
        int status;
        std::string text; // the item's, after its figure
        const char* logEnd;
    } want[] = {
        {STATUS_OK, "alice@" + t, "sec )\r\n\r\n"},
        {STATUS_OK, "socks5://alice@" + s, "sec )\r\n\r\n"},
        {STATUS_NG, "bob@" + t, "Proxy authentication failed.\r\n\r\n"},
        {STATUS_OK, "https://alice@" + t, "sec )\r\n\r\n"},
        {STATUS_NG, t, "Proxy authentication required.\r\n\r\n"},
    };
    // The loop below reads five entries, so a line that was not taken in has to end the test here.
    ASSERT_EQ(lists()[0].m_nCount, 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(want[i].text);
        const std::string& log = lists()[0].m_strLog[i];
        EXPECT_EQ(lists()[0].m_nStatus[i], want[i].status) << log;
        EXPECT_TRUE(log.ends_with(want[i].logEnd)) << log;
        const std::string text = item(0, i)->text(0).toStdString();
        // The figure in the brackets is a time that varies, so the comparison starts at the
        // closing bracket.
        EXPECT_TRUE(text.ends_with("] " + want[i].text)) << text;
        // Neither the tree nor the result view shows a password.
        tree().setCurrentItem(item(0, i));
        QCoreApplication::processEvents();
        // Gathers the item's text and the whole result pane, log included, so that one search
        // covers all the places where the entry is shown.
        std::string shown = text;
        for (const auto& line : result().ComputeLayout().lines)
            shown += line.text.toStdString() + "\n";
        EXPECT_EQ(shown.find("s3cret"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("badpass"), std::string::npos) << shown;
    }

    // A copy holds the whole line; the save writes the file back as it was.
    tree().setCurrentItem(item(0, 1));
    frame->OnCommand(ID_COPY_URL);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              "socks5://alice:s3cret@" + s + "\r\n");
    ASSERT_TRUE(doc->SaveLists());
    // The save keeps each line's own spelling, the closing slash and the account after the port
    // included, though the tree shows them in another form. The passwords hidden on the screen
    // must still be in the file.
    EXPECT_EQ(ReadFileBytes(dir.file("a.txt")), bytes);
    // A save that succeeded leaves no backup file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.txt") + kBackupSuffix));
}

} // namespace
