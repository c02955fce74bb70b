/*
 * Checks SetRegistryProxy by reading back what it stored through platform::ReadRegistryValue. The
 * fixture places the store in a temporary directory, and the failures list collects what the call
 * reports. One test covers a write and an overwrite, the other a key that cannot be opened.
 */
#include "TempDir.h"
#include "browserproxy/RegistryProxy.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

namespace {

// Where the values go: the registry on Windows, a file of our own elsewhere.
class BrowserProxyTest : public ::testing::Test
{
protected:
    testsupport::TempDir dir;
    // Declared after dir because members are built in order and destroyed in reverse: the path
    // needs the directory, and the store goes first.
    platform::ScopedRegistryStore store{dir.file("registry.ini")};
    std::vector<std::string> failures;
};

TEST_F(BrowserProxyTest, WritesServerAndEnable)
{
    ASSERT_TRUE(SetRegistryProxy("proxyhost02", 8081, {}, false, &failures));
    platform::RegistryValue server, enable;
    ASSERT_TRUE(platform::ReadRegistryValue(platform::kInternetSettingsKey, "ProxyServer", server));
    ASSERT_TRUE(platform::ReadRegistryValue(platform::kInternetSettingsKey, "ProxyEnable", enable));
    EXPECT_EQ(server.type, platform::RegistryValue::Type::String);
    EXPECT_EQ(server.text, "proxyhost02:8081");
    // "proxyhost02:8081" has 11 + 1 + 4 = 16 characters, so 17 with the zero.
    EXPECT_EQ(server.length, 17u); // the terminating zero counts
    EXPECT_EQ(enable.type, platform::RegistryValue::Type::Dword);
    EXPECT_EQ(enable.dword, 1u);
    EXPECT_TRUE(failures.empty());

    // Written again with another proxy: replaced, not added.
    ASSERT_TRUE(SetRegistryProxy("other.host", 3128));
    ASSERT_TRUE(platform::ReadRegistryValue(platform::kInternetSettingsKey, "ProxyServer", server));
    EXPECT_EQ(server.text, "other.host:3128");
}

TEST_F(BrowserProxyTest, AKeyThatCannotBeOpened)
{
#ifdef _WIN32
    const std::string subkey = "Software\\Quorvantelix\\No\\Such\\Key";
#else
    const std::string subkey = platform::kInternetSettingsKey;
    testsupport::WriteFileBytes(dir.file("plainfile"), "x");
    // A regular file cannot have a subdirectory, so no store can be made beneath it, even for the
    // usual key.
    const platform::ScopedRegistryStore unreachable(dir.file("plainfile/sub/registry.ini"));
#endif
    EXPECT_FALSE(SetRegistryProxy("proxyhost02", 8081, subkey, false, &failures));
    EXPECT_EQ(failures, std::vector<std::string>{"RegOpenKeyEx"});
}

} // namespace
