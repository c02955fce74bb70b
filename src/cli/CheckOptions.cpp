#include "cli/CheckOptions.h"

#include "settings/Settings.h"

#include <QCommandLineParser>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

// Every option, in the order --help lists them.
struct Options
{
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Show this text.")};
    QCommandLineOption version{{QStringLiteral("V"), QStringLiteral("version")},
                               QStringLiteral("Show the program's name and version.")};
    QCommandLineOption dir{QStringLiteral("dir"),
                           QStringLiteral("The start-up directory, where Quorvantelix.ini is "
                                          "read and written (default: the current directory)."),
                           QStringLiteral("dir")};
    QCommandLineOption repeat{QStringLiteral("repeat"), QStringLiteral("Probes per proxy, 1-10."),
                              QStringLiteral("n")};
    QCommandLineOption timeout{
        QStringLiteral("timeout"),
        QStringLiteral("Time-out of one probe, 10-100 seconds; from 1 in a run "
                       "beyond the window's limits (more than 10 at "
                       "once, or a list longer than 100)."),
        QStringLiteral("seconds")};
    QCommandLineOption threads{QStringLiteral("threads"),
                               QStringLiteral("Probes at the same time, 1-50000. Above 10, "
                                              "or with a list longer than 100 (without "
                                              "--allow-truncate), every list is held whole "
                                              "and a probe starts the moment another ends."),
                               QStringLiteral("n")};
    QCommandLineOption ngPercent{QStringLiteral("ng-percent"),
                                 QStringLiteral("A success rate below this percentage is NG, "
                                                "0-100."),
                                 QStringLiteral("percent")};
    QCommandLineOption slowSec{QStringLiteral("slow-sec"),
                               QStringLiteral("An average time above this many seconds is SLOW, "
                                              "0-100."),
                               QStringLiteral("seconds")};
    QCommandLineOption serve{QStringLiteral("serve"),
                             QStringLiteral("Serve the test file with the built-in server.")};
    QCommandLineOption port{QStringLiteral("port"),
                            QStringLiteral("The built-in server's port, 1024-65535."),
                            QStringLiteral("port")};
    QCommandLineOption hostAddr{QStringLiteral("host-addr"),
                                QStringLiteral("This machine's address as the proxies reach it "
                                               "(for the built-in server)."),
                                QStringLiteral("addr")};
    QCommandLineOption serverUrl{QStringLiteral("server-url"),
                                 QStringLiteral("Fetch the test file from "
                                                "http://<url>/Quorvantelix.zip instead."),
                                 QStringLiteral("url")};
    QCommandLineOption protocol{
        QStringLiteral("protocol"),
        QStringLiteral("How every proxy is asked for the test file: http, a GET of the test URL "
                       "to the proxy (the default); connect, an HTTP CONNECT tunnel; socks4a, a "
                       "SOCKS 4a tunnel (the proxy resolves the host); socks5, a SOCKS 5 tunnel "
                       "without authentication. Through a tunnel the GET goes to the test "
                       "server itself."),
        QStringLiteral("http|connect|socks4a|socks5")};
    QCommandLineOption noPreflight{QStringLiteral("no-preflight"),
                                   QStringLiteral("Probe without first fetching the test file "
                                                  "directly from this machine.")};
    QCommandLineOption anonymity{
        QStringLiteral("anonymity"),
        QStringLiteral("With --serve: after its probes, send each proxy that delivered the test "
                       "file one more request, with a fresh token in its query, and judge from "
                       "what reaches the built-in server what the proxy reveals: transparent "
                       "(it passes on this machine's address), anonymous (it announces a "
                       "proxy, without the address), elite (neither) or unknown (the request "
                       "never arrived). Shown in an ANONYMITY column, as \"anonymity\" in the "
                       "JSON, and with the forwarded header lines in the log.")};
    QCommandLineOption noCheck{QStringLiteral("no-check"),
                               QStringLiteral("Load, edit and save without probing.")};
    QCommandLineOption deleteNg{QStringLiteral("delete-ng"),
                                QStringLiteral("After the run, delete every NG proxy.")};
    QCommandLineOption deleteSlow{QStringLiteral("delete-slow"),
                                  QStringLiteral("After the run, delete every SLOW proxy.")};
    QCommandLineOption sort{QStringLiteral("sort"),
                            QStringLiteral("After the run, sort every list by speed.")};
    QCommandLineOption format{QStringLiteral("format"),
                              QStringLiteral("Write every list in this format."),
                              QStringLiteral("plain|sleipnir")};
    QCommandLineOption save{QStringLiteral("save"),
                            QStringLiteral("Write every list back to its file, with every "
                                           "address it holds; refused for a file of lines none "
                                           "of which gave an address. A file whose content the "
                                           "save does not write back as it was is copied to "
                                           "FILE.QuorvantelixBak first.")};
    QCommandLineOption allowTruncate{QStringLiteral("allow-truncate"),
                                     QStringLiteral("Keep the window's 100 addresses per list: "
                                                    "a longer list is probed and saved with "
                                                    "its first 100. With --save, a list that "
                                                    "took no address is written all the same.")};
    QCommandLineOption saveSettings{QStringLiteral("save-settings"),
                                    QStringLiteral("Write Quorvantelix.ini with the settings in "
                                                   "force.")};
    QCommandLineOption print{QStringLiteral("print"),
                             QStringLiteral("After the run, write the proxies of this verdict "
                                            "(ok, ng, slow, or all) to standard output as "
                                            "host:port lines, instead of the table. A proxy "
                                            "that Ctrl+C left with fewer probes than --repeat "
                                            "has no verdict yet and is printed only with all. "
                                            "With --anonymity also transparent, anonymous, "
                                            "elite or unknown: the proxies of that level."),
                             QStringLiteral("verdict")};
    QCommandLineOption stream{QStringLiteral("stream"),
                              QStringLiteral("With --print: write each proxy as soon as its "
                                             "verdict is final, not after the run.")};
    QCommandLineOption jsonl{QStringLiteral("jsonl"),
                             QStringLiteral("Write one JSON object per line for each proxy as "
                                            "soon as its verdict is final, and a summary "
                                            "line at the end.")};
    QCommandLineOption json{QStringLiteral("json"),
                            QStringLiteral("Print one JSON document instead of the table.")};
    QCommandLineOption log{QStringLiteral("log"),
                           QStringLiteral("Add each proxy's probe log to the table.")};
    QCommandLineOption quiet{{QStringLiteral("q"), QStringLiteral("quiet")},
                             QStringLiteral("Print only errors and warnings on standard error, no "
                                            "progress and no notices.")};

