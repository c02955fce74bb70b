// The list-format flag of the settings file when it holds a value the program never writes.
#include "SettingsFileFixture.h"
#include "settings/SettingsFile.h"

#include <cstdint>

using testsupport::WriteFileBytes;

namespace {

TEST_F(SettingsFileTest, AFormatFlagOtherThanZeroOrOneKeepsTheFormatTheListFileHas)
{
    const std::string plain = dir.file("plain.txt");
    const std::string browser = dir.file("proxy.ini");
    WriteFileBytes(plain, "proxyhost01:80\r\n");
    WriteFileBytes(browser, "[Proxy]\r\nCount=1\r\nProxy0_Title=\"proxyhost02:81\"\r\n"
                            "Proxy0_HTTP=\"proxyhost02\"\r\nProxy0_HTTPPort=81\r\n");
    const struct
    {
        int flag;
        bool plainIsSleipnir, browserIsSleipnir;
    } rows[] = {
        {0, false, false},
        {1, true, true},
        {2, false, true},
        {-1, false, true},
        // Two bytes of a line end where the flag should be, as a shifted file gives.
        {0x0A0D, false, true},
        {INT32_MIN, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.flag);
        ApplyDefaultSettings(settings);
        lists[0].m_strListFile = plain;
        lists[1].m_strListFile = browser;
        // No file bound: nothing tells a format, and plain is what a save writes.
        lists[2].m_strListFile.clear();
        ASSERT_TRUE(SaveSettingsFile(path, settings, lists));
        std::string bytes = testsupport::ReadFileBytes(path);
        // Every list's flag is the four bytes after its path's line end.
        std::size_t at = 40;
        for (int field = 0; field < 2; ++field)
            at = bytes.find("\r\n", at) + 2;
        for (int list = 0; list < NUM_LISTS; ++list) {
            at = bytes.find("\r\n", at) + 2;
            for (int b = 0; b < 4; ++b)
                bytes[at + static_cast<std::size_t>(b)] =
                    static_cast<char>((static_cast<unsigned>(row.flag) >> (8 * b)) & 0xFF);
            at += 4;
        }
        WriteFileBytes(path, bytes);
        resetState();
        ASSERT_TRUE(LoadSettingsFile(path, settings, lists));
        EXPECT_EQ(lists[0].m_bSleipnir, row.plainIsSleipnir);
        EXPECT_EQ(lists[1].m_bSleipnir, row.browserIsSleipnir);
        EXPECT_EQ(lists[2].m_bSleipnir, row.flag == 1);
        EXPECT_EQ(lists[1].m_nCount, 1);
    }
}

} // namespace
