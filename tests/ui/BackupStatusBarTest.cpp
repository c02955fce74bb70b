// The window's word on a save that backed a list file up before replacing it.
#include "UiFixture.h"

using namespace testsupport;

namespace {

class BackupStatusBarTest : public UiFixture
{
};

TEST_F(BackupStatusBarTest, TheStatusBarSaysTheFirstSaveBackedTheFileUp)
{
    const std::string old = "# from the office\r\nproxyhost01:80\r\n";
    bindLists({{"a.txt", old}});
    openWindow();
    frame->OnCommand(ID_SORT_SPEED);
    frame->Action(ID_FILE_SAVE)->trigger();
    const QString backedUp = QString::fromUtf8(kTextBackedUp);
    EXPECT_TRUE(SpinUntil([&] { return frame->MessageText() == backedUp; }, 5))
        << frame->MessageText().toStdString();
    EXPECT_EQ(ReadFileBytes(dir.file("a.txt")), "proxyhost01:80\r\n");
    EXPECT_EQ(ReadFileBytes(dir.file("a.txt.QuorvantelixBak")), old);

    // The next save of the run says only that it saved.
    frame->OnCommand(ID_SORT_SPEED);
    frame->Action(ID_FILE_SAVE)->trigger();
    const QString saved = QString::fromUtf8(kTextSaved);
    EXPECT_TRUE(SpinUntil([&] { return frame->MessageText() == saved; }, 5))
        << frame->MessageText().toStdString();
    EXPECT_EQ(ReadFileBytes(dir.file("a.txt.QuorvantelixBak")), old);
    EXPECT_TRUE(boxes.boxes.empty());
}

} // namespace