    void AddTo(QCommandLineParser& parser) const
    {
        for (const QCommandLineOption* o :
             {&help,      &version,     &dir,       &repeat,        &timeout,      &threads,
              &ngPercent, &slowSec,     &serve,     &port,          &hostAddr,     &serverUrl,
              &protocol,  &noPreflight, &anonymity, &noCheck,       &deleteNg,     &deleteSlow,
              &sort,      &format,      &save,      &allowTruncate, &saveSettings, &print,
              &stream,    &jsonl,       &json,      &log,           &quiet})
            parser.addOption(*o);
        parser.setApplicationDescription(
            QStringLiteral("Checks HTTP proxies as the Quorvantelix window does, without a "
                           "window.\nWithout LISTFILE the settings file Quorvantelix.ini of the "
                           "directory and its lists are used."));
        parser.addPositionalArgument(
            QStringLiteral("LISTFILE"),
            QStringLiteral("1 to 4 files: lists 0..3 for this run. A file whose first line is "
                           "[Proxy] is read and written in the Sleipnir format. - reads a list "
                           "of host:port lines from standard input."),
            QStringLiteral("[LISTFILE ...]"));
    }
};

const char* const kHelpEpilogue =
    "\n"
    "Before probing, the test file is fetched once directly from this machine (with --serve\n"
    "from the built-in server at --host-addr and --port, as the proxies reach it). When that\n"
    "does not give the test file, nothing is probed: a wrong address would make every proxy\n"
    "NG.\n"
    "\n"
    "Without --protocol, list lines written SCHEME://host:port set the protocol when every\n"
    "proxy line of the lists carries the same one of http, socks4a, socks5 and socks5h (the\n"
    "window and the list files' own reading skip such lines); standard error says so, and a\n"
    "save writes them as host:port lines. Not with a list from standard input, which is read\n"
    "only once.\n"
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

std::string bytes(const QString& latin1) { return latin1.toLatin1().toStdString(); }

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

QStringList ArgumentsFromBytes(int argc, const char* const* argv)
{
    // Qt's own decoding of the arguments (QCoreApplication::arguments) turns bytes that are
    // not valid UTF-8 into U+FFFD, and a list file of such a name could no longer be found.
    // Latin-1 maps every byte to one character and back; option names are ASCII either way.
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLatin1(argv[i]);
    return args;
}

namespace {

// One reading of a command line: the parsed options, and the first error met.
struct Reading
{
    const Options& opt;
    const QCommandLineParser& parser;
    std::string& error;

    bool fail(std::string text)
    {
        error = std::move(text);
        return false;
    }
    std::string name(const QCommandLineOption& o) const
    {
        return "--" + bytes(o.names().constLast());
    }

