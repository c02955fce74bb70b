#include "cli/CheckCommand.h"

#include "check/CheckRun.h"
#include "cli/ListReport.h"
#include "document/Document.h"
#include "document/QtMessageTarget.h"
#include "platform/Socket.h"
#include "proxylist/ProxyList.h"
#include "settings/Settings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <atomic>
#include <cstdio>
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
        const int status = f.nStatus;
        if (status == STATUS_CHECKING || (f.nTry < g_nRepeat && !f.bGivenUp))
            return;
        m_done[list][i] = true;
        ++m_finished;
        m_ok += status == STATUS_OK;
        m_ng += status == STATUS_NG;
        m_slow += status == STATUS_SLOW;
        if (m_quiet)
            return;
        if (m_interactive) {
            Draw();
        } else {
            const CProxyList& l = g_ProxyList[list];
            m_err << "[" << m_finished << "/" << m_total << "] " << l.m_strHost[i] << ":"
                  << l.m_nPort[i] << " " << statusWord(status) << "\n";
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

void printTable(std::ostream& out, bool withLog)
{
    char line[512];
    std::snprintf(line, sizeof line, "%-4s %-4s %-30s %-9s %5s %5s %8s\n", "LIST", "POS", "PROXY",
                  "STATUS", "TRIES", "OK", "AVERAGE");
    out << line;
    for (int list = 0; list < NUM_LISTS; ++list) {
        const CProxyList& l = g_ProxyList[list];
        for (int i = 0; i < l.m_nCount; ++i) {
            const EntryFigures f = l.Figures(i);
            const std::string proxy = l.m_strHost[i] + ":" + std::to_string(l.m_nPort[i]);
            std::snprintf(line, sizeof line, "%-4d %-4d %-30s %-9s %5d %5d %8s\n", list, i,
                          proxy.c_str(), statusWord(f.nStatus), f.nTry, f.nSuccess,
                          average(f).c_str());
            out << line;
            if (withLog && !f.strLog.empty()) {
                // The log's CR LF line ends, indented under the entry.
                const std::string& text = f.strLog;
                size_t start = 0;
                while (start < text.size()) {
                    size_t end = text.find('\n', start);
                    if (end == std::string::npos)
                        end = text.size();
                    std::string logLine = text.substr(start, end - start);
                    if (!logLine.empty() && logLine.back() == '\r')
                        logLine.pop_back();
                    if (!logLine.empty())
                        out << "        " << logLine << "\n";
                    start = end + 1;
                }
            }
        }
    }
}

void printJson(std::ostream& out)
{
    QJsonArray lists;
    for (const CProxyList& l : g_ProxyList) {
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
            e[QStringLiteral("log")] = qs(f.strLog);
            entries.append(e);
        }
        QJsonObject o;
        o[QStringLiteral("file")] = qs(l.m_strListFile);
        o[QStringLiteral("sleipnir")] = l.m_bSleipnir;
        o[QStringLiteral("entries")] = entries;
        lists.append(o);
    }
    QJsonObject root;
    root[QStringLiteral("lists")] = lists;
    out << QJsonDocument(root).toJson(QJsonDocument::Indented).toStdString();
}

void printResults(const CheckOptions& o, std::ostream& out)
{
    if (o.json)
        printJson(out);
    else
        printTable(out, o.log);
    out.flush();
}

} // namespace

void InterruptCheckCommand()
{
    g_interrupted.store(true);
    RequestCheckStop();
}

int RunCheckCommand(const CheckOptions& o, std::ostream& out, std::ostream& err, bool interactive)
{
    if (o.help) {
        out << kCheckUsage;
        return 0;
    }
    if (!o.dir.empty() && !QDir(qs(o.dir)).exists()) {
        err << "quorvantelix-check: --dir " << o.dir << ": no such directory\n";
        return 2;
    }
    if (!platform::InitSockets()) {
        err << "quorvantelix-check: the network cannot be used\n";
        return 1;
    }

    CQuorvantelixDoc doc(DocumentStartup{o.dir, false, false});

    if (!o.listFiles.empty()) {
        for (int i = 0; i < NUM_LISTS; ++i) {
            CProxyList& list = g_ProxyList[i];
            if (i >= static_cast<int>(o.listFiles.size())) {
                list.Clear();
                continue;
            }
            const std::string& path = o.listFiles[static_cast<size_t>(i)];
            if (!QFileInfo::exists(qs(path)))
                err << "quorvantelix-check: " << path << ": no such file (list " << i
                    << " starts empty)\n";
            list.LoadFile(path);
            list.m_bSleipnir = HasSleipnirHeader(path);
        }
    }

    ReportListLoads(err);
    if (o.save && !MaySaveCutLists(err, o.allowTruncate))
        return 2;

    if (o.repeat)
        g_nRepeat = *o.repeat;
    if (o.timeout)
        g_dTimeout = *o.timeout;
    if (o.threads)
        g_nMaxThreads = *o.threads;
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
        if (g_nServerMode != 0 && !doc.StartServer()) {
            err << "quorvantelix-check: the built-in server could not start on port " << g_nPort
                << "\n";
            return 1;
        }
        ProgressView progress(err, interactive, o.quiet);
        doc.AddView(&progress);
        progress.Run(doc);
        doc.RemoveView(&progress);
        doc.StopServer();
    }

    if (g_interrupted.load()) {
        printResults(o, out);
        err << "quorvantelix-check: interrupted; nothing was saved\n";
        return 130;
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
    printResults(o, out);
    return rc;
}
