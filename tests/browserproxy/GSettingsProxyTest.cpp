// The proxy command on a GSettings desktop, through the real GIO and the real schema of
// org.gnome.system.proxy, read back with the real gsettings tool. Every command runs in a
// fresh process, since GIO takes its backend and schemas from the environment only once.
#include "CommandRun.h"
#include "DesktopSandbox.h"
#include "OrdinaryUser.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace testsupport;

namespace {

constexpr char kProxy[] = "org.gnome.system.proxy";
constexpr char kHttp[] = "org.gnome.system.proxy.http";
constexpr char kHttps[] = "org.gnome.system.proxy.https";

void runCommand(const std::string& host, int port, const CommandResult& expected,
                bool asOrdinaryUser = false)
{
    const CommandResult r = RunBrowserProxyCommand(host, port, asOrdinaryUser);
    EXPECT_EQ(r.set, expected.set);
    EXPECT_EQ(r.failures, expected.failures);
}

// Every file below `dir`, relative to it.
std::vector<std::string> filesBelow(const std::string& dir)
{
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        if (!e.is_directory())
            files.push_back(std::filesystem::relative(e.path(), dir).string());
    }
    return files;
}

TEST(GSettingsProxy, ManualModeWithTheHostAndPortOfHttpAndHttps)
{
    DesktopSandbox desktop;
    ASSERT_EQ(desktop.Gsettings(kProxy, "mode"), "'none'");
    runCommand("proxyhost02", 8081, {true, {}});
    EXPECT_EQ(desktop.Gsettings(kProxy, "mode"), "'manual'");
    EXPECT_EQ(desktop.Gsettings(kHttp, "host"), "'proxyhost02'");
    EXPECT_EQ(desktop.Gsettings(kHttp, "port"), "8081");
    EXPECT_EQ(desktop.Gsettings(kHttps, "host"), "'proxyhost02'");
    EXPECT_EQ(desktop.Gsettings(kHttps, "port"), "8081");
    // Nothing else: the exceptions stay, no other protocol changes, no file of our own.
    EXPECT_EQ(desktop.Gsettings(kProxy, "ignore-hosts"), "['localhost', '127.0.0.0/8', '::1']");
    EXPECT_EQ(desktop.Gsettings("org.gnome.system.proxy.socks", "host"), "''");
    EXPECT_EQ(filesBelow(desktop.configHome()),
              std::vector<std::string>{"glib-2.0/settings/keyfile"});

    // Given again with another proxy: replaced.
    runCommand("192.168.0.1", 3128, {true, {}});
    EXPECT_EQ(desktop.Gsettings(kHttp, "host"), "'192.168.0.1'");
    EXPECT_EQ(desktop.Gsettings(kHttps, "port"), "3128");
    EXPECT_EQ(desktop.Gsettings(kProxy, "mode"), "'manual'");
}

TEST(GSettingsProxy, ASocksEntryTakesTheSocksSettingAndEmptiesTheHttpHosts)
{
    DesktopSandbox desktop;
    runCommand("proxyhost02", 8081, {true, {}});
    EntryForm socks5;
    socks5.scheme = ProxyScheme::Socks5;
    socks5.form = LineForm::Url;
    const CommandResult r = RunBrowserProxyCommand("proxyhost03", 1080, false, socks5);
    EXPECT_TRUE(r.set);
    EXPECT_TRUE(r.failures.empty());
    EXPECT_EQ(desktop.Gsettings(kProxy, "mode"), "'manual'");
    EXPECT_EQ(desktop.Gsettings("org.gnome.system.proxy.socks", "host"), "'proxyhost03'");
    EXPECT_EQ(desktop.Gsettings("org.gnome.system.proxy.socks", "port"), "1080");
    EXPECT_EQ(desktop.Gsettings(kHttp, "host"), "''");
    EXPECT_EQ(desktop.Gsettings(kHttps, "host"), "''");
}

TEST(GSettingsProxy, WithoutTheSchemaNothingIsWrittenAndTheMessageSaysWhatWasTried)
{
    DesktopSandbox desktop(DesktopSandbox::Schemas::None);
    runCommand("proxyhost02", 8081,
               {false,
                {"デスクトップのプロキシ設定が見つかりません。試したもの: "
                 "GSettings のスキーマ org.gnome.system.proxy, kwriteconfig6, kwriteconfig5"}});
    EXPECT_TRUE(filesBelow(desktop.root() + "/config").empty());
    EXPECT_TRUE(filesBelow(desktop.root() + "/data").empty());
}

