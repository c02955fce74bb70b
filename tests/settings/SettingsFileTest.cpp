/*
 * Saves settings and list bindings to a file in a temporary directory, loads them back, and checks
 * the bytes, the values and the reported outcome. The file begins with 40 bytes of numbers,
 * followed by two text lines and then, for each of the four lists, a path line and a four-byte
 * flag; the offsets in these tests rest on that layout. State is reset between saving and loading,
 * so that what is checked afterwards comes from the file. A damaged file also affects later saves,
 * so the order of loads and saves matters.
 */
#include "settings/SettingsFile.h"
#include "GlobalState.h"
#include "SettingsFileFixture.h"
#include "TempDir.h"
#include "platform/FileFailure.h"
#include "platform/Files.h"
#include "proxylist/ProxyList.h"
#include "settings/Settings.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// Builds a string that may hold zero bytes, which a plain literal appended as a C string would be
// cut at.
std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

TEST_F(SettingsFileTest, DefaultsAreSixtyEightExactBytes)
{
    ApplyDefaultSettings(settings);
    ASSERT_TRUE(SaveSettingsFile(path, settings, lists));
    // The size adds up as 4 + 3 * 8 + 12 = 40 for the numbers, 4 for the line ends of two empty
    // texts, and 4 * (2 + 4) = 24 for lists with an empty path and a zero flag.
    std::string expected = bytes({0x03, 0, 0, 0});
    expected += bytes({0, 0, 0, 0, 0, 0, 0x24, 0x40});
    expected += bytes({0, 0, 0, 0, 0, 0, 0x59, 0x40});
    expected += bytes({0, 0, 0, 0, 0, 0, 0x14, 0x40});
    expected += bytes({0x9F, 0xF2, 0, 0, 0, 0, 0, 0, 0x05, 0, 0, 0});
    expected += "\r\n\r\n";
    for (int i = 0; i < 4; ++i)
        expected += "\r\n" + bytes({0, 0, 0, 0});
    EXPECT_EQ(ReadFileBytes(path).size(), 68u);
    EXPECT_EQ(ReadFileBytes(path), expected);
    // The default is set in the record only; the expected bytes above have no place for it.
    EXPECT_EQ(settings.nGiveUpSec, 50);
}

TEST_F(SettingsFileTest, RoundTripWithTextsPathsAndFlags)
{
    const std::string list1 = dir.file("list one.txt");
    const std::string list3 = dir.file("sleipnir.ini");
    // The list files must exist with entries in them, because loading the settings also reads the
    // lists they name, and the counts are checked below.
    WriteFileBytes(list1, "proxyhost01:80\r\nproxyhost02:81\r\n");
    WriteFileBytes(list3, "[Proxy]\r\nCount=1\r\nProxy0_Title=\"proxyhost09:8080\"\r\n");
    settings.nRepeat = 7;
    settings.dTimeout = 10.5;
    settings.dNgPercent = 0.5;
    settings.dSlowSec = 2.25;
    settings.nPort = 1080;
    settings.nServerMode = 1;
    settings.nMaxThreads = 9;
    settings.strServerURL = "www.example.test/dir";
    settings.strHostAddr = "ホスト.example";
    lists[1].m_strListFile = list1;
    lists[3].m_strListFile = list3;
    lists[3].m_bSleipnir = true;
    ASSERT_TRUE(SaveSettingsFile(path, settings, lists));

    resetState();
    ASSERT_TRUE(LoadSettingsFile(path, settings, lists));
    EXPECT_EQ(settings.nRepeat, 7);
    EXPECT_EQ(settings.dTimeout, 10.5);
    EXPECT_EQ(settings.dNgPercent, 0.5);
    EXPECT_EQ(settings.dSlowSec, 2.25);
    EXPECT_EQ(settings.nPort, 1080);
    EXPECT_EQ(settings.nServerMode, 1);
    EXPECT_EQ(settings.nMaxThreads, 9);
    // Loading leaves this at the zero of the reset record. The default of 50 comes from
    // ApplyDefaultSettings, not from the file.
    EXPECT_EQ(settings.nGiveUpSec, 0);
    EXPECT_EQ(settings.strServerURL, "www.example.test/dir");
    EXPECT_EQ(settings.strHostAddr, "ホスト.example");
    EXPECT_EQ(lists[0].m_strListFile, "");
    EXPECT_EQ(lists[1].m_strListFile, list1);
    EXPECT_EQ(lists[1].m_nCount, 2);
    EXPECT_FALSE(lists[1].m_bSleipnir);
    EXPECT_EQ(lists[3].m_nCount, 1);
    // The entry has only a title in its file, so its host was taken from the title.
    EXPECT_EQ(lists[3].m_strHost[0], "proxyhost09");
    EXPECT_TRUE(lists[3].m_bSleipnir);
}

