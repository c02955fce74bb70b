// The copy a save makes of a list file whose content it would not write back as it was.
#include "ListFileFixture.h"

#include <filesystem>

using testsupport::ReadFileBytes;
using testsupport::Utf16File;
using testsupport::WriteFileBytes;

namespace {

const std::string kTwo = "proxyhost01:80\r\nproxyhost02:81\r\n";
const std::string kTwoBrowser = "[Proxy]\r\nCount=2\r\n"
                                "Proxy0_Title=\"proxyhost01:80\"\r\nProxy0_HTTP=\"proxyhost01\"\r\n"
                                "Proxy0_HTTPPort=80\r\n"
                                "Proxy1_Title=\"proxyhost02:81\"\r\nProxy1_HTTP=\"proxyhost02\"\r\n"
                                "Proxy1_HTTPPort=81\r\n";

std::string hundredAnd(int extra)
{
    std::string text;
    for (int i = 0; i < 100 + extra; ++i)
        text += "host" + std::to_string(1000 + i) + ":8080\r\n";
    return text;
}

TEST_F(ListFileTest, ASaveLosesWhatItWouldNotWriteBackAsItWas)
{
    const struct
    {
        const char* name;
        std::string bytes;
        bool sleipnir;
        bool loses;
    } rows[] = {
        {"the plain format as written", kTwo, false, false},
        {"the browser's format as written", kTwoBrowser, true, false},
        {"a hundred addresses as written", hundredAnd(0), false, false},
        {"an empty file", "", false, false},
        {"an empty file saved in the browser's format", "", true, false},
        {"the plain format saved in the browser's", kTwo, true, true},
        {"the browser's format saved plain", kTwoBrowser, false, true},
        {"LF line ends", "proxyhost01:80\nproxyhost02:81\n", false, true},
        {"no line end at the end", "proxyhost01:80\r\nproxyhost02:81", false, true},
        {"a line without an address", kTwo + "comment\r\n", false, true},
        {"an empty line", kTwo + "\r\n", false, true},
        {"an address twice", kTwo + "proxyhost01:80\r\n", false, true},
        {"text around an address", "proxyhost01:80 fast\r\n", false, true},
        {"a port with a leading zero", "proxyhost01:080\r\n", false, true},
        {"host port", "proxyhost01 80\r\n", false, true},
        {"addresses past the capacity", hundredAnd(1), false, true},
        {"a UTF-8 mark", "\xEF\xBB\xBF" + kTwo, false, true},
        {"UTF-16", Utf16File(u"proxyhost01:80\r\n", false), false, true},
        {"a browser entry named by the user",
         "[Proxy]\r\nCount=1\r\nProxy0_Title=\"Tokyo\"\r\nProxy0_HTTP=\"proxyhost01\"\r\n"
         "Proxy0_HTTPPort=80\r\n",
         true, true},
    };
    const std::string path = dir.file("list.txt");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WriteFileBytes(path, row.bytes);
        list.LoadFile(path);
        list.m_bSleipnir = row.sleipnir;
        EXPECT_EQ(list.SaveLosesFileContent(), row.loses);
    }
    // Nothing was read from a file that is not there, or from no file.
    for (const std::string& none : {dir.file("missing.txt"), std::string()}) {
        list.LoadFile(none);
        EXPECT_FALSE(list.SaveLosesFileContent()) << none;
    }
    // What the figures say is about the file they were read from.
    WriteFileBytes(path, "comment\r\n");
    list.LoadFile(path);
    list.m_strListFile = dir.file("other.txt");
    EXPECT_FALSE(list.SaveLosesFileContent());
}

TEST_F(ListFileTest, TheFirstLossySaveOfARunBacksTheFileUpOnce)
{
    const std::string path = dir.file("list.txt");
    const std::string backup = path + ".QuorvantelixBak";
    const std::string old = "# my proxies\r\n" + kTwo;
    WriteFileBytes(path, old);
    list.LoadFile(path);
    bool backedUp = false;
    ASSERT_TRUE(list.SaveFile(&backedUp));
    EXPECT_TRUE(backedUp);
    EXPECT_TRUE(ListFileBackedUp(path));
    EXPECT_EQ(ReadFileBytes(backup), old);
    EXPECT_EQ(ReadFileBytes(path), kTwo);

    // Later saves of the run keep that copy, whatever they write.
    list.RemoveAt(0);
    list.m_bSleipnir = true;
    ASSERT_TRUE(list.SaveFile(&backedUp));
    EXPECT_FALSE(backedUp);
    EXPECT_EQ(ReadFileBytes(backup), old);

    // The next run starts again: a file loaded as it was written needs no copy, one in
    // another format does.
    ForgetListFileBackups();
    list.LoadFile(path);
    list.m_bSleipnir = true;
    ASSERT_TRUE(list.SaveFile(&backedUp));
    EXPECT_FALSE(backedUp);
    EXPECT_EQ(ReadFileBytes(backup), old);
    list.m_bSleipnir = false;
    ASSERT_TRUE(list.SaveFile(&backedUp));
    EXPECT_TRUE(backedUp);
    EXPECT_TRUE(ReadFileBytes(backup).starts_with("[Proxy]\r\nCount=1\r\n"));
}

