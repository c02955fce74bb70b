#include "cli/CheckOptions.h"

#include "platform/Text.h"
#include "settings/SettingFields.h"
#include "settings/Settings.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string_view>
#include <utility>

namespace {

// One option: its names as CLI11 writes them ("-q,--quiet"), the name of its value (none for
// a switch) and what --help says of it.
struct OptionSpec
{
    const char* names;
    const char* valueName;
    const char* description;
};

// Every option, in the order --help lists them.
constexpr OptionSpec kOptions[] = {
    {"-h,--help", nullptr, "Show this text."},
    {"-V,--version", nullptr, "Show the program's name and version."},
    {"--dir", "dir",
     "The start-up directory, where Quorvantelix.ini is read and written (default: the current "
     "directory)."},
    {"--repeat", "n", "Probes per proxy, 1-10."},
    {"--timeout", "seconds",
     "Time-out of one probe, 10-100 seconds; from 1 in a run beyond the window's limits (more than "
     "10 at once, or a list longer than 100)."},
    {"--threads", "n",
     "Probes at the same time, 1-50000. Above 10, or with a list longer than 100 (without "
     "--allow-truncate), every list is held whole and a probe starts the moment another ends."},
    {"--ng-percent", "percent", "A success rate below this percentage is NG, 0-100."},
    {"--slow-sec", "seconds", "An average time above this many seconds is SLOW, 0-100."},
    {"--serve", nullptr, "Serve the test file with the built-in server."},
    {"--port", "port", "The built-in server's port, 1024-65535."},
    {"--host-addr", "addr",
     "This machine's address as the proxies reach it (for the built-in server)."},
    {"--tls-port", "port",
     "The built-in server's TLS port, 1024-65535 (default: --port + 1). With --serve and --tls "
     "(or this option) the server answers there with TLS as well, with a certificate made at "
     "start and kept in memory only."},
    {"--server-url", "url",
     "Fetch the test file from http://<url>/Quorvantelix.zip instead (https:// with --tls)."},
    {"--protocol", "http|connect|socks4a|socks5|auto",
     "How every proxy is asked for the test file: http, a GET of the test URL to the proxy (the "
     "default); connect, an HTTP CONNECT tunnel; socks4a, a SOCKS 4a tunnel (the proxy resolves "
     "the host); socks5, a SOCKS 5 tunnel. Through a tunnel the GET goes to the test server "
     "itself. auto finds out each proxy's protocol: one probe each by http, connect, socks5 and "
     "socks4a, in this order, until one delivers the test file; the proxy is then probed by that "
     "one and shown and printed with its scheme (socks5://host:port). A proxy that none "
     "delivered through is NG. Only for the proxies whose list lines name no scheme: the others "
     "are asked by their own."},
    {"--tls", nullptr,
     "After the tunnel, hold a TLS session with the test server (the test host as SNI) and send "
     "the GET inside it; a plain HTTP proxy is asked by CONNECT. With --serve the server's "
     "certificate must be exactly the built-in server's own; with --server-url it must chain to "
     "the system's trusted roots and match the host. A proxy that presents another certificate is "
     "NG with \"TLS intercepted: ...\", a failed handshake NG with \"TLS error: ...\". Shown in a "
     "TLS column and as \"tls\" (ok, intercepted, error) and \"tls_handshake\" (seconds) in the "
     "JSON."},
    {"--proxy-auth", "user[:pass]",
     "The account given to every proxy whose list line names none: Proxy-Authorization for http "
     "and connect, username/password for socks5, the user id for socks4a. Without :pass the "
     "password is taken from the environment variable QUORVANTELIX_PROXY_PASSWORD, so that it "
     "does not stand in the command line, which other users of the machine can see."},
    {"--no-preflight", nullptr,
     "Probe without first fetching the test file directly from this machine."},
    {"--anonymity", nullptr,
     "With --serve: after its probes, send each proxy that delivered the test file one more "
     "request, with a fresh token in its query, and judge from what reaches the built-in server "
     "what the proxy reveals: transparent (it passes on this machine's address), anonymous (it "
     "announces a proxy, without the address), elite (neither) or unknown (the request never "
     "arrived). Shown in an ANONYMITY column, as \"anonymity\" in the JSON, and with the forwarded "
     "header lines in the log."},
    {"--exit", nullptr,
     "With --serve: send each proxy that delivered the test file the tokened request of "
     "--anonymity and note its exit, the address the built-in server saw the request come from "
     "(for a chained or residential proxy not the address in the list). Shown in an EXIT column, "
     "as \"exit\" in the JSON and in the log, which says when it is not the proxy's own address."},
    {"--exit-tries", "n",
     "Send n tokened requests, 1-10, one after another (implies --exit): the JSON lists every "
     "distinct exit as \"exits\", and the table marks a proxy whose exit changed (rotating) with "
     "a +."},
    {"--geoip", "file",
     "A MaxMind DB file (.mmdb: a country, city or ASN database); may be given more than once. "
     "Adds the exit's country code and network (ASN and organisation) to the table and the JSON "
     "(implies --exit). Read offline: nothing is asked of any service."},
    {"--country", "codes",
     "With --print and --geoip: keep only proxies whose exit is in one of these countries "
     "(comma-separated codes, JP,US)."},
    {"--target", "url",
     "After its probes, fetch this http:// or https:// URL once through each proxy that "
     "delivered the test file (https: through a tunnel, the site's certificate checked against "
     "the system's roots and its name): pass (status 200, or --expect-status, and the --expect "
     "text in the body), blocked "
     "(another status, or the body without the text) or failed (no answer within the time-out; "
     "for https also a certificate that did not pass: TLS intercepted). "
     "May be given more than once; every request reaches that site through every proxy."},
    {"--expect", "text",
     "The text the body of the --target before it must contain (a literal, byte for byte)."},
    {"--expect-status", "n", "The status the --target before it must answer with (200)."},
    {"--target-pass", nullptr, "With --print: keep only proxies that passed every --target."},
    {"--target-preflight", nullptr,
     "Before the run, fetch each --target once directly from this machine and say what it gave "
     "on standard error. Without it no target is ever asked from this machine."},
    {"--no-check", nullptr, "Load, edit and save without probing."},
    {"--delete-ng", nullptr, "After the run, delete every NG proxy."},
    {"--delete-slow", nullptr, "After the run, delete every SLOW proxy."},
    {"--sort", nullptr, "After the run, sort every list by speed."},
    {"--format", "plain|sleipnir", "Write every list in this format."},
    {"--save", nullptr,
     "Write every list back to its file, with every address it holds; refused for a file of lines "
     "none of which gave an address. A file whose content the save does not write back as it was "
     "is copied to FILE.QuorvantelixBak first."},
    {"--save-detected", nullptr,
     "With --save and --protocol auto: write each proxy whose protocol was found with its "
     "scheme (socks5://host:port). The file is copied to FILE.QuorvantelixBak first. Without it "
     "a save writes the lines as they were read."},
    {"--allow-truncate", nullptr,
     "Keep the window's 100 addresses per list: a longer list is probed and saved with its first "
     "100. With --save, a list that took no address is written all the same."},
    {"--save-settings", nullptr, "Write Quorvantelix.ini with the settings in force."},
    {"--print", "verdict",
     "After the run, write the proxies of this verdict (ok, ng, slow, or all) to standard output "
     "as host:port lines, instead of the table. A proxy that Ctrl+C left with fewer probes than "
     "--repeat has no verdict yet and is printed only with all. With --anonymity also transparent, "
     "anonymous, elite or unknown: the proxies of that level. With --tls also intercepted: the "
     "proxies that presented another certificate."},
    {"--stream", nullptr,
     "With --print: write each proxy as soon as its verdict is final, not after the run."},
    {"--jsonl", nullptr,
     "Write one JSON object per line for each proxy as soon as its verdict is final, and a summary "
     "line at the end."},
    {"--json", nullptr, "Print one JSON document instead of the table."},
    {"--log", nullptr, "Add each proxy's probe log to the table."},
    {"-q,--quiet", nullptr,
     "Print only errors and warnings on standard error, no progress and no notices."},
};

const char* const kDescription =
    "Checks HTTP proxies as the Quorvantelix window does, without a window.\nWithout LISTFILE "
    "the settings file Quorvantelix.ini of the directory and its lists are used.";
const char* const kListFileName = "LISTFILE";
const char* const kListFileSyntax = "[LISTFILE ...]";
const char* const kListFileDescription =
    "1 to 4 files: lists 0..3 for this run. A file whose first line is [Proxy] is read and "
    "written in the Sleipnir format. - reads a list of host:port lines from standard input.";

const char* const kHelpEpilogue =
    "\n"
    "Before probing, the test file is fetched once directly from this machine (with --serve\n"
    "from the built-in server at --host-addr and --port, as the proxies reach it). When that\n"
    "does not give the test file, nothing is probed: a wrong address would make every proxy\n"
    "NG.\n"
    "\n"
    "List lines may carry a scheme and an account: user:pass@host:port, user@host:port,\n"
    "SCHEME://host:port and SCHEME://user:pass@host:port (http, https, socks4, socks4a,\n"
    "socks5, socks5h; user and password percent-encoded as in URLs), and host:port:user:pass.\n"
    "Each proxy is asked by its own scheme (https: an HTTP proxy asked through CONNECT), and\n"
    "a save writes each line back in its own form. The table, the progress, the log and\n"
    "--json show the user and *** for a password; --print, --stream and --jsonl write each\n"
    "proxy as its list line, password included, so that their output is a list again.\n"
    "\n"
    "Figures are in seconds: the AVERAGE column of the table, and in the JSON each entry's\n"
    "total_time and average and the summary's wall_time (the time the probing took).\n"
    "\n"
    "Lines that start with \"Quorvantelix:\" come from the code the checker shares with the\n"
    "window (settings file, list files, server) and are the program's own Japanese texts,\n"
    "for example \"設定ファイルエラー。\": the settings file is damaged, the defaults are used.\n"
    "A value of the settings file outside the range its option takes is used at the nearest\n"
    "end of that range (the file is not changed), and standard error says so.\n"
    "\n"
    "Exit status: 0 done; 1 the server could not start, a save failed or standard output\n"
    "could not be written; 2 bad usage, a list file that does not exist or cannot be read, a\n"
    "save refused for a file whose lines gave no address, or a test file that cannot be\n"
    "fetched; 130 interrupted.\n"
    "\n"
    "Ctrl+C ends the probes under way at once (their tries are not counted; entries probed\n"
    "fewer times than --repeat are reported as incomplete), saves nothing and exits with 130\n"
    "after the report. A second Ctrl+C ends the program at once, without a report.\n";

// Options whose every value counts when they are given more than once; of any other
// option the last value holds.
constexpr std::string_view kRepeatable[] = {"geoip", "target", "expect", "expect-status"};

bool repeatable(std::string_view name)
{
    return std::find(std::begin(kRepeatable), std::end(kRepeatable), name) != std::end(kRepeatable);
}

// The long name of an option ("quiet" of "-q,--quiet") and its one-letter name, if any.
std::string_view longName(const OptionSpec& o)
{
    const std::string_view names = o.names;
    return names.substr(names.rfind("--") + 2);
}
char shortName(const OptionSpec& o)
{
    return o.names[0] == '-' && o.names[1] != '-' ? o.names[1] : 0;
}

const OptionSpec* findLong(std::string_view name)
{
    for (const OptionSpec& o : kOptions)
        if (longName(o) == name)
            return &o;
    return nullptr;
}
const OptionSpec* findShort(char name)
{
    for (const OptionSpec& o : kOptions)
        if (shortName(o) == name)
            return &o;
    return nullptr;
}

// CLI11 takes an empty value for a missing one; an empty value reaches it as this, and is
// read back as what it is, so the error says what is wrong with it.
const std::string kEmptyValue(1, '\0');

// The command line in the one form the parser is given: every option by its long name, a
// value always joined to its option ("--repeat=2"), so that a value that starts with a dash
// ("--ng-percent -1") is the option's value and never read as an option of its own; the list
// files last, after "--". Its errors are those users of the checker have always seen.
bool normalize(const std::vector<std::string>& args, std::vector<std::string>& options,
               std::vector<std::string>& positionals, std::string& error)
{
    bool onlyPositionals = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (onlyPositionals || a.size() < 2 || a[0] != '-') {
            positionals.push_back(a);
            continue;
        }
        if (a == "--") {
            onlyPositionals = true;
            continue;
        }
        if (a[1] == '-') {
            const std::size_t eq = a.find('=');
            const std::string name = a.substr(2, eq == std::string::npos ? eq : eq - 2);
            const OptionSpec* o = findLong(name);
            if (!o && name.size() == 1)
                o = findShort(name[0]);
            if (!o) {
                error = "Unknown option '" + name + "'.";
                return false;
            }
            const std::string as = "--" + std::string(longName(*o));
            if (!o->valueName && eq != std::string::npos) {
                error = "Unexpected value after '" + a.substr(0, eq) + "'.";
                return false;
            }
            if (o->valueName && eq == std::string::npos) {
                if (i + 1 >= args.size()) {
                    error = "Missing value after '" + a + "'.";
                    return false;
                }
                options.push_back(as + "=" + args[++i]);
            } else {
                options.push_back(eq == std::string::npos ? as : as + a.substr(eq));
            }
            if (o->valueName && options.back().size() == as.size() + 1)
                options.back() += kEmptyValue;
            continue;
        }
        // One or more one-letter switches written together ("-qV").
        for (std::size_t c = 1; c < a.size(); ++c) {
            const OptionSpec* o = findShort(a[c]);
            if (!o || o->valueName) {
                error = "Unknown option '" + std::string(1, a[c]) + "'.";
                return false;
            }
            options.push_back("--" + std::string(longName(*o)));
        }
    }
    return true;
}

