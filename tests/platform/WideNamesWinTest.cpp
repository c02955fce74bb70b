// The file layer reaches a file by its own name, also one that the system's code page cannot
// spell (Hangul and an emoji are in no code page but UTF-8's, whatever the locale).
#include <windows.h>

#include "TempDir.h"
#include "platform/Files.h"
#include "platform/FullPath.h"
#include "platform/WideText.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

const std::string kFolder = "\xED\x95\x9C\xEA\xB8\x80 \xF0\x9F\x98\x80";
const std::string kFile = "\xC3\x84 \xF0\x9F\x98\x80.txt";

std::vector<std::wstring> namesIn(const std::string& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    const HANDLE h = ::FindFirstFileW(platform::WideFromUtf8(folder + "\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(name);
    } while (::FindNextFileW(h, &found));
    ::FindClose(h);
    return names;
}

class EnteredDirectory
{
public:
    explicit EnteredDirectory(const std::string& dir)
    {
        wchar_t previous[4 * MAX_PATH] = L"";
        ::GetCurrentDirectoryW(4 * MAX_PATH, previous);
        m_previous = previous;
        m_entered = ::SetCurrentDirectoryW(platform::WideFromUtf8(dir).c_str()) != 0;
    }
    ~EnteredDirectory() { ::SetCurrentDirectoryW(m_previous.c_str()); }
    EnteredDirectory(const EnteredDirectory&) = delete;
    EnteredDirectory& operator=(const EnteredDirectory&) = delete;
    bool Entered() const { return m_entered; }

private:
    std::wstring m_previous;
    bool m_entered = false;
};

TEST(WideNames, AFileTheCodePageCannotSpellIsWrittenReadAndFoundByItsName)
{
    const testsupport::TempDir dir;
    const std::string folder = dir.path() + "\\" + kFolder;
    ASSERT_TRUE(::CreateDirectoryW(platform::WideFromUtf8(folder).c_str(), nullptr));
    const std::string file = folder + "\\" + kFile;
    EXPECT_FALSE(platform::PathExists(file));
    ASSERT_EQ(platform::ReplaceFileContents(file, "one\r\n"), platform::ReplaceResult::Ok);
    ASSERT_EQ(platform::ReplaceFileContents(file, "two\r\n"), platform::ReplaceResult::Ok);
    // One file, by that name: no temporary file left, nothing named by question marks.
    EXPECT_EQ(namesIn(folder), std::vector<std::wstring>{platform::WideFromUtf8(kFile)});
    EXPECT_TRUE(platform::PathExists(file));
    EXPECT_TRUE(platform::IsReadableFile(file));
    std::string content;
    EXPECT_TRUE(platform::ReadFileContents(file, content));
    EXPECT_EQ(content, "two\r\n");

    const EnteredDirectory entered(folder);
    ASSERT_TRUE(entered.Entered());
    EXPECT_EQ(platform::CurrentDirectory(), folder);
    EXPECT_EQ(platform::FullPath(kFile), file);
    EXPECT_TRUE(platform::IsReadableFile(kFile));
}

// The settings file holds its paths in the code page. A name the code page cannot spell goes
// there by its short name and comes back as its own; every other path, a short name the user
// wrote included, goes and comes back byte for byte.
TEST(WideNames, PathsInTheSettingsFileComeBackAsTheyWere)
{
    const testsupport::TempDir dir;
    const std::string unspellable = dir.path() + "\\" + kFolder;
    const std::string longName = dir.path() + "\\a folder with a long name";
    for (const std::string& folder : {unspellable, longName})
        ASSERT_TRUE(::CreateDirectoryW(platform::WideFromUtf8(folder).c_str(), nullptr));

    const std::string file = unspellable + "\\" + kFile;
    ASSERT_EQ(platform::ReplaceFileContents(file, "x"), platform::ReplaceResult::Ok);
    const platform::CodePageText kept = platform::CodePageFromPath(file);
    EXPECT_EQ(kept.bytes.find('?'), std::string::npos) << kept.bytes;
    EXPECT_EQ(platform::PathFromCodePage(kept), file);

    ASSERT_EQ(platform::ReplaceFileContents(longName + "\\list.txt", "x"),
              platform::ReplaceResult::Ok);
    wchar_t shortName[4 * MAX_PATH] = L"";
    ASSERT_NE(
        ::GetShortPathNameW(platform::WideFromUtf8(longName).c_str(), shortName, 4 * MAX_PATH), 0u);
    const std::string typed = platform::Utf8FromWide(shortName) + "\\list.txt";
    ASSERT_NE(typed, longName + "\\list.txt");
    for (const std::string& path : {typed, longName + "\\list.txt", std::string("list.txt")}) {
        SCOPED_TRACE(path);
        const platform::CodePageText bytes = platform::CodePageFromPath(path);
        EXPECT_EQ(bytes.bytes, platform::CodePageFromUtf8(path).bytes);
        EXPECT_EQ(platform::PathFromCodePage(bytes), path);
    }
}

} // namespace
