// The settings command from the main window: the dialog edits, the document applies.
#include "WindowFixture.h"

#include "DialogDriver.h"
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
    const int repeat = g_nRepeat;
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
    EXPECT_EQ(g_nRepeat, repeat);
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
    EXPECT_EQ(g_nRepeat, 7);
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
    EXPECT_EQ(g_nRepeat, 7);
    EXPECT_FALSE(boxes.boxes.empty());
}

} // namespace
