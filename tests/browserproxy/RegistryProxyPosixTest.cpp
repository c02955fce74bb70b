// The registry steps with the file-backed stand-in of the registry: what cannot be made to
// fail in the registry of Windows.
#include "FileSizeLimit.h"
#include "TempDir.h"
#include "browserproxy/BrowserProxy.h"
#include "browserproxy/RegistryProxy.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

namespace {

TEST(RegistryProxy, ValuesThatCannotBeWrittenAreBothTriedAndBothTold)
{
    testsupport::TempDir dir;
    // Declared after the directory, so it is destroyed first, while its file's directory still
    // exists.
    const platform::ScopedRegistryStore store(dir.file("registry.ini"));
    std::vector<std::string> failures;
    {
        // Eight bytes are too few for the stored values, so each write fails. The block ends the
        // limit before the checks below.
        testsupport::FileSizeLimit limit(8);
        EXPECT_FALSE(SetRegistryProxy("proxyhost02", 81, {}, false, &failures));
    }
    // One entry for each of the two values: the first failure does not keep the second from being
    // tried.
    EXPECT_EQ(failures, (std::vector<std::string>{"RegSetValueEx", "RegSetValueEx"}));
    platform::RegistryValue value;
    // A write reported as failed has left no value behind either.
    EXPECT_FALSE(platform::ReadRegistryValue(platform::kInternetSettingsKey, "ProxyServer", value));
}

TEST(RegistryProxy, ASocksProxyIsWrittenInWindowsOwnFormForIt)
{
    testsupport::TempDir dir;
    const platform::ScopedRegistryStore store(dir.file("registry.ini"));
    std::vector<std::string> failures;
    // Both rows write to the same store, so the second also shows that a plain proxy replaces the
    // whole earlier value, "socks=" included.
    const struct
    {
        bool socks;
        const char* server;
    } rows[] = {{true, "socks=proxyhost02:1080"}, {false, "proxyhost02:1080"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.server);
        ASSERT_TRUE(SetRegistryProxy("proxyhost02", 1080, {}, row.socks, &failures));
        platform::RegistryValue value;
        ASSERT_TRUE(
            platform::ReadRegistryValue(platform::kInternetSettingsKey, "ProxyServer", value));
        EXPECT_EQ(value.text, row.server);
    }
    // The vector is shared by both rows and checked once, after the last.
    EXPECT_TRUE(failures.empty());
}

TEST(BrowserProxyNotice, SaysWhenAnAccountCouldNotBeSet)
{
    EntryForm plain;
    // Without an account the notice is exactly the constant, with nothing appended.
    EXPECT_EQ(BrowserProxySetNotice(plain), kBrowserProxySetNotice);
    EntryForm account;
    account.form = LineForm::UserAt;
    account.user = "alice";
    account.password = "s3cret";
    account.hasPassword = true;
    const std::string notice = BrowserProxySetNotice(account);
    EXPECT_TRUE(notice.starts_with(kBrowserProxySetNotice));
    EXPECT_NE(notice.find("ユーザー名とパスワードは設定できません"), std::string::npos);
    // The notice is shown on screen, so it says that the account was left out without repeating
    // the password or the user name.
    EXPECT_EQ(notice.find("s3cret"), std::string::npos);
    EXPECT_EQ(notice.find("alice"), std::string::npos);
}

} // namespace