TEST(GSettingsProxy, ARefusedWriteChangesNothingAndSaysWhichKey)
{
    std::string why;
    if (!OrdinaryUserAvailable(why))
        GTEST_SKIP() << why;
    DesktopSandbox desktop;
    const std::string dir = desktop.configHome() + "/glib-2.0/settings";
    std::filesystem::create_directories(dir);
    HandToOrdinaryUser(desktop.root());
    ::chmod(dir.c_str(), 0500);
    runCommand("proxyhost02", 8081,
               {false, {"GSettings の org.gnome.system.proxy.http host に書き込めません"}}, true);
    ::chmod(dir.c_str(), 0700);
    EXPECT_EQ(desktop.Gsettings(kProxy, "mode"), "'none'");
    EXPECT_EQ(desktop.Gsettings(kHttp, "host"), "''");
    EXPECT_FALSE(std::filesystem::exists(desktop.keyfile()));
}

TEST(GSettingsProxy, BesideAKdeSettingThatFailsTheCommandFails)
{
    // Both desktops present: GSettings is written, KDE's failure is shown, and the command
    // does not count as done (no notice).
    DesktopSandbox desktop;
    desktop.OfferFakeTool("kwriteconfig5", "exit 2");
    runCommand("proxyhost02", 8081,
               {false, {"kwriteconfig5 が終了コード 2 で終わりました (httpProxy)"}});
    EXPECT_EQ(desktop.Gsettings(kProxy, "mode"), "'manual'");
    EXPECT_EQ(desktop.Gsettings(kHttp, "host"), "'proxyhost02'");
}

// A schema of org.gnome.system.proxy with what a row changes: another GNOME, another
// desktop that reuses the name, or a broken installation.
std::string proxySchemas(const std::string& modes, bool withHttps, const std::string& httpsPort)
{
    std::string xml = "<schemalist>\n<enum id='test.mode'>" + modes +
                      "</enum>\n"
                      "<schema id='org.gnome.system.proxy' path='/system/proxy/'>\n"
                      "  <key name='mode' enum='test.mode'><default>'none'</default></key>\n"
                      "</schema>\n";
    auto protocol = [](const std::string& name, const std::string& port) {
        return "<schema id='org.gnome.system.proxy." + name + "' path='/system/proxy/" + name +
               "/'>\n  <key name='host' type='s'><default>''</default></key>\n" + port +
               "</schema>\n";
    };
    const std::string intPort = "  <key name='port' type='i'><default>0</default></key>\n";
    xml += protocol("http", intPort);
    if (withHttps)
        xml += protocol("https", httpsPort);
    return xml + "</schemalist>\n";
}