    bool whole(const QCommandLineOption& o, IntRange r, std::optional<int>& dst)
    {
        if (!parser.isSet(o))
            return true;
        const std::string v = bytes(parser.value(o));
        int n = 0;
        if (!toInt(v, n))
            return fail(name(o) + ": '" + v + "' is not a whole number");
        if (n < r.low || n > r.high)
            return fail(name(o) + ": " + v + " is outside " + std::to_string(r.low) + "-" +
                        std::to_string(r.high));
        dst = n;
        return true;
    }

    bool number(const QCommandLineOption& o, DoubleRange r, std::optional<double>& dst)
    {
        if (!parser.isSet(o))
            return true;
        const std::string v = bytes(parser.value(o));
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
        return whole(opt.repeat, kRepeatRange, out.repeat) &&
               number(opt.timeout, kCheckerTimeoutRange, out.timeout) &&
               whole(opt.threads, kCheckerThreadsRange, out.threads) &&
               number(opt.ngPercent, kNgPercentRange, out.ngPercent) &&
               number(opt.slowSec, kSlowSecRange, out.slowSec) &&
               whole(opt.port, kPortRange, out.port);
    }

    void flags(CheckOptions& out) const
    {
        out.help = parser.isSet(opt.help);
        out.version = parser.isSet(opt.version);
        out.dir = bytes(parser.value(opt.dir));
        out.serve = parser.isSet(opt.serve);
        if (parser.isSet(opt.hostAddr))
            out.hostAddr = bytes(parser.value(opt.hostAddr));
        if (parser.isSet(opt.serverUrl))
            out.serverUrl = bytes(parser.value(opt.serverUrl));
        out.noPreflight = parser.isSet(opt.noPreflight);
        out.anonymity = parser.isSet(opt.anonymity);
        out.noCheck = parser.isSet(opt.noCheck);
        out.deleteNg = parser.isSet(opt.deleteNg);
        out.deleteSlow = parser.isSet(opt.deleteSlow);
        out.sort = parser.isSet(opt.sort);
        out.save = parser.isSet(opt.save);
        out.allowTruncate = parser.isSet(opt.allowTruncate);
        out.saveSettings = parser.isSet(opt.saveSettings);
        out.json = parser.isSet(opt.json);
        out.log = parser.isSet(opt.log);
        out.quiet = parser.isSet(opt.quiet);
        out.stream = parser.isSet(opt.stream);
        out.jsonl = parser.isSet(opt.jsonl);
        for (const QString& a : parser.positionalArguments())
            out.listFiles.push_back(bytes(a));
    }

    // --format, --protocol and --print, whose values are words.
    bool words(CheckOptions& out)
    {
        if (parser.isSet(opt.format)) {
            const std::string v = bytes(parser.value(opt.format));
            if (v != "plain" && v != "sleipnir")
                return fail("--format: '" + v + "' is neither plain nor sleipnir");
            out.sleipnir = v == "sleipnir";
        }
        if (parser.isSet(opt.protocol)) {
            const std::string v = bytes(parser.value(opt.protocol));
            out.protocol = ProtocolFromName(v);
            if (!out.protocol)
                return fail("--protocol: '" + v + "' is none of http, connect, socks4a, socks5");
        }
        if (!parser.isSet(opt.print))
            return true;
        const std::string v = bytes(parser.value(opt.print));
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
                          {"unknown", PrintWhich::Unknown}};
        for (const auto& w : printWords)
            if (v == w.word)
                out.print = w.which;
        if (out.print == PrintWhich::None)
            return fail("--print: '" + v +
                        "' is none of ok, ng, slow, all, transparent, anonymous, elite, unknown");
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
        if (out.serve && out.serverUrl)
            return fail("--serve and --server-url exclude each other");
        if (out.anonymity && out.serverUrl)
            return fail("--anonymity needs the built-in server (--serve), not --server-url");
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

bool ParseCheckOptions(const QStringList& arguments, CheckOptions& out, std::string& error)
{
    out = CheckOptions{};
    const Options opt;
    QCommandLineParser parser;
    opt.AddTo(parser);
    if (!parser.parse(arguments)) {
        error = bytes(parser.errorText());
        return false;
    }
    Reading reading{opt, parser, error};
    if (!reading.numbers(out))
        return false;
    reading.flags(out);
    return reading.words(out) && reading.combinations(out);
}

std::string CheckHelpText()
{
    const Options opt;
    QCommandLineParser parser;
    opt.AddTo(parser);
    return parser.helpText().toLocal8Bit().toStdString() + kHelpEpilogue;
}

std::string CheckVersionText() { return "quorvantelix-check (" QV_PROJECT ") " QV_VERSION "\n"; }