// The parser of the options, which also writes --help from them.
class Parser
{
public:
    Parser()
    {
        m_app.description(kDescription);
        m_app.set_help_flag();
        m_app.allow_extras(false);
        for (const OptionSpec& o : kOptions) {
            const std::string name(longName(o));
            CLI::Option* opt = !o.valueName ? m_app.add_flag(o.names)->disable_flag_override()
                               : repeatable(name)
                                   ? m_app.add_option(o.names, m_repeated[name])
                                         ->type_name(o.valueName)
                                         ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
                                   : m_app.add_option(o.names, m_values[name])
                                         ->type_name(o.valueName)
                                         ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
            opt->description(o.description);
            m_given[std::string(longName(o))] = opt;
        }
        m_app.add_option(kListFileName, m_listFiles, kListFileDescription)
            ->type_name(kListFileSyntax);
    }

    // Parses the normalized command line; false with `error` set when the parser refuses it.
    bool Parse(const std::vector<std::string>& options, const std::vector<std::string>& positionals,
               std::string& error)
    {
        // CLI11 takes the arguments last first.
        std::vector<std::string> reversed(positionals.rbegin(), positionals.rend());
        if (!positionals.empty())
            reversed.push_back("--");
        reversed.insert(reversed.end(), options.rbegin(), options.rend());
        try {
            m_app.parse(reversed);
        } catch (const CLI::ParseError& e) {
            error = e.what();
            return false;
        }
        return true;
    }

