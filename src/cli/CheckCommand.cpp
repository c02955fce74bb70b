#include "cli/CheckCommand.h"

#include "check/Anonymity.h"
#include "check/CheckRun.h"
#include "check/ProbeRequest.h"
#include "check/ProtocolDetection.h"
#include "check/ProxyAccess.h"
#include "check/RunSwitches.h"
#include "check/TlsProbe.h"
#include "check/Tunnel.h"
#include "cli/BigRun.h"
#include "cli/CheckOutput.h"
#include "cli/Diagnostics.h"
#include "cli/ListReport.h"
#include "cli/OwnAddresses.h"
#include "cli/Preflight.h"
#include "cli/ProgressView.h"
#include "cli/Stopwatch.h"
#include "document/Document.h"
#include "document/Failures.h"
#include "document/Server.h"
#include "platform/FileFailure.h"
#include "platform/Files.h"
#include "platform/Socket.h"
#include "proxylist/ProxyList.h"
#include "settings/SettingFields.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <ostream>

namespace {

// Set from the SIGINT handler; lives with the run's other switches.
std::atomic<bool>& g_interrupted = Switches().interrupted;

// The protocol of the entries whose lines name no scheme; every other entry is probed by
// its own.
ProxyProtocol runProtocol(const CheckOptions& o)
{
    return o.protocol.value_or(ProxyProtocol::Http);
}

// Paths are the program's UTF-8; the system's own bytes on Linux, where this converts nothing.
std::filesystem::path fsPath(const std::string& path)
{
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string pathText(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Makes a directory the current one for the life of the object, then puts the previous one
// back.
class StartupDirectory
{
public:
    StartupDirectory() = default;
    StartupDirectory(const StartupDirectory&) = delete;
    StartupDirectory& operator=(const StartupDirectory&) = delete;
    ~StartupDirectory()
    {
        if (!m_previous.empty())
            std::filesystem::current_path(m_previous, m_error);
    }

    bool Enter(const std::string& dir)
    {
        std::filesystem::path previous = std::filesystem::current_path(m_error);
        if (!m_error)
            std::filesystem::current_path(fsPath(dir), m_error);
        if (m_error)
            return false;
        m_previous = previous;
        return true;
    }
    std::string Error() const { return m_error.message(); }

private:
    std::filesystem::path m_previous;
    std::error_code m_error;
};

// Each step of a run below either lets the run go on (nothing) or ends it with an exit
// status.
using Stop = std::optional<int>;

// A list file named here that is not there is a typo far more often than a wish for an
// empty list (the window, which binds files for later, does load it as one); one that
// cannot be read is the same mistake.
Stop checkNamedFiles(const CheckOptions& o, std::ostream& err)
{
    std::error_code ec;
    if (!o.dir.empty() && !std::filesystem::is_directory(fsPath(o.dir), ec)) {
        err << "quorvantelix-check: --dir " << o.dir << ": no such directory\n";
        return 2;
    }
    for (const std::string& path : o.listFiles) {
        if (path == kStdinListName)
            continue;
        std::string why;
        if (platform::OpenRegularFile(path, &why))
            continue;
        if (!platform::PathExists(path))
            err << "quorvantelix-check: " << path << ": no such file\n";
        else
            err << "quorvantelix-check: " << path << ": cannot be read: " << why << "\n";
        return 2;
    }
    if (!platform::InitSockets()) {
        err << "quorvantelix-check: the network cannot be used\n";
        return 1;
    }
    return {};
}

// DIR is the start-up directory, as the window's is the directory it starts in: the
// relative paths of its settings file, and the files a save writes, lie there. The list
// files of the command line were named from here, so they are made absolute first.
Stop enterStartupDirectory(const CheckOptions& o, StartupDirectory& startup,
                           std::vector<std::string>& listFiles, std::ostream& err)
{
    listFiles = o.listFiles;
    if (o.dir.empty())
        return {};
    std::error_code ec;
    for (std::string& path : listFiles)
        if (path != kStdinListName)
            path = pathText(std::filesystem::absolute(fsPath(path), ec));
    if (!startup.Enter(o.dir)) {
        err << "quorvantelix-check: --dir " << o.dir << ": " << startup.Error() << "\n";
        return 2;
    }
    return {};
}

// The settings file's values that an option replaces are not worth a warning.
void reportSettings(const CheckOptions& o, const CQuorvantelixDoc& doc, Diagnostics& say)
{
    ReportSettingsCorrections(say, doc.SettingsPath(), SettingsCorrectedOnLoad(),
                              {.repeat = o.repeat.has_value(),
                               .timeout = o.timeout.has_value(),
                               .ngPercent = o.ngPercent.has_value(),
                               .slowSec = o.slowSec.has_value(),
                               .port = o.port.has_value(),
                               .serverMode = o.serve || o.serverUrl.has_value(),
                               .threads = o.threads.has_value()});
    for (const RefusedSettingText& refused : SettingsTextsRefusedOnLoad()) {
        const bool replaced = std::string(refused.name) == "server URL" ? o.serverUrl.has_value()
                                                                        : o.hostAddr.has_value();
        if (!replaced)
            say.Say(Said::Warning, doc.SettingsPath() + ": the " + refused.name + " \"" +
                                       VisibleText(refused.found) +
                                       "\" cannot be part of a request line (a space, a control "
                                       "byte, or more than " +
                                       std::to_string(kUrlPartMax) + " bytes); none is used");
    }
}

// The lists of the command line take the places of the settings file's, in their order.
Stop loadNamedLists(const std::vector<std::string>& listFiles, std::FILE* in, ProxyLists& lists,
                    RunReport& report, BigRunLists& big, std::ostream& err)
{
    if (listFiles.empty())
        return {};
    for (int i = 0; i < NUM_LISTS; ++i) {
        CProxyList& list = lists[i];
        list.Clear();
        if (i >= static_cast<int>(listFiles.size()))
            continue;
        const std::string& path = listFiles[static_cast<size_t>(i)];
        if (path == kStdinListName) {
            report.stdinList = i;
            // Ctrl+C while the list is read interrupts the read; that is no read error.
            // Standard input is kept whole, for a run that holds the list whole.
            std::FILE* const from = KeepStdin(in, big);
            const bool read = list.ReadLines(from) && big.stdinKept;
            if (!read && !g_interrupted.load()) {
                err << "quorvantelix-check: standard input cannot be read\n";
                return 2;
            }
            continue;
        }
        list.LoadFile(path);
        if (list.m_load.unreadable) {
            err << "quorvantelix-check: " << path << ": cannot be read: " << list.m_load.problem
                << "\n";
            return 2;
        }
        list.m_bSleipnir = HasSleipnirHeader(path);
    }
    return {};
}

// The options take the place of the settings file's values for this run; new thresholds
// judge the figures at once, as after the settings dialog.
void applyOptions(const CheckOptions& o, CQuorvantelixDoc& doc)
{
    SettingsRecord& s = doc.SettingsToEdit();
    if (o.repeat)
        s.nRepeat = *o.repeat;
    if (o.timeout)
        s.dTimeout = *o.timeout;
    if (o.threads)
        s.nMaxThreads = std::min(*o.threads, kMaxThreadsRange.high);
    if (o.ngPercent)
        s.dNgPercent = *o.ngPercent;
    if (o.slowSec)
        s.dSlowSec = *o.slowSec;
    if (o.port)
        s.nPort = *o.port;
    if (o.hostAddr)
        s.strHostAddr = *o.hostAddr;
    if (o.serve)
        s.nServerMode = 1;
    if (o.serverUrl) {
        s.nServerMode = 0;
        s.strServerURL = *o.serverUrl;
    }
    TlsRunOptions tls;
    tls.probes = o.tls;
    if (s.UsesBuiltInServer() && (o.tls || o.tlsPort))
        tls.serverPort = o.tlsPort.value_or(s.nPort + 1);
    // The identity made at the first start stays: a certificate a run has seen is kept.
    tls.serverIdentity = TlsRun().serverIdentity;
    SetTlsRun(std::move(tls));
    doc.UpdateAllVerdicts();
}

// Each target fetched once straight from this machine, as the user asked: what the site
// gives without a proxy, for comparison. The run goes on whatever it gave.
void targetPreflight(const CheckOptions& o, const SettingsRecord& s, std::ostream& err)
{
    for (const TargetSpec& spec : o.targets) {
        const TargetResult r = FetchTargetDirectly(spec, s);
        err << "quorvantelix-check: target " << spec.url
            << " directly from this machine: " << TargetWord(r.verdict) << " (" << r.detail
            << ")\n";
    }
}

// What a probing run needs before it can start, as usage errors.
Stop checkRunUsage(const CheckOptions& o, const SettingsRecord& s, ProxyProtocol protocol,
                   std::ostream& err)
{
    if ((o.anonymity || o.exit) && !s.UsesBuiltInServer()) {
        err << "quorvantelix-check: " << (o.anonymity ? "--anonymity" : "--exit")
            << " needs the built-in server (--serve)\n";
        return 2;
    }
    if (s.UsesBuiltInServer() && s.strHostAddr.empty()) {
        err << "quorvantelix-check: the built-in server needs this machine's address as "
               "the proxies reach it (--host-addr)\n";
        return 2;
    }
    if (!s.UsesBuiltInServer() && s.strServerURL.empty()) {
        err << "quorvantelix-check: no test file address: give --serve with --host-addr, "
               "or --server-url\n";
        return 2;
    }
    TunnelTarget target;
    if ((protocol != ProxyProtocol::Http || o.tls || o.detectProtocol) &&
        !SplitProbeUrl(TestUrl(s), target)) {
        err << "quorvantelix-check: the test URL " << TestUrl(s)
            << " names no host and port that a tunnel could lead to\n";
        return 2;
    }
    return {};
}

// The window's words guess at connections of an earlier run; the system's own tell when
// another program holds the port.
Stop startServer(CQuorvantelixDoc& doc, Diagnostics& say, std::ostream& err)
{
    ServerStartFailure failure;
    if (!doc.Settings().UsesBuiltInServer() || doc.StartServer(&failure))
        return {};
    if (failure.why == ServerStartFailure::Why::Tls) {
        err << "quorvantelix-check: the built-in server could not start: " << failure.reason
            << "\n";
        return 1;
    }
    if (const std::string text = ServerStartFailureText(failure); !text.empty())
        say.Relay(Said::Error, text);
    err << "quorvantelix-check: the built-in server could not start on port "
        << doc.Settings().nPort << (failure.reason.empty() ? "" : ": " + failure.reason) << "\n";
    return 1;
}

// With a wrong address every proxy would be NG, and nobody could tell that from dead
// proxies: see first that this machine gets the test file where the proxies will ask.
Stop preflight(const CheckOptions& o, const SettingsRecord& s, std::ostream& err)
{
    if (o.noPreflight)
        return {};
    const std::string url = TestUrl(s);
    const PreflightResult pre = FetchTestFileWhileServing(
        url, UsableTimeout(s.dTimeout), s.UsesBuiltInServer(), [] { return g_interrupted.load(); });
    if (pre.ok || g_interrupted.load())
        return {};
    err << "quorvantelix-check: the test file " << url
        << " cannot be fetched from this machine: " << VisibleText(pre.problem) << "\n"
        << "quorvantelix-check: nothing was probed; check "
        << (s.UsesBuiltInServer() ? "--host-addr and --port" : "--server-url")
        << " (--no-preflight probes all the same)\n";
    return 2;
}

// Probes every entry of the lists; returns the seconds the probing took.
double probeLists(CQuorvantelixDoc& doc, Diagnostics& say, bool interactive)
{
    const Stopwatch clock;
    ProgressView progress(say, doc.Lists(), interactive, g_interrupted);
    doc.AddView(&progress);
    progress.Run(doc);
    doc.RemoveView(&progress);
    const double seconds = clock.Seconds();
    say.Say(Said::Notice, RunSummary(doc.Lists(), doc.Settings().nRepeat, seconds));
    return seconds;
}

// Which lists a run holds: beyond the window's limits every list whole, in records of the
// checker's own; within them the window's lists, and a save that would lose addresses or
// empty a file is refused.
Stop holdLists(const CheckOptions& o, const ProxyLists& lists, bool bigRun,
               const std::string& bigReason, BigRunLists& big, const RunReport& report,
               Diagnostics& say, std::ostream& err)
{
    if (const std::string usage = bigRun ? BigRunUsageError(o) : WindowRunUsageError(o);
        !usage.empty()) {
        err << "quorvantelix-check: " << usage << "\n";
        return 2;
    }
    if (bigRun) {
        if (!o.quiet)
            err << bigReason;
        LoadBigRunLists(big, lists, report.stdinList, err, o.quiet);
        if (o.save && !MaySaveCutLists(err, lists, o.allowTruncate, true))
            return 2;
        return {};
    }
    ReportListLoads(say, lists, report.stdinList);
    if (o.save && !MaySaveCutLists(err, lists, o.allowTruncate))
        return 2;
    return {};
}

// Usage, the built-in server, the look at the test file, the probes: the server runs only
// for the check. `big` holds the lists of a run beyond the window's limits, else nothing.
Stop check(const CheckOptions& o, CQuorvantelixDoc& doc, ProxyProtocol protocol, Diagnostics& say,
           bool interactive, RunReport& report, BigRunLists* big, std::ostream& out,
           std::ostream& err)
{
    const SettingsRecord& settings = doc.Settings();
    if (Stop stop = checkRunUsage(o, settings, protocol, err))
        return stop;
    RunOptions run;
    run.protocol = protocol;
    run.detectProtocol = o.detectProtocol;
    run.defaultLogin = o.proxyAuth.value_or(ProxyLogin{});
    if (Stop stop = startServer(doc, say, err))
        return stop;
    if (Stop stop = preflight(o, settings, err)) {
        doc.StopServer();
        return stop;
    }
    run.targets = o.targets;
    if (o.targetPreflight)
        targetPreflight(o, settings, err);
    run.anonymity = {o.anonymity || o.exit,
                     o.anonymity ? OwnAddresses(settings.strHostAddr) : std::vector<std::string>(),
                     o.exitTries, o.anonymity};
    doc.SetRunOptions(run);
    if (big && !g_interrupted.load())
        report.wallTime = RunBigProbes(*big, settings, run, o, out, err, interactive);
    else if (!g_interrupted.load())
        report.wallTime = probeLists(doc, say, interactive);
    doc.StopServer();
    return {};
}

// The edits the options ask for, in the window's order of commands.
void editLists(const CheckOptions& o, CQuorvantelixDoc& doc)
{
    if (o.deleteNg)
        doc.DeleteNG();
    if (o.deleteSlow)
        doc.DeleteSlow();
    if (o.sort)
        doc.SortBySpeed();
    if (o.sleipnir) {
        for (CProxyList& list : doc.ListsToEdit())
            list.m_bSleipnir = *o.sleipnir;
    }
}

// Returns the exit status of the saves: 1 when one failed.
int save(const CheckOptions& o, CQuorvantelixDoc& doc, Diagnostics& say, std::ostream& err)
{
    int rc = 0;
    if (o.save) {
        bool found = false;
        for (CProxyList& list : doc.ListsToEdit()) {
            for (int i = 0; i < list.m_nCount; ++i)
                found = found || list.m_detection[i].found != ProxyScheme::None;
            if (o.saveDetected)
                list.AdoptDetectedSchemes();
        }
        if (found && !o.saveDetected)
            say.Say(Said::Notice, kDetectedNotSaved);
        std::vector<platform::FileFailure> failures;
        if (!doc.SaveLists(&failures))
            rc = 1;
        // In the window's words, as the window would show them.
        for (const platform::FileFailure& failure : failures)
            say.Relay(Said::Error, FileFailureText(failure));
        ReportListBackups(err, doc.Lists());
    }
    if (o.saveSettings && !SaveSettingsSaying(doc, say))
        rc = 1;
    return rc;
}

} // namespace

void InterruptCheckCommand()
{
    g_interrupted.store(true);
    RequestCheckStop();
}

int RunCheckCommand(const CheckOptions& o, std::FILE* in, std::ostream& out, std::ostream& err,
                    bool interactive)
{
    if (o.help || o.version) {
        out << (o.help ? CheckHelpText(o.program) : CheckVersionText());
        return FinishOutput(out, err, 0);
    }
    if (Stop stop = checkNamedFiles(o, err))
        return *stop;
    StartupDirectory startup;
    std::vector<std::string> listFiles;
    if (Stop stop = enterStartupDirectory(o, startup, listFiles, err))
        return *stop;

    Diagnostics say(err, o.quiet);
    // The built-in server is driven by this system's own notices (a poll loop, or the
    // messages of a window of this thread on Windows), which the run's loops pass on.
    // Nothing here is shown in a box: what failed comes back as a value and is said below.
    CQuorvantelixDoc doc(DocumentStartup{{}, false, false, false});
    ReportSettingsLoad(say, doc.SettingsPath(), doc.SettingsLoadResult());
    reportSettings(o, doc, say);

    RunReport report;
    // The databases are opened before anything is probed: a run whose places cannot be told
    // is no run the user asked for.
    std::string geoipError;
    if (!report.places.Open(o.geoip, geoipError)) {
        err << "quorvantelix-check: " << geoipError << "\n";
        return 2;
    }
    BigRunLists big;
    if (Stop stop = loadNamedLists(listFiles, in, doc.ListsToEdit(), report, big, err))
        return *stop;
    const ProxyProtocol protocol = runProtocol(o);
    const std::string bigReason = BigRunReason(o, doc.Lists());
    const bool bigRun = !bigReason.empty();
    if (Stop stop = holdLists(o, doc.Lists(), bigRun, bigReason, big, report, say, err))
        return *stop;
    applyOptions(o, doc);
    report.repeat = big.repeat = doc.Settings().nRepeat;

    if (!o.noCheck) {
        if (Stop stop = check(o, doc, protocol, say, interactive, report, bigRun ? &big : nullptr,
                              out, err))
            return *stop;
    }
    if (bigRun)
        return FinishBigRun(big, o, doc, report.wallTime, g_interrupted.load(), out, err);
    if (g_interrupted.load()) {
        PrintResults(o, doc.Lists(), report, out);
        err << "quorvantelix-check: interrupted; nothing was saved\n";
        return FinishOutput(out, err, 130);
    }
    editLists(o, doc);
    const int rc = save(o, doc, say, err);
    PrintResults(o, doc.Lists(), report, out);
    return FinishOutput(out, err, rc);
}
