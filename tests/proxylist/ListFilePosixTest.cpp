// List file tests that need POSIX: permissions, symbolic links, a file-size limit.
#include "FileSizeLimit.h"
#include "ListFileFixture.h"

#include <sys/stat.h>
#include <unistd.h>

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

TEST_F(ListFileTest, FailedWriteKeepsTheOldFileAndTellsTheUser)
{
    // The target is a directory: nothing can replace it.
    list.Clear();
    list.Insert("proxyhost01", 80, 0);
    list.m_strListFile = dir.path();
    EXPECT_FALSE(list.SaveFile());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, dir.path() + "の書きこみに失敗しました。");

    // A directory we may not write into (meaningless for root, who may write anyway).
    if (::geteuid() != 0) {
        const std::string locked = dir.file("locked");
        ::mkdir(locked.c_str(), 0755);
        const std::string path = locked + "/list.txt";
        WriteFileBytes(path, "old.content:1\r\n");
        ::chmod(locked.c_str(), 0555);
        list.m_strListFile = path;
        EXPECT_FALSE(list.SaveFile());
        EXPECT_EQ(ReadFileBytes(path), "old.content:1\r\n");
        ::chmod(locked.c_str(), 0755);
    }

    // A write that fails halfway (the file-size limit stands in for a full disk).
    const std::string path = dir.file("full.txt");
    WriteFileBytes(path, "old.content:1\r\n");
    list.m_strListFile = path;
    {
        testsupport::FileSizeLimit limit(8);
        EXPECT_FALSE(list.SaveFile());
    }
    EXPECT_EQ(ReadFileBytes(path), "old.content:1\r\n");
    EXPECT_EQ(boxes.boxes.back().text, path + "の書きこみに失敗しました。");

    // An unbound list writes nothing and says nothing.
    boxes.boxes.clear();
    list.m_strListFile.clear();
    EXPECT_TRUE(list.SaveFile());
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(ListFileTest, SaveThroughASymbolicLinkReplacesTheLinkedFile)
{
    const std::string real = dir.file("real.txt");
    const std::string link = dir.file("link.txt");
    WriteFileBytes(real, "old.content:1\r\n");
    ::chmod(real.c_str(), 0640);
    ASSERT_EQ(::symlink("real.txt", link.c_str()), 0);
    list.Clear();
    list.Insert("proxyhost01", 80, 0);
    list.m_strListFile = link;
    ASSERT_TRUE(list.SaveFile());
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadFileBytes(real), "proxyhost01:80\r\n");
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

} // namespace
