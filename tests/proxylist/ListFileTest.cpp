#include "TempDir.h"
#include "platform/MessageBox.h"
#include "proxylist/ProxyList.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

class ListFileTest : public ::testing::Test
{
protected:
    TempDir dir;
    CProxyList list;
    platform::RecordingMessageBoxHandler boxes;

    std::string hosts() const
    {
        std::string out;
        for (int i = 0; i < list.m_nCount; ++i)
            out += list.m_strHost[i] + ":" + std::to_string(list.m_nPort[i]) + ";";
        return out;
    }
};

TEST_F(ListFileTest, PlainFileSkipsJunkAndDuplicates)
{
    const std::string path = dir.file("list.txt");
    for (const char* eol : {"\r\n", "\n"}) {
        SCOPED_TRACE(eol[0] == '\r' ? "CR LF" : "LF");
        const std::string e = eol;
        // The last line has no line end and must still be read.
        WriteFileBytes(path, "proxyhost01:80" + e + "some other text" + e + "proxyhost01:80" + e +
                                 "proxyhost02:81");
        list.LoadFile(path);
        EXPECT_EQ(hosts(), "proxyhost01:80;proxyhost02:81;");
        EXPECT_EQ(list.m_strListFile, path);
        EXPECT_FALSE(list.m_bSleipnir);
        EXPECT_EQ(list.m_nStatus[1], STATUS_UNCHECKED);
    }
}

TEST_F(ListFileTest, SaveAndReloadInBothFormats)
{
    const std::string path = dir.file("list.txt");
    list.Clear();
    list.m_strListFile = path;
    ASSERT_TRUE(list.SaveFile());
    EXPECT_EQ(ReadFileBytes(path), "");
    list.m_bSleipnir = true;
    ASSERT_TRUE(list.SaveFile());
    EXPECT_EQ(ReadFileBytes(path), "[Proxy]\r\nCount=0\r\n");

    list.Insert("proxyhost01", 80, 0);
    list.Insert("proxyhost02", 81, 1);
    list.m_nTry[0] = 5;
    list.m_strLog[0] = "old log";
    ASSERT_TRUE(list.SaveFile());
    EXPECT_EQ(ReadFileBytes(path), "[Proxy]\r\n"
                                   "Count=2\r\n"
                                   "Proxy0_Title=\"proxyhost01:80\"\r\n"
                                   "Proxy0_HTTP=\"proxyhost01\"\r\n"
                                   "Proxy0_HTTPPort=80\r\n"
                                   "Proxy1_Title=\"proxyhost02:81\"\r\n"
                                   "Proxy1_HTTP=\"proxyhost02\"\r\n"
                                   "Proxy1_HTTPPort=81\r\n");
    EXPECT_TRUE(HasSleipnirHeader(path));

    list.LoadFile(path);
    EXPECT_EQ(hosts(), "proxyhost01:80;proxyhost02:81;");
    EXPECT_EQ(list.m_nTry[0], 0);
    EXPECT_TRUE(list.m_strLog[0].empty());
    EXPECT_FALSE(list.m_bSleipnir);

    ASSERT_TRUE(list.SaveFile());
    EXPECT_EQ(ReadFileBytes(path), "proxyhost01:80\r\nproxyhost02:81\r\n");
    EXPECT_FALSE(HasSleipnirHeader(path));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(ListFileTest, SleipnirHeaderTest)
{
    const struct
    {
        const char* name;
        std::string bytes;
        bool sleipnir;
    } rows[] = {
        {"CR LF", "[Proxy]\r\nCount=0\r\n", true},
        {"LF", "[Proxy]\nCount=0\n", true},
        {"alone", "[Proxy]", true},
        {"trailing space", "[Proxy] \r\n", false},
        {"lower case", "[proxy]\r\n", false},
        {"second line", "\r\n[Proxy]\r\n", false},
        {"longer", "[Proxy]abc\r\n", false},
        {"empty", "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WriteFileBytes(dir.file("f"), row.bytes);
        EXPECT_EQ(HasSleipnirHeader(dir.file("f")), row.sleipnir);
    }
    EXPECT_FALSE(HasSleipnirHeader(dir.file("missing")));
    EXPECT_FALSE(HasSleipnirHeader(dir.path()));
}

TEST_F(ListFileTest, OnlyTheFirstHundredDistinctAddressesLoad)
{
    std::string text;
    for (int i = 0; i < 150; ++i)
        text += "host" + std::to_string(1000 + i) + ":8080\r\n";
    const std::string path = dir.file("many.txt");
    WriteFileBytes(path, text);
    list.LoadFile(path);
    ASSERT_EQ(list.m_nCount, 100);
    EXPECT_EQ(list.m_strHost[99], "host1099");
    ASSERT_TRUE(list.SaveFile());
    list.LoadFile(path);
    EXPECT_EQ(list.m_nCount, 100);
    EXPECT_EQ(ReadFileBytes(path).size(), 100u * std::string("host1000:8080\r\n").size());
}

TEST_F(ListFileTest, BadInputGivesAnEmptyOrPartialListQuietly)
{
    const std::string garbage = dir.file("garbage.bin");
    std::string bytes;
    for (int i = 0; i < 4096; ++i)
        bytes.push_back(static_cast<char>((i * 7919) & 0xFF));
    bytes += std::string("\0\0good.host1:81\r\n", 17);
    bytes += std::string(10 * 1024 * 1024, 'x') + "\n";
    bytes += "after.long.line:82";
    WriteFileBytes(garbage, bytes);
    list.LoadFile(garbage);
    // The NUL bytes end their line's text; the address behind them on that line is lost,
    // as any text after a NUL would be.
    EXPECT_EQ(list.m_strListFile, garbage);
    bool sawAfter = false;
    for (int i = 0; i < list.m_nCount; ++i)
        sawAfter |= list.m_strHost[i] == "after.long.line";
    EXPECT_TRUE(sawAfter);

    for (const std::string& path : {dir.file("missing.txt"), dir.path(), std::string()}) {
        SCOPED_TRACE(path);
        list.LoadFile(path);
        EXPECT_EQ(list.m_nCount, 0);
        EXPECT_EQ(list.m_strListFile, path);
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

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
