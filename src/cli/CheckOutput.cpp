#include "cli/CheckOutput.h"

#include "check/Anonymity.h"
#include "check/LogLines.h"
#include "cli/JsonText.h"
#include "settings/Settings.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

const char* StatusWord(int status)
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

bool EntryComplete(const EntryFigures& f) { return f.nTry >= g_nRepeat || f.bGivenUp; }

bool EntryIncomplete(const EntryFigures& f)
{
    return (f.nTry > 0 || !f.strLog.empty()) && !EntryComplete(f);
}

std::string VisibleText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    const auto hex = [&](unsigned char c) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02x", c);
        out += buf;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const unsigned char next =
            i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (c < 0x20 || c == 0x7f) {
            hex(c);
        } else if (c == 0xc2 && next >= 0x80 && next <= 0x9f) {
            // U+0080..U+009F: some terminals take U+009B as the start of a command.
            hex(c);
            hex(next);
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

namespace {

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
                          l.Shown(i, true).c_str(), StatusWord(f.nStatus), f.nTry, f.nSuccess,
                          average(f).c_str());
            out << line;
            if (withAnonymity) {
                std::snprintf(line, sizeof line, EntryIncomplete(f) ? " %-9s" : " %s",
                              anonymityText(f));
                out << line;
            }
            if (EntryIncomplete(f))
                out << " incomplete";
            out << "\n";
            if (withLog && !f.strLog.empty()) {
                // The log's lines, indented under the entry.
                for (const std::string_view logLine : SplitLines(f.strLog)) {
                    if (!logLine.empty())
                        out << "        " << VisibleText(logLine) << "\n";
                }
            }
        }
    }
}

void printJson(std::ostream& out, const RunReport& report, bool withAnonymity)
{
    using jsontext::Number;
    using jsontext::Value;
    int counts[STATUS_SLOW + 1] = {};
    int unfinished = 0;
    Value lists = Value::array();
    for (int n = 0; n < NUM_LISTS; ++n) {
        const CProxyList& l = g_ProxyList[n];
        Value entries = Value::array();
        for (int i = 0; i < l.m_nCount; ++i) {
            const EntryFigures f = l.Figures(i);
            Value e = Value::object();
            e["host"] = l.m_strHost[i];
            e["port"] = l.m_nPort[i];
            // The proxy as the table shows it: the password is never written out here.
            e["proxy"] = l.Shown(i, true);
            if (l.m_form[i].scheme != ProxyScheme::None)
                e["scheme"] = SchemeName(l.m_form[i].scheme);
            if (l.m_form[i].HasUser())
                e["user"] = l.m_form[i].user;
            e["status"] = StatusWord(f.nStatus);
            e["tries"] = f.nTry;
            e["successes"] = f.nSuccess;
            e["total_time"] = Number(f.dTotalTime);
            e["average"] = f.nSuccess > 0 ? Number(f.dTotalTime / f.nSuccess) : Value(nullptr);
            e["complete"] = EntryComplete(f);
            if (withAnonymity)
                e["anonymity"] = f.nAnonymity == ANONYMITY_NONE
                                     ? Value(nullptr)
                                     : Value(AnonymityWord(f.nAnonymity));
            e["log"] = f.strLog;
            entries.push_back(std::move(e));
            ++counts[f.nStatus >= STATUS_OK && f.nStatus <= STATUS_SLOW ? f.nStatus
                                                                        : STATUS_UNCHECKED];
            unfinished += EntryIncomplete(f);
        }
        Value o = Value::object();
        o["file"] = n == report.stdinList ? std::string(kStdinListName) : l.m_strListFile;
        o["sleipnir"] = l.m_bSleipnir;
        o["entries"] = std::move(entries);
        lists.push_back(std::move(o));
    }
    Value summary = Value::object();
    summary["ok"] = counts[STATUS_OK];
    summary["ng"] = counts[STATUS_NG];
    summary["slow"] = counts[STATUS_SLOW];
    summary["unchecked"] = counts[STATUS_UNCHECKED];
    summary["incomplete"] = unfinished;
    summary["wall_time"] = Number(std::round(report.wallTime * 1000.0) / 1000.0);
    Value root = Value::object();
    root["lists"] = std::move(lists);
    root["summary"] = std::move(summary);
    out << jsontext::Indented(root);
}

// The proxies of one verdict as list lines, credentials included, for the next command of
// a pipe: the output is a list again.
void printProxies(std::ostream& out, PrintWhich which)
{
    for (int n = 0; n < NUM_LISTS; ++n) {
        const CProxyList& l = g_ProxyList[n];
        for (int i = 0; i < l.m_nCount; ++i) {
            const EntryFigures f = l.Figures(i);
            const bool match =
                which == PrintWhich::All ||
                (EntryComplete(f) &&
                 ((which == PrintWhich::Ok && f.nStatus == STATUS_OK) ||
                  (which == PrintWhich::Ng && f.nStatus == STATUS_NG) ||
                  (which == PrintWhich::Slow && f.nStatus == STATUS_SLOW) ||
                  (which == PrintWhich::Transparent && f.nAnonymity == ANONYMITY_TRANSPARENT) ||
                  (which == PrintWhich::Anonymous && f.nAnonymity == ANONYMITY_ANONYMOUS) ||
                  (which == PrintWhich::Elite && f.nAnonymity == ANONYMITY_ELITE) ||
                  (which == PrintWhich::Unknown && f.nAnonymity == ANONYMITY_UNKNOWN)));
            if (match)
                out << l.Line(i) << "\n";
        }
    }
}

} // namespace

void PrintResults(const CheckOptions& o, const RunReport& report, std::ostream& out)
{
    if (o.print != PrintWhich::None)
        printProxies(out, o.print);
    else if (o.json)
        printJson(out, report, o.anonymity);
    else
        printTable(out, o.log, o.anonymity);
}

int FinishOutput(std::ostream& out, std::ostream& err, int rc)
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