TEST(GSettingsProxy, SchemasThatDoNotTakeTheValuesAreRefusedBeforeAnyWrite)
{
    // GIO ends the program on a write to a key that is not there or of another type; the
    // command looks first, and writes nothing unless everything fits.
    const std::string modes = "<value nick='none' value='0'/><value nick='manual' value='1'/>";
    const std::string intPort = "  <key name='port' type='i'><default>0</default></key>\n";
    const struct
    {
        const char* name;
        std::string xml;
        std::string message;
    } rows[] = {
        {"all there", proxySchemas(modes, true, intPort), ""},
        {"no https child", proxySchemas(modes, false, intPort),
         "GSettings のスキーマ org.gnome.system.proxy.https がありません"},
        {"https without a port", proxySchemas(modes, true, ""),
         "GSettings の org.gnome.system.proxy.https に port がありません"},
        {"a port of another type",
         proxySchemas(modes, true, "  <key name='port' type='s'><default>''</default></key>\n"),
         "GSettings の org.gnome.system.proxy.https port は 8081 を受け付けません"},
        {"a port range the port is outside",
         proxySchemas(modes, true,
                      "  <key name='port' type='i'><range min='0' max='1024'/>"
                      "<default>0</default></key>\n"),
         "GSettings の org.gnome.system.proxy.https port は 8081 を受け付けません"},
        {"no manual mode", proxySchemas("<value nick='none' value='0'/>", true, intPort),
         "GSettings の org.gnome.system.proxy mode は 'manual' を受け付けません"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DesktopSandbox desktop(DesktopSandbox::Schemas::None);
        desktop.UseOwnSchemas(row.xml);
        const CommandResult r = RunBrowserProxyCommand("proxyhost02", 8081);
        if (row.message.empty()) {
            EXPECT_TRUE(r.set);
            EXPECT_TRUE(r.failures.empty());
            EXPECT_EQ(desktop.Gsettings(kProxy, "mode"), "'manual'");
            EXPECT_EQ(desktop.Gsettings(kHttps, "port"), "8081");
        } else {
            EXPECT_FALSE(r.set);
            EXPECT_EQ(r.failures, std::vector<std::string>{row.message});
            EXPECT_FALSE(std::filesystem::exists(desktop.keyfile()));
        }
    }
}

TEST(GSettingsProxy, ABackendThatKeepsNothingIsNoSetting)
{
    // GIO falls back to keeping values in memory where no backend is installed; nobody
    // else would ever read them.
    DesktopSandbox desktop(DesktopSandbox::Schemas::System, "memory");
    runCommand("proxyhost02", 8081,
               {false, {"GSettings に保存先がありません (GMemorySettingsBackend)"}});
    EXPECT_TRUE(filesBelow(desktop.configHome()).empty());
}

TEST(GSettingsProxy, DconfWithoutItsServiceIsCaughtByReadingBack)
{
    // dconf takes the values at once and sends them to its service later; with no session
    // bus they are dropped, and only reading back tells.
    DesktopSandbox desktop(DesktopSandbox::Schemas::System, "dconf");
    runCommand("proxyhost02", 8081,
               {false,
                {"GSettings の org.gnome.system.proxy.http host を読み戻すと '' "
                 "でした"}});
    EXPECT_EQ(desktop.Gsettings(kProxy, "mode"), "'none'");
}

TEST(GSettingsProxy, ALockedKeyLeavesNoHalfSetProxy)
{
    // The mode, written last, is locked by the desktop's administrator: the keys before it
    // could be written, but a proxy without the mode (or a mode without its proxy) is no
    // setting anybody asked for.
    DesktopSandbox desktop(DesktopSandbox::Schemas::System, "dconf");
    desktop.LockDconfKeys({"/system/proxy/mode"});
    runCommand("proxyhost02", 8081,
               {false, {"GSettings の org.gnome.system.proxy mode に書き込めません"}});
    // With the service that stores what is written: nothing at all has been.
    EXPECT_EQ(desktop.RunInSessionBus({QV_SET_PROXY_TOOL, "proxyhost02", "8081"}), 1);
    EXPECT_EQ(desktop.Gsettings(kProxy, "mode"), "'none'");
    EXPECT_EQ(desktop.Gsettings(kHttp, "host"), "''");
    EXPECT_EQ(desktop.Gsettings(kHttp, "port"), "8080");
    EXPECT_EQ(desktop.Gsettings(kHttps, "host"), "''");
    EXPECT_FALSE(std::filesystem::exists(desktop.configHome() + "/dconf/user"));
}

TEST(GSettingsProxy, ThroughDconfOnASessionBusOfItsOwn)
{
    // The backend of a real desktop: the values go over D-Bus to the dconf service, which
    // writes the user's database; gsettings reads them from there after the bus is gone.
    DesktopSandbox desktop(DesktopSandbox::Schemas::System, "dconf");
    ASSERT_EQ(desktop.RunInSessionBus({QV_SET_PROXY_TOOL, "proxyhost02", "8081"}), 0)
        << "the command failed on its session bus (its messages are above)";
    EXPECT_TRUE(std::filesystem::exists(desktop.configHome() + "/dconf/user"));
    EXPECT_EQ(desktop.Gsettings(kProxy, "mode"), "'manual'");
    EXPECT_EQ(desktop.Gsettings(kHttp, "host"), "'proxyhost02'");
    EXPECT_EQ(desktop.Gsettings(kHttp, "port"), "8081");
    EXPECT_EQ(desktop.Gsettings(kHttps, "host"), "'proxyhost02'");
    EXPECT_EQ(desktop.Gsettings(kHttps, "port"), "8081");
}

} // namespace