    bool isSet(std::string_view name) const { return m_given.at(std::string(name))->count() > 0; }
    std::string value(std::string_view name) const
    {
        const auto v = m_values.find(std::string(name));
        return v == m_values.end() || v->second == kEmptyValue ? std::string() : v->second;
    }
    const std::vector<std::string>& listFiles() const { return m_listFiles; }
    // Every value of a repeatable option, in the order given.
    std::vector<std::string> values(std::string_view name) const
    {
        std::vector<std::string> out;
        const auto v = m_repeated.find(name);
        if (v != m_repeated.end())
            for (const std::string& one : v->second)
                out.push_back(one == kEmptyValue ? std::string() : one);
        return out;
    }

    std::string Help(const std::string& program) const;

private:
    CLI::App m_app;
    std::map<std::string, std::string, std::less<>> m_values;
    std::map<std::string, std::vector<std::string>, std::less<>> m_repeated;
    std::map<std::string, CLI::Option*, std::less<>> m_given;
    std::vector<std::string> m_listFiles;
};

// One entry of --help: the names in a column as wide as the widest names, the text beside it
// wrapped at 79 columns, as the checker's help has always been laid out.
std::string wrapped(const std::string& names, std::size_t nameWidth, const std::string& text)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\n' || c == '\t'; };
    const long max = 79 - static_cast<long>(2 + nameWidth + 1);
    std::size_t namePos = 0;
    const auto nextNames = [&] {
        std::string part = names.substr(std::min(namePos, names.size()), nameWidth);
        namePos += part.size();
        return part;
    };
    std::string out;
    std::size_t lineStart = 0;
    long lastBreakable = -1;
    long x = 0;
    const std::size_t len = text.size();
    for (std::size_t i = 0; i < len; ++i) {
        ++x;
        const char c = text[i];
        if (isSpace(c))
            lastBreakable = static_cast<long>(i);
        long breakAt = -1;
        std::size_t nextLineStart = 0;
        if (x > max && lastBreakable != -1) {
            breakAt = lastBreakable;
            nextLineStart = static_cast<std::size_t>(lastBreakable) + 1;
        } else if ((x > max - 1 && lastBreakable == -1) || i == len - 1) {
            breakAt = static_cast<long>(i) + 1;
            nextLineStart = i + 1;
        } else if (c == '\n') {
            breakAt = static_cast<long>(i);
            nextLineStart = i + 1;
        }
        if (breakAt == -1)
            continue;
        std::string column = nextNames();
        column.resize(std::max(column.size(), nameWidth), ' ');
        out += "  " + column + " " +
               text.substr(lineStart, static_cast<std::size_t>(breakAt) - lineStart) + "\n";
        x = 0;
        lastBreakable = -1;
        lineStart = nextLineStart;
        if (lineStart < len && isSpace(text[lineStart]))
            ++lineStart;
        i = lineStart;
    }
    while (namePos < names.size())
        out += "  " + nextNames() + "\n";
    return out;
}

