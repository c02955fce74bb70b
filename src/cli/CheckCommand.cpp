#include "cli/CheckCommand.h"

#include "cli/BigRun.h"

#include "check/Anonymity.h"
#include "check/CheckRun.h"
#include "check/LogLines.h"
#include "check/NetExchange.h"
#include "check/ProbeRequest.h"
#include "check/Tunnel.h"
#include "cli/ListReport.h"
#include "cli/ListSchemes.h"
#include "cli/OwnAddresses.h"
#include "cli/Preflight.h"
#include "document/Document.h"
#include "document/QtMessageTarget.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/Socket.h"
#include "proxylist/ProxyList.h"
#include "settings/Settings.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>

namespace {

std::atomic<bool> g_interrupted{false};

const char* statusWord(int status)
{
    switch (status) {
    case STATUS_CHECKING:
        return "CHECKING";
    case STATUS_OK:
        return "OK";
    case STATUS_NG:
        return "NG";
    case STATUS_SLOW:
        return "SLOW";
    default:
        return "UNCHECKED";
    }
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Whether the entry had all its probes: Ctrl+C can end a run before.
bool complete(const EntryFigures& f) { return f.nTry >= g_nRepeat || f.bGivenUp; }
// Probed, but not as often as asked: its verdict is not final. A probe that Ctrl+C cut
// short counts no try but leaves its log.
bool incomplete(const EntryFigures& f)
{
    return (f.nTry > 0 || !f.strLog.empty()) && !complete(f);
}

std::string address(const CProxyList& l, int i)
{
    return l.m_strHost[i] + ":" + std::to_string(l.m_nPort[i]);
}

// The message boxes of the code shared with the window, printed as that code words them
// (Japanese, after "Quorvantelix:"). While the settings file is read they are notices (the
// checker goes on with the defaults), which -q silences; later ones report a failed save
// or server start, errors that are always shown.
class CliMessageBoxes : public platform::MessageBoxHandler
{
public:
    explicit CliMessageBoxes(std::ostream& err)
        : m_err(err), m_previous(platform::SetMessageBoxHandler(this))
    {
    }
    ~CliMessageBoxes() override { platform::SetMessageBoxHandler(m_previous); }
    CliMessageBoxes(const CliMessageBoxes&) = delete;
    CliMessageBoxes& operator=(const CliMessageBoxes&) = delete;

    void SetSilent(bool silent) { m_silent = silent; }

    platform::MbResult Show(const std::string& text, platform::MbIcon,
                            platform::MbButtons buttons) override
    {
        if (!m_silent) {
            m_err << "Quorvantelix: " << text << "\n";
            m_err.flush();
        }
        // Nobody can answer here: a question is taken as "cancel", which loses nothing.
        return buttons == platform::MbButtons::Ok ? platform::MbResult::Ok
                                                  : platform::MbResult::Cancel;
    }

private:
    std::ostream& m_err;
    platform::MessageBoxHandler* m_previous;
    bool m_silent = false;
};

// Follows a check run for the progress display: which entries have finished.
class ProgressView : public CView
{
public:
    ProgressView(std::ostream& err, bool interactive, bool quiet)
        : m_err(err), m_interactive(interactive), m_quiet(quiet),
          m_target([this](std::uint32_t msg, std::uintptr_t w, std::intptr_t l) {
              OnMessage(msg, w, l);
          })
    {
        for (int list = 0; list < NUM_LISTS; ++list)
            m_total += g_ProxyList[list].m_nCount;
    }

    void OnUpdate(CView*, long) override {}
    platform::MessageTarget* GetMessageTarget() override { return &m_target; }

    void Run(CQuorvantelixDoc& doc)
    {
        m_clock.start();
        QTimer tick;
        if (m_interactive && !m_quiet) {
            QObject::connect(&tick, &QTimer::timeout, [this] { Draw(); });
            tick.start(250);
        }
        // Ctrl+C ends the probes under way at once, not after their answers or time-outs.
        QTimer interrupt;
        QObject::connect(&interrupt, &QTimer::timeout, [] {
            if (g_interrupted.load())
                ProbeStop().Stop();
        });
        interrupt.start(50);
        doc.BeginCheck(&m_target);
        m_loop.exec();
        doc.EndCheck();
        if (m_interactive && !m_quiet) {
            Draw();
            m_err << "\n";
        }
    }

private:
    void OnMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam)
    {
        if (msg == WM_CHECK_END) {
            m_loop.quit();
            return;
        }
        if (msg != WM_VIEW_UPDATE || wParam >= NUM_LISTS || lParam < 0 || lParam >= MAX_PROXY)
            return;
        const int list = static_cast<int>(wParam), i = static_cast<int>(lParam);
        if (i >= g_ProxyList[list].m_nCount || m_done[list][i])
            return;
        const EntryFigures f = g_ProxyList[list].Figures(i);
        if (f.nStatus == STATUS_CHECKING || !complete(f))
            return;
        m_done[list][i] = true;
        ++m_finished;
        m_ok += f.nStatus == STATUS_OK;
        m_ng += f.nStatus == STATUS_NG;
        m_slow += f.nStatus == STATUS_SLOW;
        if (m_quiet)
            return;
        if (m_interactive) {
            Draw();
        } else {
            m_err << "[" << m_finished << "/" << m_total << "] " << address(g_ProxyList[list], i)
                  << " " << statusWord(f.nStatus) << "\n";
            m_err.flush();
        }
    }

    void Draw()
    {
        char line[160];
        std::snprintf(line, sizeof line, "\r%d/%d done   OK %d   NG %d   SLOW %d   %.1f s ",
                      m_finished, m_total, m_ok, m_ng, m_slow, m_clock.elapsed() / 1000.0);
        m_err << line;
        m_err.flush();
    }

    std::ostream& m_err;
    bool m_interactive, m_quiet;
    QtMessageTarget m_target;
    QEventLoop m_loop;
    QElapsedTimer m_clock;
    bool m_done[NUM_LISTS][MAX_PROXY] = {};
    int m_total = 0, m_finished = 0, m_ok = 0, m_ng = 0, m_slow = 0;
};

std::string average(const EntryFigures& f)
{
    if (f.nSuccess <= 0)
        return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", f.dTotalTime / f.nSuccess);
    return buf;
}

// The anonymity level's word, or "-" for a proxy that was not asked.
const char* anonymityText(const EntryFigures& f)
{
    return f.nAnonymity == ANONYMITY_NONE ? "-" : AnonymityWord(f.nAnonymity);
}

void printTable(std::ostream& out, bool withLog, bool withAnonymity)
{
    char line[512];
    std::snprintf(line, sizeof line, "%-4s %-4s %-30s %-9s %5s %5s %8s", "LIST", "POS", "PROXY",
                  "STATUS", "TRIES", "OK", "AVERAGE");
    out << line << (withAnonymity ? " ANONYMITY" : "") << "\n";
    for (int list = 0; list < NUM_LISTS; ++list) {
        const CProxyList& l = g_ProxyList[list];
        for (int i = 0; i < l.m_nCount; ++i) {
            const EntryFigures f = l.Figures(i);
            std::snprintf(line, sizeof line, "%-4d %-4d %-30s %-9s %5d %5d %8s", list, i,
                          address(l, i).c_str(), statusWord(f.nStatus), f.nTry, f.nSuccess,
                          average(f).c_str());
            out << line;
            if (withAnonymity) {
                std::snprintf(line, sizeof line, incomplete(f) ? " %-9s" : " %s", anonymityText(f));
                out << line;
            }
            if (incomplete(f))
                out << " incomplete";
            out << "\n";
            if (withLog && !f.strLog.empty()) {
                // The log's lines, indented under the entry.
                for (const std::string_view logLine : SplitLines(f.strLog)) {
                    if (!logLine.empty())
                        out << "        " << logLine << "\n";
                }
            }
        }
    }
}

// What the output says about the run besides the lists.
struct RunReport
{
    int stdinList = -1;    // the list read from standard input, if any
    double wallTime = 0.0; // seconds the probing took
};

void printJson(std::ostream& out, const RunReport& report, bool withAnonymity)
{
    int counts[STATUS_SLOW + 1] = {};
    int unfinished = 0;
    QJsonArray lists;
    for (int n = 0; n < NUM_LISTS; ++n) {
        const CProxyList& l = g_ProxyList[n];
        QJsonArray entries;
        for (int i = 0; i < l.m_nCount; ++i) {
            const EntryFigures f = l.Figures(i);
            QJsonObject e;
            e[QStringLiteral("host")] = qs(l.m_strHost[i]);
            e[QStringLiteral("port")] = l.m_nPort[i];
            e[QStringLiteral("status")] = QString::fromLatin1(statusWord(f.nStatus));
            e[QStringLiteral("tries")] = f.nTry;
            e[QStringLiteral("successes")] = f.nSuccess;
            e[QStringLiteral("total_time")] = f.dTotalTime;
            e[QStringLiteral("average")] = f.nSuccess > 0 ? QJsonValue(f.dTotalTime / f.nSuccess)
                                                          : QJsonValue(QJsonValue::Null);
            e[QStringLiteral("complete")] = complete(f);
            if (withAnonymity)
                e[QStringLiteral("anonymity")] =
                    f.nAnonymity == ANONYMITY_NONE
                        ? QJsonValue(QJsonValue::Null)
                        : QJsonValue(QString::fromLatin1(AnonymityWord(f.nAnonymity)));
            e[QStringLiteral("log")] = qs(f.strLog);
            entries.append(e);
            ++counts[f.nStatus >= STATUS_OK && f.nStatus <= STATUS_SLOW ? f.nStatus
                                                                        : STATUS_UNCHECKED];
            unfinished += incomplete(f);
        }
        QJsonObject o;
        o[QStringLiteral("file")] =
            n == report.stdinList ? QStringLiteral("-")
                                  : QFile::decodeName(QByteArray::fromStdString(l.m_strListFile));
        o[QStringLiteral("sleipnir")] = l.m_bSleipnir;
        o[QStringLiteral("entries")] = entries;
        lists.append(o);
    }
    QJsonObject summary;
    summary[QStringLiteral("ok")] = counts[STATUS_OK];
    summary[QStringLiteral("ng")] = counts[STATUS_NG];
    summary[QStringLiteral("slow")] = counts[STATUS_SLOW];
    summary[QStringLiteral("unchecked")] = counts[STATUS_UNCHECKED];
    summary[QStringLiteral("incomplete")] = unfinished;
    summary[QStringLiteral("wall_time")] = std::round(report.wallTime * 1000.0) / 1000.0;
    QJsonObject root;
    root[QStringLiteral("lists")] = lists;
    root[QStringLiteral("summary")] = summary;
    out << QJsonDocument(root).toJson(QJsonDocument::Indented).toStdString();
}

// The proxies of one verdict as host:port lines, for the next command of a pipe.
void printProxies(std::ostream& out, PrintWhich which)
{
    for (int n = 0; n < NUM_LISTS; ++n) {
        const CProxyList& l = g_ProxyList[n];
        for (int i = 0; i < l.m_nCount; ++i) {
            const EntryFigures f = l.Figures(i);
            const bool match =
                which == PrintWhich::All ||
                (complete(f) &&
                 ((which == PrintWhich::Ok && f.nStatus == STATUS_OK) ||
                  (which == PrintWhich::Ng && f.nStatus == STATUS_NG) ||
                  (which == PrintWhich::Slow && f.nStatus == STATUS_SLOW) ||
                  (which == PrintWhich::Transparent && f.nAnonymity == ANONYMITY_TRANSPARENT) ||
                  (which == PrintWhich::Anonymous && f.nAnonymity == ANONYMITY_ANONYMOUS) ||
                  (which == PrintWhich::Elite && f.nAnonymity == ANONYMITY_ELITE) ||
                  (which == PrintWhich::Unknown && f.nAnonymity == ANONYMITY_UNKNOWN)));
            if (match)
                out << address(l, i) << "\n";
        }
    }
}

void printResults(const CheckOptions& o, const RunReport& report, std::ostream& out)
{
    if (o.print != PrintWhich::None)
        printProxies(out, o.print);
    else if (o.json)
        printJson(out, report, o.anonymity);
    else
        printTable(out, o.log, o.anonymity);
}

// Standard output must have taken everything (a full disk or a closed pipe lose it);
// otherwise the exit status says so.
int finishOutput(std::ostream& out, std::ostream& err, int rc)
{
    errno = 0;
    out.flush();
    if (out.good())
        return rc;
    const int error = errno;
    err << "quorvantelix-check: standard output could not be written"
        << (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) << "\n";
    return rc == 0 ? 1 : rc;
}

// The protocol of the run: --protocol, else the one scheme every proxy line of the lists is
// written with. The addresses behind such a scheme join their lists for the run. A list read
// from standard input cannot be read a second time for its schemes: with one, the lines
// are taken as the list reading takes them and only --protocol counts.
ProxyProtocol runProtocol(const CheckOptions& o, bool stdinList, std::ostream& err)
{
    const ProxyProtocol given = o.protocol.value_or(ProxyProtocol::Http);
    if (stdinList)
        return given;
    ListSchemes found;
    for (const CProxyList& list : g_ProxyList) {
        if (!list.m_strListFile.empty())
            ScanSchemes(list.m_strListFile, found);
    }
    const std::optional<ProxyProtocol> uniform = found.Uniform();
    if (uniform) {
        for (CProxyList& list : g_ProxyList) {
            if (!list.m_strListFile.empty())
                InsertSchemeAddresses(list.m_strListFile, list);
        }
        const std::string scheme = *found.schemes.begin();
        if (!o.quiet && !o.protocol) {
            err << "quorvantelix-check: every proxy of the lists is written " << scheme
                << "://host:port: the run's protocol is " << ProtocolName(*uniform) << "\n";
        } else if (!o.quiet && *o.protocol != *uniform) {
            err << "quorvantelix-check: the lists' proxies are written " << scheme
                << "://host:port; --protocol " << ProtocolName(*o.protocol) << " holds\n";
        }
    } else if (found.schemeLines > 0 && !o.quiet) {
        err << "quorvantelix-check: " << found.schemeLines
            << " list lines written scheme://host:port are not read: a scheme sets the protocol "
               "only when every proxy line of the lists carries the same one of http, socks4a, "
               "socks5, socks5h\n";
    }
    return o.protocol ? given : uniform.value_or(ProxyProtocol::Http);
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
        out << (o.help ? CheckHelpText() : CheckVersionText());
        return finishOutput(out, err, 0);
    }
    std::error_code ec;
    if (!o.dir.empty() && !std::filesystem::is_directory(o.dir, ec)) {
        err << "quorvantelix-check: --dir " << o.dir << ": no such directory\n";
        return 2;
    }
    // A list file named here that is not there is a typo far more often than a wish for an
    // empty list (the window, which binds files for later, does load it as one).
    for (const std::string& path : o.listFiles) {
        if (path == kStdinListName || platform::PathExists(path))
            continue;
        err << "quorvantelix-check: " << path << ": no such file\n";
        return 2;
    }
    if (!platform::InitSockets()) {
        err << "quorvantelix-check: the network cannot be used\n";
        return 1;
    }

