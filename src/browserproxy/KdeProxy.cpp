// KDE keeps the proxy in kioslaverc, group "Proxy Settings": ProxyType 1 is the manual
// proxy, and each protocol's proxy is written as KDE's own proxy page writes it, the URL and
// the port apart ("http://host 8080"). The file is KConfig's, so it is written by KDE's
// configuration tool rather than by hand.
#include "browserproxy/DesktopProxy.h"
#include "browserproxy/ToolRunner.h"

#include <array>
#include <utility>
#include <vector>

namespace browserproxy {

namespace {

constexpr char kFile[] = "kioslaverc";
constexpr char kGroup[] = "Proxy Settings";

struct Tools
{
    std::string writerName, writer, reader;
};

// KDE 6 first: where both are installed, Plasma 6 is the one running.
Tools findTools()
{
    for (const auto& [writer, reader] :
         {std::pair{"kwriteconfig6", "kreadconfig6"}, std::pair{"kwriteconfig5", "kreadconfig5"}}) {
        if (std::string path = FindOnPath(writer); !path.empty())
            return {writer, path, FindOnPath(reader)};
    }
    return {};
}

std::vector<std::string> entryArgs(const std::string& key)
{
    return {"--file", kFile, "--group", kGroup, "--key", key};
}

} // namespace

Outcome SetKdeProxy(const std::string& host, int port, bool socks)
{
    Outcome outcome;
    const Tools tools = findTools();
    if (tools.writer.empty()) {
        outcome.tried = "kwriteconfig6, kwriteconfig5";
        return outcome;
    }
    outcome.state = Outcome::State::Failed;

    const std::string address = host + " " + std::to_string(port);
    // The type last: programs that read the file meanwhile never see a manual proxy
    // without its address. A SOCKS proxy empties the HTTP ones, which would otherwise still
    // take the web's requests.
    std::vector<std::pair<const char*, std::string>> entries;
    if (socks)
        entries = {{"socksProxy", "socks://" + address}, {"httpProxy", ""}, {"httpsProxy", ""}};
    else
        entries = {{"httpProxy", "http://" + address}, {"httpsProxy", "http://" + address}};
    entries.emplace_back("ProxyType", "1");
    for (const auto& [key, value] : entries) {
        std::vector<std::string> args = entryArgs(key);
        args.push_back("--"); // the value is never an option, whatever it begins with
        args.push_back(value);
        if (const ToolResult r = RunTool(tools.writer, args); !r.Succeeded()) {
            outcome.reason = DescribeFailure(tools.writerName, r) + " (" + key + ")";
            return outcome;
        }
    }
    if (!tools.reader.empty()) {
        const std::string readerName = tools.reader.substr(tools.reader.find_last_of('/') + 1);
        for (const auto& [key, value] : entries) {
            ToolResult r = RunTool(tools.reader, entryArgs(key));
            if (!r.Succeeded()) {
                outcome.reason = DescribeFailure(readerName, r) + " (" + key + ")";
                return outcome;
            }
            if (!r.out.empty() && r.out.back() == '\n')
                r.out.pop_back();
            if (r.out != value) {
                outcome.reason =
                    std::string(kFile) + " の " + key + " を読み戻すと '" + r.out + "' でした";
                return outcome;
            }
        }
    }

    // What KDE's proxy page sends after saving: running KIO programs read the file again.
    // Without a session bus nothing is running that could listen, and the notice already
    // says that a restart is needed, so the outcome does not depend on it.
    if (const std::string dbusSend = FindOnPath("dbus-send"); !dbusSend.empty()) {
        RunTool(dbusSend, {"--session", "--type=signal", "/KIO/Scheduler",
                           "org.kde.KIO.Scheduler.reparseSlaveConfiguration", "string:"});
    }
    outcome.state = Outcome::State::Set;
    return outcome;
}

} // namespace browserproxy