std::string Parser::Help(const std::string& program) const
{
    std::vector<std::pair<std::string, const CLI::Option*>> rows;
    std::size_t widest = 0;
    const CLI::Option* lists = nullptr;
    for (const CLI::Option* opt : m_app.get_options()) {
        if (opt->get_positional()) {
            lists = opt;
            continue;
        }
        std::string names;
        for (const std::string& s : opt->get_snames())
            names += "-" + s + ", ";
        for (const std::string& l : opt->get_lnames())
            names += "--" + l + ", ";
        names.resize(names.size() - 2);
        if (!opt->get_type_name().empty())
            names += " <" + opt->get_type_name() + ">";
        widest = std::max(widest, names.size());
        rows.emplace_back(std::move(names), opt);
    }
    const std::size_t width = std::min<std::size_t>(50, widest + 1);
    std::string text = "Usage: " + program + " [options]";
    if (lists)
        text += " " + lists->get_type_name();
    text += "\n" + m_app.get_description() + "\n\nOptions:\n";
    for (const auto& [names, opt] : rows)
        text += wrapped(names, width, opt->get_description());
    if (lists)
        text += "\nArguments:\n" + wrapped(lists->get_name(true), width, lists->get_description());
    return text;
}

bool toInt(const std::string& s, int& out)
{
    if (s.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < -2147483647L || v > 2147483647L)
        return false;
    out = static_cast<int>(v);
    return true;
}

