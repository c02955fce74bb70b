// The proxy command on a KDE desktop: kioslaverc written through KDE's kwriteconfig, read
// back through kreadconfig, and running programs told over D-Bus. The real KDE 5 tools where
// they are installed (scripts/bootstrap installs them), fakes that record their arguments
// where a test needs a tool to misbehave. No GSettings schema in these sandboxes, so KDE's
// setting is the only one.
#include "CommandRun.h"
#include "DesktopSandbox.h"
#include "OrdinaryUser.h"
#include "browserproxy/DesktopProxy.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

using namespace testsupport;

namespace {

using Call = std::vector<std::string>;

// The argument list expected for one key, in its exact order, since recorded calls are compared
// whole. The key is the sixth argument, which is why the fake scripts look at $6. The "--" ends
// the options, so a value that begins with a hyphen is still taken as a value.
Call writeCall(const std::string& key, const std::string& value)
{
    return {"--file", "kioslaverc", "--group", "Proxy Settings", "--key", key, "--", value};
}

// All the writes of one successful run, in order. The host and port are separated by a space, not
// a colon. ProxyType comes last, so a run that stops at an earlier key has not yet switched KDE to
// the proxy; rows for such a run expect kWrites[0] alone.
const std::vector<Call> kWrites = {
    writeCall("httpProxy", "http://proxyhost02 8081"),
    writeCall("httpsProxy", "http://proxyhost02 8081"),
    writeCall("ProxyType", "1"),
};

// The one signal that tells running KDE programs to read their settings again. "string:" is an
// argument of its own: a string with nothing in it.
const Call kReparse = {"--session", "--type=signal", "/KIO/Scheduler",
                       "org.kde.KIO.Scheduler.reparseSlaveConfiguration", "string:"};

// A reader that answers what KDE would hold after the writes above.
constexpr char kGoodReader[] = "case \"$6\" in\n"
                               "  httpProxy|httpsProxy) echo 'http://proxyhost02 8081' ;;\n"
                               "  ProxyType) echo 1 ;;\n"
                               "esac";

// Reads a key back independently of the command under test, with the arguments of writeCall but no
// value. One trailing newline is dropped, so "1\n" compares as "1" and a key with an empty value
// gives "".
std::string kread(const DesktopSandbox& desktop, const std::string& key)
{
    auto r = desktop.RunSystemTool(
        "kreadconfig5", {"--file", "kioslaverc", "--group", "Proxy Settings", "--key", key});
    EXPECT_EQ(r.rc, 0);
    if (!r.out.empty() && r.out.back() == '\n')
        r.out.pop_back();
    return r.out;
}

TEST(KdeProxy, TheRealToolsWriteKioslavercAsKdeDoes)
{
    // Without the GSettings schema, the result of the command depends on KDE's tools alone.
    DesktopSandbox desktop(DesktopSandbox::Schemas::None);
    ASSERT_TRUE(desktop.OfferSystemTool("kwriteconfig5") && desktop.OfferSystemTool("kreadconfig5"))
        << "KDE's kwriteconfig5 and kreadconfig5 are not installed (scripts/bootstrap installs "
           "them)";
    // Only the signal is faked here: the fake records its arguments and needs no session bus.
    desktop.OfferFakeTool("dbus-send", "exit 0");

    const CommandResult r = RunBrowserProxyCommand("proxyhost02", 8081);
    EXPECT_TRUE(r.set);
    // The message after << is evaluated only when the expectation fails, so front() is not called
    // on an empty vector.
    EXPECT_TRUE(r.failures.empty()) << r.failures.front();
    EXPECT_EQ(kread(desktop, "ProxyType"), "1");
    EXPECT_EQ(kread(desktop, "httpProxy"), "http://proxyhost02 8081");
    EXPECT_EQ(kread(desktop, "httpsProxy"), "http://proxyhost02 8081");
    // One signal for three writes: programs are told once, when everything is in place.
    EXPECT_EQ(desktop.Calls("dbus-send"), std::vector<Call>{kReparse});

    // A SOCKS entry: KDE's own SOCKS proxy, and no HTTP proxy left to take the web's
    // requests.
    EntryForm socks5;
    socks5.scheme = ProxyScheme::Socks5h;
    socks5.form = LineForm::Url;
    const CommandResult s = RunBrowserProxyCommand("proxyhost03", 1080, false, socks5);
    EXPECT_TRUE(s.set);
    EXPECT_TRUE(s.failures.empty()) << s.failures.front();
    EXPECT_EQ(kread(desktop, "socksProxy"), "socks://proxyhost03 1080");
    EXPECT_EQ(kread(desktop, "httpProxy"), "");
    EXPECT_EQ(kread(desktop, "httpsProxy"), "");
    EXPECT_EQ(kread(desktop, "ProxyType"), "1");

    // The signal as sent is one the real dbus-send accepts on a real bus.
    const std::string dbusSend = desktop.SystemToolPath("dbus-send");
    ASSERT_FALSE(dbusSend.empty()) << "dbus-send is not installed";
    // RunInSessionBus takes the program as the first element, so the path goes ahead of the same
    // arguments that the fake was seen to receive.
    Call onBus = {dbusSend};
    onBus.insert(onBus.end(), kReparse.begin(), kReparse.end());
    EXPECT_EQ(desktop.RunInSessionBus(onBus), 0);
}

TEST(KdeProxy, ARefusedWriteOfTheRealToolIsShown)
{
    std::string why;
    // The refusal rests on file modes, which do not hold root back, so the command has to run as
    // an ordinary user.
    if (!OrdinaryUserAvailable(why))
        GTEST_SKIP() << why;
    DesktopSandbox desktop(DesktopSandbox::Schemas::None);
    ASSERT_TRUE(desktop.OfferSystemTool("kwriteconfig5") &&
                desktop.OfferSystemTool("kreadconfig5"));
    desktop.OfferFakeTool("dbus-send", "exit 0");
    // Known content with the proxy switched off, so that even a partial write shows in the byte
    // comparison at the end.
    const std::string before = "[Proxy Settings]\nProxyType=0\n";
    WriteFileBytes(desktop.kioslaverc(), before);
    // The ordinary user must own the files before the modes are tightened, or the refusal would
    // come from ownership instead. The directory is closed along with the file: in a writable
    // directory a read-only file can still be replaced by a new one.
    HandToOrdinaryUser(desktop.root());
    ::chmod(desktop.kioslaverc().c_str(), 0400);
    ::chmod(desktop.configHome().c_str(), 0500);

    // The last argument runs the command as the ordinary user.
    const CommandResult r = RunBrowserProxyCommand("proxyhost02", 8081, true);
    ::chmod(desktop.configHome().c_str(), 0700);
    EXPECT_FALSE(r.set);
    EXPECT_EQ(r.failures,
              std::vector<std::string>{"kwriteconfig5 が終了コード 2 で終わりました (httpProxy)"});
    EXPECT_EQ(ReadFileBytes(desktop.kioslaverc()), before);
    // After a refused write there is nothing new to read, so no program is told.
    EXPECT_TRUE(desktop.Calls("dbus-send").empty());
}

TEST(KdeProxy, ToolsThatMisbehave)
{
    // Each row is one set of fake tools and what the command must make of them. For "the type
    // refused", the script's test is true for httpProxy and httpsProxy and false for ProxyType, so
    // all three calls are recorded and the third ends with status 1. In the two rows where reading
    // back goes wrong all writes have been made too: reading starts after the last one, and stops
    // at the first key that fails.
    const struct
    {
        const char* name;
        // A row that names dbus-send brings its own; the others get one that succeeds.
        std::map<std::string, std::string> tools; // name -> script body
        bool set;
        std::vector<std::string> failures; // the reasons the command gives
        std::vector<Call> writes;          // the calls of the tool named `writer`
        const char* writer;
        // Whether the signal was attempted, not whether it arrived: the row without a bus expects
        // true although its dbus-send fails.
        bool told; // dbus-send was called
    } rows[] = {
        {"KDE 6 before KDE 5",
         {{"kwriteconfig6", "exit 0"}, {"kreadconfig6", kGoodReader}, {"kwriteconfig5", "exit 1"}},
         true,
         {},
         kWrites,
         "kwriteconfig6",
         true},
        {"KDE 5 alone",
         {{"kwriteconfig5", "exit 0"}, {"kreadconfig5", kGoodReader}},
         true,
         {},
         kWrites,
         "kwriteconfig5",
         true},
        {"no reader: the writer's status counts",
         {{"kwriteconfig5", "exit 0"}},
         true,
         {},
         kWrites,
         "kwriteconfig5",
         true},
        {"the first write refused",
         {{"kwriteconfig5", "exit 2"}, {"kreadconfig5", kGoodReader}},
         false,
         {"kwriteconfig5 が終了コード 2 で終わりました (httpProxy)"},
         {kWrites[0]},
         "kwriteconfig5",
         false},
        {"the type refused",
         {{"kwriteconfig5", "[ \"$6\" != ProxyType ]"}, {"kreadconfig5", kGoodReader}},
         false,
         {"kwriteconfig5 が終了コード 1 で終わりました (ProxyType)"},
         kWrites,
         "kwriteconfig5",
         false},
        {"the writer killed",
         {{"kwriteconfig5", "kill -9 $$"}},
         false,
         {"kwriteconfig5 がシグナル 9 で終わりました (httpProxy)"},
         {kWrites[0]},
         "kwriteconfig5",
         false},
        {"another value read back",
         {{"kwriteconfig5", "exit 0"}, {"kreadconfig5", "echo 'http://elsewhere 3128'"}},
         false,
         {"kioslaverc の httpProxy を読み戻すと 'http://elsewhere 3128' "
          "でした"},
         kWrites,
         "kwriteconfig5",
         false},
        {"the reader fails",
         {{"kwriteconfig5", "exit 0"}, {"kreadconfig5", "exit 4"}},
         false,
         {"kreadconfig5 が終了コード 4 で終わりました (httpProxy)"},
         kWrites,
         "kwriteconfig5",
         false},
        {"no bus to tell: still set",
         {{"kwriteconfig5", "exit 0"}, {"kreadconfig5", kGoodReader}, {"dbus-send", "exit 1"}},
         true,
         {},
         kWrites,
         "kwriteconfig5",
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A sandbox for each row, so that neither tools nor recorded calls carry over to the next.
        DesktopSandbox desktop(DesktopSandbox::Schemas::None);
        if (!row.tools.count("dbus-send"))
            desktop.OfferFakeTool("dbus-send", "exit 0");
        for (const auto& [name, body] : row.tools)
            desktop.OfferFakeTool(name, body);
        const CommandResult r = RunBrowserProxyCommand("proxyhost02", 8081);
        EXPECT_EQ(r.set, row.set);
        EXPECT_EQ(r.failures, row.failures);
        EXPECT_EQ(desktop.Calls(row.writer), row.writes);
        EXPECT_EQ(desktop.Calls("dbus-send").size(), row.told ? 1u : 0u);
        // The KDE 5 writer in this row would fail if called, and its empty record shows it was not
        // even tried.
        if (row.tools.count("kwriteconfig6")) {
            EXPECT_TRUE(desktop.Calls("kwriteconfig5").empty());
        }
    }
}

// The table checks the rule itself; the run after it checks that the command applies the rule
// before it touches either desktop.
TEST(KdeProxy, AddressesNoToolIsGiven)
{
    // A list file can hold any text; only a plain host name or address reaches a tool, and
    // a host that begins with a hyphen could be taken for an option.
    const struct
    {
        const char* host;
        // Ports 1 and 65535 are the ends of the usable range; 0, 65536 and -1 lie just outside it
        // or below zero.
        int port;
        bool usable;
    } rows[] = {
        {"proxyhost02", 8081, true},
        {"192.168.0.1", 80, true},
        {"a-b.example", 65535, true},
        {"9host", 1, true},
        {"-rf.example", 8081, false},
        {".example", 8081, false},
        {"proxy host", 8081, false},
        {"proxy;reboot", 8081, false},
        {"$(id).example", 8081, false},
        {"proxy\nhost", 8081, false},
        {"", 8081, false},
        {"proxyhost02", 0, false},
        {"proxyhost02", 65536, false},
        {"proxyhost02", -1, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.host + std::string(":") + std::to_string(row.port));
        EXPECT_EQ(browserproxy::IsUsableProxyAddress(row.host, row.port), row.usable);
    }

    // This sandbox has the GSettings schema as well as a KDE writer, so both settings could be
    // written and both must stay as they were.
    DesktopSandbox desktop;
    desktop.OfferFakeTool("kwriteconfig5", "exit 0");
    const CommandResult r = RunBrowserProxyCommand("-rf.example", 8081);
    EXPECT_FALSE(r.set);
    // One message for the address, not one for each desktop.
    EXPECT_EQ(r.failures, std::vector<std::string>{"使えないアドレスです: -rf.example:8081"});
    EXPECT_TRUE(desktop.Calls("kwriteconfig5").empty());
    EXPECT_EQ(desktop.Gsettings("org.gnome.system.proxy", "mode"), "'none'");
}

} // namespace
