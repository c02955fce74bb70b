// List files written in another encoding than the program's bytes: UTF-16 with either
// byte order, a UTF-8 byte-order mark, and the broken pieces such files can end in.
#include "ListFileFixture.h"
#include "proxylist/ListLineReader.h"

#include <cstdio>
#include <memory>

using testsupport::ReadFileBytes;
using testsupport::Utf16File;
using testsupport::WriteFileBytes;

namespace {

TEST_F(ListFileTest, AUtf16FileIsReadByItsTextInEitherByteOrder)
{
    const std::u16string plain = u"proxyhost01:80\r\nsome other text\r\nproxyhost02:81";
    const std::u16string browser = u"[Proxy]\r\nCount=1\r\nProxy0_Title=\"proxyhost03:82\"\r\n"
                                   u"Proxy0_HTTP=\"proxyhost03\"\r\nProxy0_HTTPPort=82\r\n";
    const struct
    {
        const char* name;
        std::string bytes;
        const char* hosts;
        bool sleipnir;
    } rows[] = {
        {"UTF-16 LE", Utf16File(plain, false), "proxyhost01:80;proxyhost02:81;", false},
        {"UTF-16 BE", Utf16File(plain, true), "proxyhost01:80;proxyhost02:81;", false},
        {"UTF-16 LE, LF line ends", Utf16File(u"proxyhost01:80\nproxyhost02:81\n", false),
         "proxyhost01:80;proxyhost02:81;", false},
        {"UTF-16 LE browser file", Utf16File(browser, false), "proxyhost03:82;", true},
        {"UTF-16 BE browser file", Utf16File(browser, true), "proxyhost03:82;", true},
        {"UTF-8 with its mark, browser file",
         "\xEF\xBB\xBF[Proxy]\r\nCount=1\r\nProxy0_Title=\"Tokyo\"\r\nProxy0_HTTP="
         "\"proxyhost03\"\r\n"
         "Proxy0_HTTPPort=82\r\n",
         "proxyhost03:82;", true},
        {"UTF-8 mark alone", "\xEF\xBB\xBF", "", false},
        {"UTF-16 mark alone", "\xFF\xFE", "", false},
        // Without a mark the bytes are the program's own: UTF-16 then reads as noise.
        {"UTF-16 LE without its mark", Utf16File(plain, false).substr(2), "", false},
        // A character outside ASCII becomes no host byte, wherever it stands.
        {"a character between host and colon", Utf16File(u"proxyhost01\u4E00:80", true), "", false},
        {"a character before the host", Utf16File(u"\u4E00proxyhost01:80", true), "proxyhost01:80;",
         false},
    };
    const std::string path = dir.file("list.txt");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WriteFileBytes(path, row.bytes);
        list.LoadFile(path);
        EXPECT_EQ(hosts(), row.hosts);
        EXPECT_FALSE(list.m_load.unreadable);
        EXPECT_EQ(HasSleipnirHeader(path), row.sleipnir);
    }
}

TEST_F(ListFileTest, BrokenUtf16EndsNoReadingAndYieldsNoFalseAddress)
{
    const struct
    {
        const char* name;
        std::string bytes;
        const char* hosts;
    } rows[] = {
        // The last byte has no partner: it is no character, and what stands before it holds.
        {"odd trailing byte", Utf16File(u"proxyhost01:80\r\nproxyhost02:81", false) + "x",
         "proxyhost01:80;proxyhost02:81;"},
        {"odd trailing byte after a line end", Utf16File(u"proxyhost01:80\r\n", true) + "\x01",
         "proxyhost01:80;"},
        // Half a pair is no character; it breaks a host as any other non-host character.
        {"lone first half inside a host", Utf16File(u"proxy\xD800host01:80", false), "host01:80;"},
        {"lone second half before a host", Utf16File(u"\xDC00proxyhost01:80", true),
         "proxyhost01:80;"},
        {"lone first half at the end", Utf16File(u"proxyhost01:80\r\n\xD83D", false),
         "proxyhost01:80;"},
        {"pair before a host", Utf16File(u"\xD83D\xDE00proxyhost01:80", false), "proxyhost01:80;"},
        // A NUL unit ends the line's text, as a NUL byte does.
        {"NUL unit",
         Utf16File(u"x" + std::u16string(1, u'\0') + u"proxyhost01:80\nproxyhost02:81", false),
         "proxyhost02:81;"},
    };
    const std::string path = dir.file("list.txt");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WriteFileBytes(path, row.bytes);
        list.LoadFile(path);
        EXPECT_EQ(hosts(), row.hosts);
        EXPECT_FALSE(list.m_load.unreadable);
    }
}

TEST_F(ListFileTest, AUtf16LineIsCutAtTheLineLimitAsAnyOther)
{
    // A line far longer than the limit, then an address on the next line: the long one
    // costs no more than the limit, and the reading goes on after it.
    std::u16string text(3 * kMaxListLineBytes, u'x');
    text += u" behind.the.run:1\r\nproxyhost01:80\r\n";
    const std::string path = dir.file("list.txt");
    WriteFileBytes(path, Utf16File(text, false));
    list.LoadFile(path);
    EXPECT_EQ(hosts(), "proxyhost01:80;");
    EXPECT_EQ(list.m_load.noAddress, 1);
}

TEST_F(ListFileTest, AUtf16FileIsSavedInTheProgramsOwnFormat)
{
    const std::string path = dir.file("list.txt");
    const std::string bytes = Utf16File(u"proxyhost01:80\r\nproxyhost02:81\r\n", false);
    WriteFileBytes(path, bytes);
    list.LoadFile(path);
    ASSERT_EQ(list.m_nCount, 2);
    EXPECT_TRUE(list.SaveLosesFileContent());
    bool backedUp = false;
    ASSERT_TRUE(list.SaveFile(&backedUp));
    EXPECT_TRUE(backedUp);
    EXPECT_EQ(ReadFileBytes(path), "proxyhost01:80\r\nproxyhost02:81\r\n");
    EXPECT_EQ(ReadFileBytes(path + ".QuorvantelixBak"), bytes);
}

} // namespace

TEST_F(ListFileTest, AFirstLineThatBeginsWithTheBytesOfAMarkKeepsThemThroughASave)
{
    // The bytes of a mark as the start of an account: the line is an entry of its own, and a
    // save that puts it first must not turn them into the file's mark.
    const std::string path = dir.file("list.txt");
    for (const std::string mark : {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"}) {
        SCOPED_TRACE(testing::PrintToString(mark));
        const std::string line = mark + "alice:pw@proxyhost01:80";
        // Second in the file, then first after the first is cut: the entry keeps its bytes.
        WriteFileBytes(path, "proxyhost00:79\r\n" + line + "\r\n");
        list.LoadFile(path);
        ASSERT_EQ(list.m_nCount, 2);
        ASSERT_EQ(list.Line(1), line);
        ASSERT_TRUE(list.RemoveAt(0));
        ASSERT_TRUE(list.SaveFile());
        const std::string saved = ReadFileBytes(path);
        EXPECT_EQ(saved, "\xEF\xBB\xBF" + line + "\r\n");
        list.LoadFile(path);
        ASSERT_EQ(list.m_nCount, 1);
        EXPECT_EQ(list.Line(0), line);
        // The file is then as a save writes it: a save loses nothing of it.
        EXPECT_FALSE(list.SaveLosesFileContent());
    }
}