bool toDouble(const std::string& s, double& out)
{
    if (s.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

} // namespace

namespace {

// One reading of a command line: the parsed options, and the first error met.
struct Reading
{
    const Parser& parser;
    std::string& error;

    bool fail(std::string text)
    {
        error = std::move(text);
        return false;
    }
    static std::string name(std::string_view o) { return "--" + std::string(o); }

    bool whole(std::string_view o, IntRange r, std::optional<int>& dst)
    {
        if (!parser.isSet(o))
            return true;
        const std::string v = parser.value(o);
        int n = 0;
        if (!toInt(v, n))
            return fail(name(o) + ": '" + v + "' is not a whole number");
        if (n < r.low || n > r.high)
            return fail(name(o) + ": " + v + " is outside " + std::to_string(r.low) + "-" +
                        std::to_string(r.high));
        dst = n;
        return true;
    }

    bool number(std::string_view o, DoubleRange r, std::optional<double>& dst)
    {
        if (!parser.isSet(o))
            return true;
        const std::string v = parser.value(o);
        double d = 0;
        if (!toDouble(v, d))
            return fail(name(o) + ": '" + v + "' is not a number");
        if (d < r.low || d > r.high)
            return fail(name(o) + ": " + v + " is outside " +
                        std::to_string(static_cast<int>(r.low)) + "-" +
                        std::to_string(static_cast<int>(r.high)));
        dst = d;
        return true;
    }

    // The checker's own runs take more than the window's ranges; a run within the window's
    // rules is held to them where the lists are read.
    bool numbers(CheckOptions& out)
    {
        return whole("repeat", kRepeatRange, out.repeat) &&
               number("timeout", kCheckerTimeoutRange, out.timeout) &&
               whole("threads", kCheckerThreadsRange, out.threads) &&
               number("ng-percent", kNgPercentRange, out.ngPercent) &&
               number("slow-sec", kSlowSecRange, out.slowSec) &&
               whole("port", kPortRange, out.port) && whole("tls-port", kPortRange, out.tlsPort) &&
               exitTries(out);
    }

    bool exitTries(CheckOptions& out)
    {
        std::optional<int> n;
        if (!whole("exit-tries", IntRange{1, 10}, n))
            return false;
        out.exitTries = n.value_or(1);
        return true;
    }

    void flags(CheckOptions& out) const
    {
        out.help = parser.isSet("help");
        out.version = parser.isSet("version");
        out.dir = parser.value("dir");
        out.serve = parser.isSet("serve");
        if (parser.isSet("host-addr"))
            out.hostAddr = parser.value("host-addr");
        if (parser.isSet("server-url"))
            out.serverUrl = parser.value("server-url");
        out.noPreflight = parser.isSet("no-preflight");
        out.tls = parser.isSet("tls");
        out.anonymity = parser.isSet("anonymity");
        out.geoip = parser.values("geoip");
        out.targetPass = parser.isSet("target-pass");
        out.targetPreflight = parser.isSet("target-preflight");
        out.exit = parser.isSet("exit") || parser.isSet("exit-tries") || !out.geoip.empty();
        out.noCheck = parser.isSet("no-check");
        out.deleteNg = parser.isSet("delete-ng");
        out.deleteSlow = parser.isSet("delete-slow");
        out.sort = parser.isSet("sort");
        out.save = parser.isSet("save");
        out.saveDetected = parser.isSet("save-detected");
        out.allowTruncate = parser.isSet("allow-truncate");
        out.saveSettings = parser.isSet("save-settings");
        out.json = parser.isSet("json");
        out.log = parser.isSet("log");
        out.quiet = parser.isSet("quiet");
        out.stream = parser.isSet("stream");
        out.jsonl = parser.isSet("jsonl");
        out.listFiles = parser.listFiles();
    }

    // --format, --protocol and --print, whose values are words.
    bool words(CheckOptions& out)
    {
        if (parser.isSet("country")) {
            const std::string v = parser.value("country");
            for (std::size_t pos = 0; pos <= v.size();) {
                const std::size_t end = std::min(v.find(',', pos), v.size());
                std::string code = v.substr(pos, end - pos);
                if (code.size() != 2 || !std::isalpha(static_cast<unsigned char>(code[0])) ||
                    !std::isalpha(static_cast<unsigned char>(code[1])))
                    return fail("--country: '" + code + "' is not a two-letter country code");
                for (char& c : code)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                out.countries.push_back(code);
                pos = end + 1;
            }
        }
        if (parser.isSet("format")) {
            const std::string v = parser.value("format");
            if (v != "plain" && v != "sleipnir")
                return fail("--format: '" + v + "' is neither plain nor sleipnir");
            out.sleipnir = v == "sleipnir";
        }
        if (parser.isSet("protocol")) {
            const std::string v = parser.value("protocol");
            out.detectProtocol = v == "auto";
            out.protocol = ProtocolFromName(v);
            if (!out.protocol && !out.detectProtocol)
                return fail("--protocol: '" + v +
                            "' is none of http, connect, socks4a, socks5, auto");
        }
        if (parser.isSet("proxy-auth")) {
            const std::string v = parser.value("proxy-auth");
            const std::size_t colon = v.find(':');
            ProxyLogin login{v.substr(0, colon), std::string()};
            if (colon != std::string::npos) {
                login.password = v.substr(colon + 1);
            } else if (const char* p = std::getenv("QUORVANTELIX_PROXY_PASSWORD")) {
                login.password = p;
            }
            if (login.user.empty())
                return fail("--proxy-auth: no user name before the colon");
            out.proxyAuth = std::move(login);
        }
        if (!parser.isSet("print"))
            return true;
        const std::string v = parser.value("print");
        const struct
        {
            const char* word;
            PrintWhich which;
        } printWords[] = {{"ok", PrintWhich::Ok},
                          {"ng", PrintWhich::Ng},
                          {"slow", PrintWhich::Slow},
                          {"all", PrintWhich::All},
                          {"transparent", PrintWhich::Transparent},
                          {"anonymous", PrintWhich::Anonymous},
                          {"elite", PrintWhich::Elite},
                          {"unknown", PrintWhich::Unknown},
                          {"intercepted", PrintWhich::Intercepted}};
        for (const auto& w : printWords)
            if (v == w.word)
                out.print = w.which;
        if (out.print == PrintWhich::None)
            return fail("--print: '" + v +
                        "' is none of ok, ng, slow, all, transparent, anonymous, elite, unknown, "
                        "intercepted");
        if (out.print == PrintWhich::Intercepted) {
            if (!out.tls)
                return fail("--print intercepted needs --tls");
            return true;
        }
        if (out.print > PrintWhich::All && !out.anonymity)
            return fail("--print " + v + " needs --anonymity");
        return true;
    }

    // Options that cannot go together, and the lists' own limits.
    bool combinations(const CheckOptions& out)
    {
        if (out.listFiles.size() > 4)
            return fail("at most 4 list files (lists 0..3), " +
                        std::to_string(out.listFiles.size()) + " given");
        const auto fromStdin =
            std::count(out.listFiles.begin(), out.listFiles.end(), kStdinListName);
        if (fromStdin > 1)
            return fail("standard input (-) can be only one of the lists");
        if (fromStdin > 0 && out.save)
            return fail("--save cannot write back a list read from standard input (-)");
        if (out.saveDetected && (!out.save || !out.detectProtocol))
            return fail("--save-detected needs --save and --protocol auto");
        if (out.serve && out.serverUrl)
            return fail("--serve and --server-url exclude each other");
        // The preflight and every probe must ask for the same URL.
        for (const auto& [name, text] :
             {std::pair{"--server-url", &out.serverUrl}, std::pair{"--host-addr", &out.hostAddr}}) {
            if (*text && UrlFieldProblem(**text))
                return fail(std::string(name) +
                            " cannot be part of a request line: it holds a "
                            "space or a control byte, or more than " +
                            std::to_string(kUrlPartMax) + " bytes");
        }
        if (out.anonymity && out.serverUrl)
            return fail("--anonymity needs the built-in server (--serve), not --server-url");
        if (out.exit && out.serverUrl)
            return fail("--exit needs the built-in server (--serve), not --server-url");
        if (out.tlsPort && !out.serve)
            return fail("--tls-port needs the built-in server (--serve)");
        // Their tokened requests go to the plain port and are judged by what the proxy
        // forwards, which a tunnel does not touch.
        // Its GET would go by CONNECT to an https test URL, and the protocols found would
        // not be the ones tried.
        if (out.tls && out.detectProtocol)
            return fail("--protocol auto does not go with --tls");
        if (out.tls && (out.anonymity || out.exit))
            return fail(std::string(out.anonymity ? "--anonymity" : "--exit") +
                        " does not go with --tls");
        if (!out.countries.empty() && (out.geoip.empty() || out.print == PrintWhich::None))
            return fail("--country needs --print and --geoip");
        if (out.targetPass && out.print == PrintWhich::None)
            return fail("--target-pass needs --print");
        if (out.print != PrintWhich::None && out.json)
            return fail("--print and --json exclude each other");
        if (out.jsonl && (out.json || out.print != PrintWhich::None))
            return fail("--jsonl excludes --json and --print");
        if (out.stream && out.print == PrintWhich::None)
            return fail("--stream needs --print");
        return true;
    }
};

} // namespace

namespace {

// The targets in the order given: an --expect or --expect-status belongs to the --target
// before it, so they are read from the command line's own order.
bool readTargets(const std::vector<std::string>& options, CheckOptions& out, std::string& error)
{
    for (const std::string& option : options) {
        const std::size_t eq = option.find('=');
        const std::string name = option.substr(0, eq);
        std::string value = eq == std::string::npos ? std::string() : option.substr(eq + 1);
        if (value == kEmptyValue)
            value.clear();
        if (name == "--target") {
            if (!value.starts_with("http://") && !value.starts_with("https://")) {
                error = "--target: '" + value + "' is not an http:// or https:// URL";
                return false;
            }
            for (const char c : value) {
                if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) {
                    error = "--target: the URL holds a space or a control character";
                    return false;
                }
            }
            TunnelTarget target;
            if (!SplitProbeUrl(value, target)) {
                error = "--target: '" + value + "' names no host and port";
                return false;
            }
            out.targets.push_back(TargetSpec{value, std::string(), 200});
        } else if (name == "--expect" || name == "--expect-status") {
            if (out.targets.empty()) {
                error = name + " belongs to a --target given before it";
                return false;
            }
            if (name == "--expect") {
                out.targets.back().expect = value;
                continue;
            }
            int n = 0;
            if (!toInt(value, n) || n < 100 || n > 599) {
                error = "--expect-status: '" + value + "' is not a status of 100-599";
                return false;
            }
            out.targets.back().status = n;
        }
    }
    if (out.targetPass && out.targets.empty()) {
        error = "--target-pass needs --target";
        return false;
    }
    if (out.targetPreflight && out.targets.empty()) {
        error = "--target-preflight needs --target";
        return false;
    }
    return true;
}

} // namespace

bool ParseCheckOptions(const std::vector<std::string>& arguments, CheckOptions& out,
                       std::string& error)
{
    out = CheckOptions{};
    if (!arguments.empty())
        out.program = arguments.front();
    std::vector<std::string> options, positionals;
    if (!normalize(arguments, options, positionals, error))
        return false;
    Parser parser;
    if (!parser.Parse(options, positionals, error))
        return false;
    Reading reading{parser, error};
    if (!reading.numbers(out))
        return false;
    reading.flags(out);
    return reading.words(out) && readTargets(options, out, error) && reading.combinations(out);
}

std::string CheckHelpText(const std::string& program)
{
    return Parser().Help(program) + kHelpEpilogue;
}

std::string CheckVersionText() { return "quorvantelix-check (" QV_PROJECT ") " QV_VERSION "\n"; }

void PathsFromCodePage(CheckOptions& options)
{
    const auto convert = [](std::string& path) { path = platform::Utf8FromCodePage({path}); };
    convert(options.dir);
    for (std::string& path : options.listFiles)
        convert(path);
    for (std::string& path : options.geoip)
        convert(path);
}