    CliMessageBoxes messages(err);
    messages.SetSilent(o.quiet);
    CQuorvantelixDoc doc(DocumentStartup{o.dir, false, false});
    messages.SetSilent(false);

    RunReport report;
    BigRunLists big;
    if (!o.listFiles.empty()) {
        for (int i = 0; i < NUM_LISTS; ++i) {
            CProxyList& list = g_ProxyList[i];
            list.Clear();
            if (i >= static_cast<int>(o.listFiles.size()))
                continue;
            const std::string& path = o.listFiles[static_cast<size_t>(i)];
            if (path == kStdinListName) {
                report.stdinList = i;
                // Ctrl+C while the list is read interrupts the read; that is no read error.
                std::FILE* const from = KeepStdin(in, big);
                const bool read = list.ReadLines(from) && big.stdinKept;
                if (!read && !g_interrupted.load()) {
                    err << "quorvantelix-check: standard input cannot be read\n";
                    return 2;
                }
                continue;
            }
            list.LoadFile(path);
            list.m_bSleipnir = HasSleipnirHeader(path);
        }
    }

    const ProxyProtocol protocol = runProtocol(o, report.stdinList >= 0, err);
    // Beyond the window's limits the checker holds every list whole, in records of its own.
    const std::string bigReason = BigRunReason(o);
    const bool bigRun = !bigReason.empty();
    if (const std::string usage = bigRun ? BigRunUsageError(o) : WindowRunUsageError(o);
        !usage.empty()) {
        err << "quorvantelix-check: " << usage << "\n";
        return 2;
    }
    if (bigRun) {
        if (!o.quiet)
            err << bigReason;
        LoadBigRunLists(big, report.stdinList, err, o.quiet);
    } else {
        ReportListLoads(err, o.quiet, report.stdinList);
        if (o.save && !MaySaveCutLists(err, o.allowTruncate))
            return 2;
    }