// A file that ends early says how the read failed, binds no list (the defaults are used wholly)
// and is copied beside itself before anything can write over it.
TEST_F(SettingsFileTest, ShortFilesSayHowTheReadFailed)
{
    ApplyDefaultSettings(settings);
    settings.nRepeat = 4;
    settings.strServerURL = "server.test";
    const std::string listPath = dir.file("l0.txt");
    WriteFileBytes(listPath, "proxyhost01:80\r\n");
    lists[0].m_strListFile = listPath;
    lists[0].m_bSleipnir = true;
    const std::string full = FormatSettingsFile(settings, lists);
    // Offsets into the full file: 40 for the numbers, then 11 + 2 + 2 for the server URL and the
    // empty host address, giving 55, then the path of list 0 with its line end and flag.
    const size_t afterField7 = 40;
    const size_t afterHostAddr = afterField7 + std::string("server.test\r\n\r\n").size();
    const size_t afterFlag0 = afterHostAddr + listPath.size() + 2 + 4;
    const std::string backup = path + ".QuorvantelixBak";

    // An end that falls between two fields is EndedEarly, one inside a field is Damaged, and an
    // empty file counts as Damaged too. At 39 bytes the repeat count has already been read, so it
    // stays at 4. In the row for the path, its text is complete but the line end is missing.
    const struct
    {
        const char* name;
        size_t length;
        SettingsLoad result;
        int repeatAfter; // settings.nRepeat once the read stopped
    } rows[] = {
        {"missing", std::string::npos, SettingsLoad::Missing, 0},
        {"empty", 0, SettingsLoad::Damaged, 0},
        {"cut inside field 1", 3, SettingsLoad::Damaged, 0},
        {"cut inside the first 40 bytes", 39, SettingsLoad::Damaged, 4},
        {"ends after field 7", afterField7, SettingsLoad::EndedEarly, 4},
        {"ends inside list 0's path", afterHostAddr + listPath.size(), SettingsLoad::Damaged, 4},
        {"ends after list 0's flag", afterFlag0, SettingsLoad::EndedEarly, 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Both files go, or the backup of the previous row would pass for one made by this row.
        std::remove(path.c_str());
        std::remove(backup.c_str());
        if (row.length != std::string::npos)
            WriteFileBytes(path, full.substr(0, row.length));
        resetState();
        EXPECT_EQ(ReadSettingsFile(path, settings, lists), row.result);
        EXPECT_EQ(settings.nRepeat, row.repeatAfter);
        // Holds even for the last row, where the path and flag of list 0 were complete.
        EXPECT_EQ(lists[0].m_nCount, 0);
        EXPECT_EQ(lists[0].m_strListFile, "");
        // A file with bytes in it is kept; a missing or empty one holds nothing to keep.
        if (row.length != std::string::npos && row.length > 0)
            EXPECT_EQ(ReadFileBytes(backup), full.substr(0, row.length));
        else
            EXPECT_FALSE(platform::PathExists(backup));
    }

    // Where no copy can be made, the damaged file is not written over in this run.
    std::remove(backup.c_str());
    // A directory under the backup's name keeps the copy from being made.
    std::filesystem::create_directory(backup);
    const std::string damaged = full.substr(0, afterField7);
    WriteFileBytes(path, damaged);
    EXPECT_FALSE(LoadSettingsFile(path, settings, lists));
    ApplyDefaultSettings(settings);
    platform::FileFailure failure;
    // The refusal comes from the failed load before it, not from the settings, which are the
    // defaults again.
    EXPECT_FALSE(SaveSettingsFile(path, settings, lists, &failure));
    EXPECT_EQ(failure.path, path);
    EXPECT_EQ(failure.action, platform::FileFailure::Action::Write);
    EXPECT_EQ(ReadFileBytes(path), damaged);
    // Once a file was read whole, saving works again.
    WriteFileBytes(path, full);
    // The directory still blocks the backup name, so it is the complete read alone that lifts the
    // refusal.
    EXPECT_TRUE(LoadSettingsFile(path, settings, lists));
    EXPECT_TRUE(SaveSettingsFile(path, settings, lists));
}

// A server URL or host address that a request line cannot carry is left at its default,
// and said; the file stays as it is and the rest of it is read.
TEST_F(SettingsFileTest, TextsOfTheTestUrlThatNoRequestLineCarriesAreRefused)
{
    // The longest text accepted is 980 bytes, and 981 is refused. Each text is judged by itself,
    // so a bad URL leaves a good host address in use, and when both are refused the URL is named
    // first.
    const struct
    {
        const char* name;
        std::string url;
        std::string host;
        std::vector<std::string> refused;
    } rows[] = {
        {"usable", "www.example.com/files", "192.0.2.10", {}},
        {"a space", "www.example.com/a b", "192.0.2.10", {"server URL"}},
        {"a control byte", "www.example.com", std::string("192.0.2.10\x1b", 11), {"host address"}},
        {"DEL", "www.example.com/\x7f", "192.0.2.10", {"server URL"}},
        {"at the longest", std::string(980, 'a'), "192.0.2.10", {}},
        {"too long", std::string(981, 'a'), std::string(981, 'h'), {"server URL", "host address"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        resetState();
        ApplyDefaultSettings(settings);
        settings.strServerURL = row.url;
        settings.strHostAddr = row.host;
        // Differs from both the default and the reset value, so finding 4 again proves the numbers
        // were read.
        settings.nRepeat = 4;
        ASSERT_TRUE(SaveSettingsFile(path, settings, lists));
        const std::string file = ReadFileBytes(path);
        resetState();
        // A refused text does not make the load fail.
        EXPECT_TRUE(LoadSettingsFile(path, settings, lists));
        EXPECT_EQ(settings.nRepeat, 4);
        std::vector<std::string> refused;
        for (const RefusedSettingText& r : SettingsTextsRefusedOnLoad())
            refused.emplace_back(r.name);
        EXPECT_EQ(refused, row.refused);
        const auto wasRefused = [&](const char* name) {
            return std::find(refused.begin(), refused.end(), name) != refused.end();
        };
        EXPECT_EQ(settings.strServerURL, wasRefused("server URL") ? "" : row.url);
        EXPECT_EQ(settings.strHostAddr, wasRefused("host address") ? "" : row.host);
        EXPECT_EQ(ReadFileBytes(path), file);
    }
}

TEST_F(SettingsFileTest, LoneLineFeedEndsATextFieldAndTrailingBytesAreIgnored)
{
    ApplyDefaultSettings(settings);
    // Only the numbers are taken from a formatted file; the text lines are put together by hand to
    // mix both kinds of line end.
    std::string file = FormatSettingsFile(settings, lists).substr(0, 40);
    file += "url.test\nhost.test\r\n";
    for (int i = 0; i < 4; ++i)
        file += "\n" + bytes({i == 2 ? 1 : 0, 0, 0, 0});
    file += "trailing junk";
    WriteFileBytes(path, file);
    settings = SettingsRecord{};
    ASSERT_TRUE(LoadSettingsFile(path, settings, lists));
    EXPECT_EQ(settings.strServerURL, "url.test");
    EXPECT_EQ(settings.strHostAddr, "host.test");
    // The flag is kept although list 2 has no path.
    EXPECT_TRUE(lists[2].m_bSleipnir);
    EXPECT_FALSE(lists[1].m_bSleipnir);
}

} // namespace