// Lines added to the file after it was read (or after this program last wrote it) would be
// lost by a save: the file is copied first, each time it changed.
TEST_F(ListFileTest, AFileChangedSinceItWasReadIsCopiedBeforeASave)
{
    const std::string path = dir.file("list.txt");
    const std::string backup = path + ".QuorvantelixBak";
    WriteFileBytes(path, kTwo);
    list.LoadFile(path);
    ASSERT_FALSE(list.SaveLosesFileContent());

    const std::string added = kTwo + "proxyhost03:82\r\n";
    WriteFileBytes(path, added);
    bool backedUp = false;
    ASSERT_TRUE(list.SaveFile(&backedUp));
    EXPECT_TRUE(backedUp);
    EXPECT_EQ(ReadFileBytes(backup), added);
    EXPECT_EQ(ReadFileBytes(path), kTwo);

    // Unchanged since this save: nothing more to keep.
    std::filesystem::remove(backup);
    ASSERT_TRUE(list.SaveFile(&backedUp));
    EXPECT_FALSE(backedUp);
    EXPECT_FALSE(std::filesystem::exists(backup));

    // Changed again: copied again, although this run has made a copy already.
    WriteFileBytes(backup, "an older copy");
    const std::string edited = "proxyhost09:89\r\n";
    WriteFileBytes(path, edited);
    ASSERT_TRUE(list.SaveFile(&backedUp));
    EXPECT_TRUE(backedUp);
    EXPECT_EQ(ReadFileBytes(backup), edited);

    // A file that was not there when read, and is now.
    const std::string fresh = dir.file("fresh.txt");
    CProxyList other;
    other.LoadFile(fresh);
    other.Insert("proxyhost05", 85, 0);
    WriteFileBytes(fresh, "proxyhost06:86\r\n");
    ASSERT_TRUE(other.SaveFile(&backedUp));
    EXPECT_TRUE(backedUp);
    EXPECT_EQ(ReadFileBytes(fresh + ".QuorvantelixBak"), "proxyhost06:86\r\n");
}

TEST_F(ListFileTest, ASaveThatLosesNothingMakesNoCopy)
{
    const std::string path = dir.file("list.txt");
    WriteFileBytes(path, kTwo);
    list.LoadFile(path);
    // An edit is what the user asked for, not a loss.
    list.RemoveAt(1);
    list.Insert("proxyhost03", 82, 0);
    bool backedUp = true;
    ASSERT_TRUE(list.SaveFile(&backedUp));
    EXPECT_FALSE(backedUp);
    EXPECT_EQ(ReadFileBytes(path), "proxyhost03:82\r\nproxyhost01:80\r\n");
    EXPECT_EQ(names(), std::vector<std::string>{"list.txt"});
}

TEST_F(ListFileTest, WithoutItsBackupAFileIsNotReplaced)
{
    const std::string path = dir.file("list.txt");
    const std::string old = "comment\r\n" + kTwo;
    WriteFileBytes(path, old);
    list.LoadFile(path);
    // A directory where the copy should go: no copy can be made.
    std::filesystem::create_directory(path + ".QuorvantelixBak");
    bool backedUp = true;
    // What failed is the copy, not the list file.
    const platform::FileFailure failure = failedSave(&backedUp);
    EXPECT_EQ(failure.path, path + ".QuorvantelixBak");
    EXPECT_EQ(failure.action, platform::FileFailure::Action::Create);
    EXPECT_FALSE(backedUp);
    EXPECT_EQ(ReadFileBytes(path), old);
    EXPECT_FALSE(ListFileBackedUp(path));
    EXPECT_EQ(names(), (std::vector<std::string>{"list.txt", "list.txt.QuorvantelixBak"}));

    // Once the copy can be made, the save goes through.
    std::filesystem::remove(path + ".QuorvantelixBak");
    ASSERT_TRUE(list.SaveFile(&backedUp));
    EXPECT_TRUE(backedUp);
    EXPECT_EQ(ReadFileBytes(path + ".QuorvantelixBak"), old);
}

TEST_F(ListFileTest, ASaveThatFailsLeavesNoCopyBehind)
{
    // The target cannot be replaced (a directory stands there by now): the save fails
    // before any copy would be needed.
    const std::string path = dir.file("list.txt");
    WriteFileBytes(path, "comment\r\n" + kTwo);
    list.LoadFile(path);
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    EXPECT_FALSE(list.SaveFile());
    EXPECT_EQ(names(), std::vector<std::string>{"list.txt"});
    EXPECT_FALSE(ListFileBackedUp(path));

    // A file gone since it was loaded holds nothing to keep: the save creates it anew.
    std::filesystem::remove(path);
    bool backedUp = true;
    ASSERT_TRUE(list.SaveFile(&backedUp));
    EXPECT_FALSE(backedUp);
    EXPECT_FALSE(ListFileBackedUp(path));
    EXPECT_EQ(names(), std::vector<std::string>{"list.txt"});
    // What the file holds now is what the program wrote: no later save of the run copies it.
    ASSERT_TRUE(list.SaveFile(&backedUp));
    EXPECT_FALSE(backedUp);
    EXPECT_EQ(names(), std::vector<std::string>{"list.txt"});
}

} // namespace