    if (o.repeat)
        g_nRepeat = *o.repeat;
    if (o.timeout)
        g_dTimeout = *o.timeout;
    if (o.threads)
        g_nMaxThreads = std::min(*o.threads, 10);
    if (o.ngPercent)
        g_dNgPercent = *o.ngPercent;
    if (o.slowSec)
        g_dSlowSec = *o.slowSec;
    if (o.port)
        g_nPort = *o.port;
    if (o.hostAddr)
        g_strHostAddr = *o.hostAddr;
    if (o.serve)
        g_nServerMode = 1;
    if (o.serverUrl) {
        g_nServerMode = 0;
        g_strServerURL = *o.serverUrl;
    }
    // New thresholds judge the figures at once, as after the settings dialog.
    UpdateAllVerdicts();

    if (!o.noCheck) {
        if (o.anonymity && g_nServerMode == 0) {
            err << "quorvantelix-check: --anonymity needs the built-in server (--serve)\n";
            return 2;
        }
        if (g_nServerMode != 0 && g_strHostAddr.empty()) {
            err << "quorvantelix-check: the built-in server needs this machine's address as "
                   "the proxies reach it (--host-addr)\n";
            return 2;
        }
        if (g_nServerMode == 0 && g_strServerURL.empty()) {
            err << "quorvantelix-check: no test file address: give --serve with --host-addr, "
                   "or --server-url\n";
            return 2;
        }
        TunnelTarget target;
        if (protocol != ProxyProtocol::Http && !SplitTestUrl(TestUrl(), target)) {
            err << "quorvantelix-check: the test URL " << TestUrl()
                << " names no host and port that a tunnel could lead to\n";
            return 2;
        }
        SetProxyProtocol(protocol);
        if (g_nServerMode != 0 && !doc.StartServer()) {
            err << "quorvantelix-check: the built-in server could not start on port " << g_nPort
                << "\n";
            return 1;
        }
        // With a wrong address every proxy would be NG, and nobody could tell that from dead
        // proxies: see first that this machine gets the test file where the proxies will ask.
        if (!o.noPreflight) {
            const std::string url = TestUrl();
            const PreflightResult pre = FetchTestFileWhileServing(
                url, UsableTimeout(g_dTimeout), [] { return g_interrupted.load(); });
            if (!pre.ok && !g_interrupted.load()) {
                err << "quorvantelix-check: the test file " << url
                    << " cannot be fetched from this machine: " << pre.problem << "\n"
                    << "quorvantelix-check: nothing was probed; check "
                    << (g_nServerMode != 0 ? "--host-addr and --port" : "--server-url")
                    << " (--no-preflight probes all the same)\n";
                doc.StopServer();
                return 2;
            }
        }
        SetAnonymityCheck(
            {o.anonymity, o.anonymity ? OwnAddresses(g_strHostAddr) : std::vector<std::string>()});
        if (bigRun && !g_interrupted.load()) {
            report.wallTime = RunBigProbes(big, o, out, err, interactive);
        } else if (!g_interrupted.load()) {
            QElapsedTimer clock;
            clock.start();
            ProgressView progress(err, interactive, o.quiet);
            doc.AddView(&progress);
            progress.Run(doc);
            doc.RemoveView(&progress);
            report.wallTime = clock.elapsed() / 1000.0;
        }
        doc.StopServer();
    }

    if (bigRun)
        return FinishBigRun(big, o, doc, report.wallTime, g_interrupted.load(), out, err);
    if (g_interrupted.load()) {
        printResults(o, report, out);
        err << "quorvantelix-check: interrupted; nothing was saved\n";
        return finishOutput(out, err, 130);
    }

    if (o.deleteNg)
        doc.DeleteNG();
    if (o.deleteSlow)
        doc.DeleteSlow();
    if (o.sort) {
        for (CProxyList& list : g_ProxyList)
            list.SortBySpeed();
        doc.m_bChanged = true;
    }
    if (o.sleipnir) {
        for (CProxyList& list : g_ProxyList)
            list.m_bSleipnir = *o.sleipnir;
    }

    int rc = 0;
    if (o.save && !doc.SaveLists())
        rc = 1;
    if (o.saveSettings && !doc.SaveSettings()) {
        err << "quorvantelix-check: " << doc.SettingsPath() << " could not be written\n";
        rc = 1;
    }
    printResults(o, report, out);
    return finishOutput(out, err, rc);
}
