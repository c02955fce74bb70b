// The text a UTF-16 list file turns into here: UTF-8.
#include "ListFileFixture.h"
#include "proxylist/ListLineReader.h"

#include <cstdio>
#include <vector>

using testsupport::Utf16File;
using testsupport::WriteFileBytes;

namespace {

std::vector<std::string> linesOf(std::FILE* file)
{
    ListLineReader reader(file);
    std::vector<std::string> out;
    std::string_view line;
    while (reader.Next(line))
        out.emplace_back(line);
    EXPECT_FALSE(reader.Failed());
    return out;
}

std::vector<std::string> linesOfFile(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr);
    if (!file)
        return {};
    const std::vector<std::string> out = linesOf(file);
    std::fclose(file);
    return out;
}

TEST_F(ListFileTest, Utf16BecomesUtf8)
{
    const struct
    {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    } rows[] = {
        {"letters outside ASCII and a pair",
         Utf16File(u"caf\u00E9 proxyhost01:80\r\n\u4E00\xD83D\xDE00\r\n", false),
         {"caf\xC3\xA9 proxyhost01:80", "\xE4\xB8\x80\xF0\x9F\x98\x80"}},
        {"lone halves and an odd last byte",
         Utf16File(u"\xD800x\xDC00\r\n\xD83D", true) + "!",
         {"\xEF\xBF\xBDx\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD"}},
        {"UTF-8 mark", "\xEF\xBB\xBFproxyhost01:80\n", {"proxyhost01:80"}},
        // Bytes without a mark pass as they are.
        {"plain bytes", "\xFFproxyhost01:80", {"\xFFproxyhost01:80"}},
    };
    const std::string path = dir.file("list.txt");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WriteFileBytes(path, row.bytes);
        EXPECT_EQ(linesOfFile(path), row.lines);
    }
}

TEST_F(ListFileTest, APairAcrossTheReadsOfAFileIsOneCharacter)
{
    // The file is read in pieces of 64 KiB; the mark takes the first two bytes, so the pair
    // whose halves are units 32766 and 32767 after it straddles the first piece's end.
    std::u16string text(32766, u'x');
    text += u"\xD83D\xDE00 proxyhost01:80";
    const std::string path = dir.file("list.txt");
    WriteFileBytes(path, Utf16File(text, true));
    const std::vector<std::string> lines = linesOfFile(path);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::string(32766, 'x') + "\xF0\x9F\x98\x80 proxyhost01:80");
}

} // namespace
