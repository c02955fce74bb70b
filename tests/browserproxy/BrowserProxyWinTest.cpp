// Windows: the command writes Internet Settings in the registry itself.
#include "browserproxy/BrowserProxy.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

namespace {

TEST(BrowserProxy, WritesInternetSettingsInTheRegistry)
{
    std::vector<std::string> failures;
    ASSERT_TRUE(SetBrowserProxy("proxyhost07", 8087, {}, failures));
    platform::RegistryValue server, enable;
    // A failed read ends the test here, so the expectations below never compare values that were
    // not read.
    ASSERT_TRUE(platform::ReadRegistryValue(platform::kInternetSettingsKey, "ProxyServer", server));
    ASSERT_TRUE(platform::ReadRegistryValue(platform::kInternetSettingsKey, "ProxyEnable", enable));
    EXPECT_EQ(server.text, "proxyhost07:8087");
    // Host 11, colon 1 and port 4 make 16 characters; the seventeenth is the terminating null.
    EXPECT_EQ(server.length, 17u);
    EXPECT_EQ(enable.dword, 1u);
    EXPECT_TRUE(failures.empty());
}

// The SOCKS5 scheme must show up as the "socks=" prefix, which carries no version number, where
// the default entry above gives a bare host and port.
TEST(BrowserProxy, ASocksEntryIsWrittenAsWindowsSocksProxy)
{
    std::vector<std::string> failures;
    EntryForm socks5;
    socks5.scheme = ProxyScheme::Socks5;
    socks5.form = LineForm::Url;
    ASSERT_TRUE(SetBrowserProxy("proxyhost07", 1080, socks5, failures));
    platform::RegistryValue server;
    ASSERT_TRUE(platform::ReadRegistryValue(platform::kInternetSettingsKey, "ProxyServer", server));
    EXPECT_EQ(server.text, "socks=proxyhost07:1080");
    EXPECT_TRUE(failures.empty());
}

} // namespace
