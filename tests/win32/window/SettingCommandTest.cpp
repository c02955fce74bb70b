// The settings command from the main window: the dialog edits, the document applies.
#include "WindowFixture.h"

#include "DialogDriver.h"
#include "win32/WinMessageBox.h"
#include "win32/settings/SettingResource.h"

using namespace testsupport;

namespace {

class SettingCommandTest : public WindowFixture
{
};

TEST_F(SettingCommandTest, OkAppliesTheValuesAndCancelKeepsThem)
{
    bindLists({{"a.txt", "proxyhost01:80\r\nproxyhost02:80\r\n"}});
    openWindow();
    const int repeat = settings().nRepeat;
    const std::string before = ReadFileBytes(dir.file("Quorvantelix.ini"));
    // Cancel: nothing applied, the tree rebuilt all the same (its selection back on entry 0).
    TreeView_SelectItem(treeWnd(), item(0, 1));
    {
        DialogDriver driver({[](HWND dialog) {
            Type(Control(dialog, IDC_REPEAT), L"7");
            Key(Control(dialog, IDC_REPEAT), VK_ESCAPE);
        }});
        command(ID_SETTING);
        EXPECT_TRUE(driver.AllStepsRan());
    }
    EXPECT_EQ(settings().nRepeat, repeat);
    EXPECT_EQ(selected(), EntryHint(0, 0));
    // Enter in a field presses OK: the value is applied and the settings file rewritten.
    {
        DialogDriver driver({[](HWND dialog) {
            Type(Control(dialog, IDC_REPEAT), L"7");
            Key(Control(dialog, IDC_REPEAT), VK_RETURN);
        }});
        command(ID_SETTING);
        EXPECT_TRUE(driver.AllStepsRan());
    }
    EXPECT_EQ(settings().nRepeat, 7);
    EXPECT_NE(ReadFileBytes(dir.file("Quorvantelix.ini")), before);
    EXPECT_TRUE(boxes.boxes.empty());
    // A value the dialog refuses: its message through the message-box seam, the dialog
    // stays open until cancelled.
    {
        DialogDriver driver({[](HWND dialog) {
                                 Type(Control(dialog, IDC_REPEAT), L"0");
                                 Key(Control(dialog, IDC_REPEAT), VK_RETURN);
                             },
                             [](HWND dialog) { Key(Control(dialog, IDC_REPEAT), VK_ESCAPE); }});
        command(ID_SETTING);
        EXPECT_TRUE(driver.AllStepsRan());
    }
    EXPECT_EQ(settings().nRepeat, 7);
    EXPECT_FALSE(boxes.boxes.empty());
}

} // namespace

namespace {

// The boxes and the version box as they really open, worked from inside their own loop.
class RealDialogTest : public WindowFixture
{
};

TEST_F(RealDialogTest, MessageBoxesCarryTheProgramsNameAndAnswer)
{
    bindLists({});
    openWindow();
    WinMessageBoxHandler real;
    platform::MessageBoxHandler* previous = platform::SetMessageBoxHandler(&real);
    struct Row
    {
        platform::MbButtons buttons;
        int press; // a button, or 0 for Enter on the box
        platform::MbResult expected;
    };
    const Row rows[] = {
        {platform::MbButtons::YesNoCancel, IDYES, platform::MbResult::Yes},
        {platform::MbButtons::YesNoCancel, IDNO, platform::MbResult::No},
        {platform::MbButtons::YesNoCancel, IDCANCEL, platform::MbResult::Cancel},
        {platform::MbButtons::Ok, IDOK, platform::MbResult::Ok},
        {platform::MbButtons::YesNoDefaultNo, IDYES, platform::MbResult::Yes},
        {platform::MbButtons::YesNoDefaultNo, IDNO, platform::MbResult::No},
        // No is the default: Enter answers it.
        {platform::MbButtons::YesNoDefaultNo, 0, platform::MbResult::No},
    };
    // A message that names a file beside the program's own text.
    const std::string path = "C:\\データ\\ﾘｽﾄ.txt";
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(row.buttons) << " " << row.press);
        std::wstring caption, text;
        DialogDriver driver({[&](HWND box) {
            caption = Text(box);
            for (HWND c = ::GetWindow(box, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
                if (Text(c).find(L"書きこみ") != std::wstring::npos)
                    text = Text(c);
            }
            // The question has exactly the buttons asked for.
            EXPECT_EQ(::GetDlgItem(box, IDCANCEL) != nullptr,
                      row.buttons == platform::MbButtons::YesNoCancel);
            EXPECT_EQ(::GetDlgItem(box, IDNO) != nullptr, row.buttons != platform::MbButtons::Ok);
            if (row.press == 0)
                Key(box, VK_RETURN);
            else
                Click(::GetDlgItem(box, row.press));
        }});
        const platform::MbResult answer = platform::ShowMessageBox(
            path + "の書きこみに失敗しました。", platform::MbIcon::Question, row.buttons);
        EXPECT_TRUE(driver.AllStepsRan());
        EXPECT_EQ(answer, row.expected);
        EXPECT_EQ(caption, L"Quorvantelix");
        EXPECT_EQ(text, L"C:\\データ\\ﾘｽﾄ.txtの書きこみに失敗しました。");
    }
    platform::SetMessageBoxHandler(previous);
}

TEST_F(RealDialogTest, EnterClosesTheVersionBox)
{
    bindLists({});
    openWindow();
    std::wstring caption;
    DialogDriver driver({[&](HWND box) {
        caption = Text(box);
        Key(box, VK_RETURN);
    }});
    command(ID_APP_ABOUT);
    EXPECT_TRUE(driver.AllStepsRan());
    EXPECT_EQ(caption, L"Quorvantelixのﾊﾞｰｼﾞｮﾝ情報");
}

} // namespace
