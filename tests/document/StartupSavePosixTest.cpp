#include "DocFixture.h"
#include "FileSizeLimit.h"
#include "OrdinaryUser.h"
#include "check/Payload.h"
#include "document/SettingsPages.h"

#include <filesystem>
#include <sys/stat.h>

using namespace testsupport;

namespace {

// Saves that fail by the system's own limits and permissions.
// One fixture type for the suite, whose tests live in two files.
using StartupSaveTest = DocFixture;

TEST_F(StartupSaveTest, AFailedSaveKeepsTheOldFileAndTheChangeFlag)
{
    WriteFileBytes(dir.file("a.txt"), "proxyhost01:80\r\n");
    writeSettings({{dir.file("a.txt"), false}, {dir.file("b.txt"), false}});
    startDocument();
    for (int i = 0; i < 50; ++i)
        lists()[0].Insert("many.host" + std::to_string(i), 80, 1);
    lists()[1].Insert("proxyhost02", 81, 0);
    doc->MarkChanged();
    view.statusTexts();
    {
        FileSizeLimit limit(64);
        EXPECT_FALSE(doc->OnFileSave());
    }
    EXPECT_EQ(ReadFileBytes(dir.file("a.txt")), "proxyhost01:80\r\n");
    EXPECT_EQ(ReadFileBytes(dir.file("b.txt")), "proxyhost02:81\r\n"); // still written
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, dir.file("a.txt") + "の書きこみに失敗しました。");
    EXPECT_TRUE(doc->IsChanged());
    EXPECT_TRUE(view.statusTexts().empty());
}

// The settings' upload button: a file that could be created but not written is told; one
// that could not even be created is passed over, as a file name that cannot be made.
TEST_F(StartupSaveTest, TheTestFileForUploadTellsOnlyAFailedWrite)
{
    startDocument();
    boxes.boxes.clear(); // the first start's
    const std::string path = dir.file("Quorvantelix.zip");
    ASSERT_GT(g_nTestSize, 64);
    {
        FileSizeLimit limit(64);
        WriteTestFileForUpload(doc->CurDir());
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, path + "の書きこみに失敗しました。");

    boxes.boxes.clear();
    std::filesystem::create_directory(path);
    WriteTestFileForUpload(doc->CurDir());
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(StartupSaveTest, AnUnreadableListStartsEmptyQuietlyAndItsFileIsKept)
{
    std::string why;
    if (!OrdinaryUserAvailable(why))
        GTEST_SKIP() << why;
    const std::string a = dir.file("a.txt");
    WriteFileBytes(a, "proxyhost01:80\r\nproxyhost02:81\r\n");
    writeSettings({{a, false}, {dir.file("b.txt"), false}});
    ::chmod(a.c_str(), 0200);
    HandToOrdinaryUser(dir.path());
    RunAsOrdinaryUser([&] {
        startDocument();
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_EQ(lists()[0].m_nCount, 0);
        lists()[0].Paste("proxyhost05:3128", 0);
        lists()[1].Paste("proxyhost06:3128", 0);
        doc->MarkChanged();
        view.statusTexts();
        doc->OnFileSave();
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, a + "の書きこみに失敗しました。");
        EXPECT_EQ(ReadFileBytes(dir.file("b.txt")), "proxyhost06:3128\r\n");
        EXPECT_TRUE(doc->IsChanged());
        EXPECT_TRUE(view.statusTexts().empty());
    });
    ::chmod(a.c_str(), 0600);
    EXPECT_EQ(ReadFileBytes(a), "proxyhost01:80\r\nproxyhost02:81\r\n");
}

} // namespace
