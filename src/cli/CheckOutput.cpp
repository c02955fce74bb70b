/*
 * Turns the figures of a finished run into text on an output stream: list lines for a pipe, one
 * JSON document, or a table with optional columns. PrintResults picks one of the three forms, and
 * each walks the lists in order, takes one copy of an entry's figures and derives its texts from
 * that copy. Completeness, TLS outcome and place are worked out by shared helpers, so that the
 * forms agree about an entry. Nothing here changes the lists or the report. FinishOutput belongs
 * after the last write, because it turns a failed stream into the exit status.
 */
#include "cli/CheckOutput.h"

#include "check/Anonymity.h"
#include "check/LogLines.h"
#include "check/ProtocolDetection.h"
#include "check/TlsProbe.h"
#include "cli/JsonText.h"
#include "settings/Settings.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// A value without a case of its own reads as UNCHECKED, so the result is never null and can go
// straight into a format string.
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

// An entry that was given up counts as complete whatever its number of tries: with a repeat of 5,
// two tries and bGivenUp set are final, two tries alone are not.
bool EntryComplete(const EntryFigures& f, int repeat) { return f.nTry >= repeat || f.bGivenUp; }

// Not the plain opposite of EntryComplete: an entry with no tries and an empty log was never
// started and is neither. With a repeat of 5, two tries give true, no tries but some log text also
// give true, and five tries give false.
bool EntryIncomplete(const EntryFigures& f, int repeat)
{
    return (f.nTry > 0 || !f.strLog.empty()) && !EntryComplete(f, repeat);
}

// Works on bytes, not characters. An escape byte 0x1b comes out as the four characters \x1b, and
// tabs and line breaks are escaped too, so a caller that wants separate lines must split the text
// first.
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
        // Zero stands in for the byte after the last one. It lies outside 0x80 to 0x9f, so a 0xc2
        // at the very end is copied as it is and nothing is read past the text.
        const unsigned char next =
            i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (c < 0x20 || c == 0x7f) {
            hex(c);
        } else if (c == 0xc2 && next >= 0x80 && next <= 0x9f) {
            // U+0080..U+009F: some terminals take U+009B as the start of a command.
            hex(c);
            // Both bytes of the pair are written, 0xc2 0x9b as \xc2\x9b, and the index then skips
            // the second, which would otherwise be handled again in the next round.
            hex(next);
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Both arrays follow kDetectionOrder rather than the order in which answers came, so equal
// detections give equal JSON.
nlohmann::json DetectionJson(const SchemeDetection& detection)
{
    using jsontext::Value;
    Value tried = Value::array(), answered = Value::array();
    for (const ProxyProtocol protocol : kDetectionOrder) {
        const ProxyScheme scheme = SchemeOf(protocol);
        if (detection.Tried(scheme))
            tried.push_back(ProtocolName(protocol));
        if (detection.Answered(scheme))
            answered.push_back(ProtocolName(protocol));
    }
    Value out = Value::object();
    out["tried"] = std::move(tried);
    out["answered"] = std::move(answered);
    out["delivered"] = detection.found == ProxyScheme::None
                           ? Value(nullptr)
                           : Value(DetectedProtocolName(detection.found));
    return out;
}

// The two keys are decided separately: an outcome can be present while tls_handshake is null,
// because the mean exists only when at least one handshake was counted.
void PutTlsJson(jsontext::Value& entry, std::string_view log)
{
    const TlsSummary tls = SummarizeTls(log);
    entry["tls"] =
        tls.outcome ? jsontext::Value(TlsOutcomeWord(*tls.outcome)) : jsontext::Value(nullptr);
    entry["tls_handshake"] =
        tls.handshakes > 0 ? jsontext::Number(tls.meanHandshakeSec) : jsontext::Value(nullptr);
}

std::string TlsColumnText(std::string_view log)
{
    const TlsSummary tls = SummarizeTls(log);
    return tls.outcome ? TlsOutcomeWord(*tls.outcome) : "-";
}

bool EntryIntercepted(std::string_view log)
{
    return SummarizeTls(log).outcome == TlsOutcome::Intercepted;
}

namespace {

// The entry's form as it is shown and printed: with the scheme a detection found.
EntryForm formOf(const CProxyList& l, int i, const EntryFigures& f)
{
    return DetectedForm(l.m_form[i], f.detection);
}

std::string average(const EntryFigures& f)
{
    // Without a success there is nothing to divide by. Otherwise the mean covers successes only:
    // 4.5 seconds over 3 successes prints as 1.500, however many tries failed.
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

// The exit as the table shows it: the first address the server saw, with a + when the
// proxy came out from more than one.
std::string exitText(const EntryFigures& f)
{
    if (f.exits.empty())
        return "-";
    return f.exits.front() + (f.exits.size() > 1 ? "+" : "");
}

// The network of a place as the table shows it: "AS64500 Example Net", or "-".
std::string networkText(const geoip::ExitPlace& p)
{
    if (!p.asn)
        return "-";
    return "AS" + std::to_string(*p.asn) + (p.organization.empty() ? "" : " " + p.organization);
}

// The targets' words in their order ("pass,blocked"), or "-" when none was fetched. A site
// whose certificate did not pass is "intercepted" here: failed, and the reason to look.
std::string targetsText(const EntryFigures& f)
{
    // An empty text doubles as the mark of the first target, which gets no comma before it, and of
    // an entry without results, which becomes "-".
    std::string text;
    for (const TargetResult& r : f.targets)
        text +=
            (text.empty() ? "" : ",") +
            std::string(r.tls == TargetTls::Intercepted ? "intercepted" : TargetWord(r.verdict));
    return text.empty() ? "-" : text;
}

// Whether the entry passed every target of the run.
bool passedEveryTarget(const EntryFigures& f, const CheckOptions& o)
{
    // The sizes are compared first because all_of is true for an empty range: an entry with fewer
    // results than the run has targets would otherwise pass on those it lacks.
    return f.targets.size() == o.targets.size() &&
           std::all_of(f.targets.begin(), f.targets.end(),
                       [](const TargetResult& r) { return r.verdict == TargetVerdict::Pass; });
}

geoip::ExitPlace placeOf(const EntryFigures& f, const RunReport& report)
{
    // Only the first exit is looked up, so a proxy with several exits is placed by that one. No
    // exit gives an empty place, which shows as "-" in the table and null in the JSON, and fails a
    // country filter.
    return f.exits.empty() ? geoip::ExitPlace() : report.places.Find(f.exits.front());
}

// The columns after AVERAGE that the options ask for, each padded to its width unless it is
// the last text of the line.
void printTrailing(std::ostream& out, const std::vector<std::pair<std::string, int>>& columns)
{
    for (std::size_t c = 0; c < columns.size(); ++c) {
        std::string text = columns[c].first;
        // A width is a minimum: longer text is kept whole and pushes the rest of the line along,
        // and a width of 0 never pads. With width 9, "-" gets eight spaces, but only if another
        // column follows.
        if (c + 1 < columns.size() && text.size() < static_cast<std::size_t>(columns[c].second))
            text.resize(static_cast<std::size_t>(columns[c].second), ' ');
        out << " " << text;
    }
}

void printTable(std::ostream& out, const CheckOptions& o, const ProxyLists& lists,
                const RunReport& report)
{
    const bool withGeoip = !report.places.Empty();
    char line[512];
    // The widths here must match those of the row format below, or the headings no longer stand
    // over their columns.
    std::snprintf(line, sizeof line, "%-4s %-4s %-30s %-9s %5s %5s %8s", "LIST", "POS", "PROXY",
                  "STATUS", "TRIES", "OK", "AVERAGE");
    out << line;
    // Headings and row columns are built separately, so a column needs the same condition,
    // position and width in both places.
    std::vector<std::pair<std::string, int>> heads;
    if (o.tls)
        heads.emplace_back("TLS", 11);
    if (o.anonymity)
        heads.emplace_back("ANONYMITY", 9);
    if (o.exit)
        heads.emplace_back("EXIT", 16);
    if (withGeoip) {
        heads.emplace_back("COUNTRY", 7);
        heads.emplace_back("NETWORK", 0);
    }
    if (!o.targets.empty())
        heads.emplace_back("TARGETS", 0);
    printTrailing(out, heads);
    out << "\n";
    for (int list = 0; list < NUM_LISTS; ++list) {
        const CProxyList& l = lists[list];
        for (int i = 0; i < l.m_nCount; ++i) {
            // One copy serves the whole row. The log lines further down are views into its strLog,
            // so it has to outlive their loop.
            const EntryFigures f = l.Figures(i);
            std::snprintf(line, sizeof line, "%-4d %-4d %-30s %-9s %5d %5d %8s", list, i,
                          EntryShown(l.m_strHost[i], l.m_nPort[i], formOf(l, i, f), true).c_str(),
                          StatusWord(f.nStatus), f.nTry, f.nSuccess, average(f).c_str());
            out << line;
            std::vector<std::pair<std::string, int>> columns;
            if (o.tls)
                columns.emplace_back(TlsColumnText(f.strLog), 11);
            if (o.anonymity)
                columns.emplace_back(anonymityText(f), 9);
            if (o.exit)
                columns.emplace_back(exitText(f), 16);
            if (withGeoip) {
                const geoip::ExitPlace place = placeOf(f, report);
                columns.emplace_back(place.country.empty() ? "-" : place.country, 7);
                columns.emplace_back(networkText(place), 0);
            }
            if (!o.targets.empty())
                columns.emplace_back(targetsText(f), 0);
            // Added last and without a heading, so it shifts no other column. It does make the
            // column before it no longer the last, which is then padded.
            if (EntryIncomplete(f, report.repeat))
                columns.emplace_back("incomplete", 0);
            printTrailing(out, columns);
            out << "\n";
            if (o.log && !f.strLog.empty()) {
                // The log's lines, indented under the entry.
                for (const std::string_view logLine : SplitLines(f.strLog)) {
                    if (!logLine.empty())
                        out << "        " << VisibleText(logLine) << "\n";
                }
            }
        }
    }
}

void printJson(std::ostream& out, const CheckOptions& o, const ProxyLists& proxyLists,
               const RunReport& report)
{
    using jsontext::Number;
    using jsontext::Value;
    // Indexed by status value, hence the size of the highest one used plus one.
    int counts[STATUS_SLOW + 1] = {};
    int unfinished = 0, intercepted = 0;
    Value lists = Value::array();
    for (int n = 0; n < NUM_LISTS; ++n) {
        const CProxyList& l = proxyLists[n];
        Value entries = Value::array();
        for (int i = 0; i < l.m_nCount; ++i) {
            const EntryFigures f = l.Figures(i);
            Value e = Value::object();
            e["host"] = l.m_strHost[i];
            e["port"] = l.m_nPort[i];
            // The proxy as the table shows it, for a line with more than an address: the
            // password is never written out here.
            const EntryForm form = formOf(l, i, f);
            if (!form.IsPlain())
                e["proxy"] = EntryShown(l.m_strHost[i], l.m_nPort[i], form, true);
            if (form.scheme != ProxyScheme::None)
                e["scheme"] = SchemeName(form.scheme);
            if (form.HasUser())
                e["user"] = form.user;
            // The key is there whenever detection was asked for, with null for an entry on which
            // no protocol was tried.
            if (o.detectProtocol)
                e["detection"] =
                    f.detection.tried != 0 ? DetectionJson(f.detection) : Value(nullptr);
            e["status"] = StatusWord(f.nStatus);
            e["tries"] = f.nTry;
            e["successes"] = f.nSuccess;
            e["total_time"] = Number(f.dTotalTime);
            e["average"] = f.nSuccess > 0 ? Number(f.dTotalTime / f.nSuccess) : Value(nullptr);
            e["complete"] = EntryComplete(f, report.repeat);
            if (o.tls) {
                PutTlsJson(e, f.strLog);
                // The bool adds 0 or 1.
                intercepted += EntryIntercepted(f.strLog);
            }
            if (o.anonymity)
                e["anonymity"] = f.nAnonymity == ANONYMITY_NONE
                                     ? Value(nullptr)
                                     : Value(AnonymityWord(f.nAnonymity));
            if (o.exit) {
                e["exit"] = f.exits.empty() ? Value(nullptr) : Value(f.exits.front());
                Value exits = Value::array();
                for (const std::string& exit : f.exits)
                    exits.push_back(exit);
                e["exits"] = std::move(exits);
            }
            if (!o.targets.empty()) {
                Value targets = Value::array();
                // Results are paired with the run's targets by index, and the loop stops at the
                // shorter of the two, so an entry with fewer results lists fewer targets.
                for (std::size_t t = 0; t < f.targets.size() && t < o.targets.size(); ++t) {
                    Value target = Value::object();
                    target["url"] = o.targets[t].url;
                    target["result"] = TargetWord(f.targets[t].verdict);
                    target["detail"] = f.targets[t].detail;
                    // The word can be a null pointer, which must not be turned into a string; it
                    // becomes a JSON null.
                    const char* tls = TargetTlsWord(f.targets[t].tls);
                    target["tls"] = tls ? Value(tls) : Value(nullptr);
                    targets.push_back(std::move(target));
                }
                e["targets"] = std::move(targets);
            }
            if (!report.places.Empty()) {
                const geoip::ExitPlace place = placeOf(f, report);
                e["country"] = place.country.empty() ? Value(nullptr) : Value(place.country);
                e["asn"] = place.asn ? Value(*place.asn) : Value(nullptr);
                e["organization"] =
                    place.organization.empty() ? Value(nullptr) : Value(place.organization);
            }
            e["log"] = f.strLog;
            entries.push_back(std::move(e));
            // The range check keeps the index inside the array. An entry still at CHECKING is
            // therefore summed up as unchecked, although its own status says CHECKING.
            ++counts[f.nStatus >= STATUS_OK && f.nStatus <= STATUS_SLOW ? f.nStatus
                                                                        : STATUS_UNCHECKED];
            // Counted on top of the status counts, which already hold each entry once; adding
            // "incomplete" to them would count such entries twice.
            unfinished += EntryIncomplete(f, report.repeat);
        }
        Value list = Value::object();
        // The default stdinList of -1 equals no list index, so without standard input each list
        // shows its own file.
        list["file"] = n == report.stdinList ? std::string(kStdinListName) : l.m_strListFile;
        list["sleipnir"] = l.m_bSleipnir;
        list["entries"] = std::move(entries);
        lists.push_back(std::move(list));
    }
    Value summary = Value::object();
    summary["ok"] = counts[STATUS_OK];
    summary["ng"] = counts[STATUS_NG];
    summary["slow"] = counts[STATUS_SLOW];
    summary["unchecked"] = counts[STATUS_UNCHECKED];
    summary["incomplete"] = unfinished;
    if (o.tls)
        summary["intercepted"] = intercepted;
    // Rounds to milliseconds: 12.34567 becomes 12345.67, then 12346, then 12.346.
    summary["wall_time"] = Number(std::round(report.wallTime * 1000.0) / 1000.0);
    Value root = Value::object();
    root["lists"] = std::move(lists);
    root["summary"] = std::move(summary);
    out << jsontext::Indented(root);
}

// The proxies of one verdict as list lines, credentials included, for the next command of
// a pipe: the output is a list again.
void printProxies(std::ostream& out, PrintWhich which, const CheckOptions& o,
                  const ProxyLists& lists, const RunReport& report)
{
    for (int n = 0; n < NUM_LISTS; ++n) {
        const CProxyList& l = lists[n];
        for (int i = 0; i < l.m_nCount; ++i) {
            const EntryFigures f = l.Figures(i);
            // All takes entries in any state, while the other choices want a complete one. With a
            // repeat of 5, an entry at OK after three tries and not given up is printed for All
            // but not for Ok.
            const bool match =
                which == PrintWhich::All ||
                (EntryComplete(f, report.repeat) &&
                 ((which == PrintWhich::Ok && f.nStatus == STATUS_OK) ||
                  (which == PrintWhich::Ng && f.nStatus == STATUS_NG) ||
                  (which == PrintWhich::Slow && f.nStatus == STATUS_SLOW) ||
                  (which == PrintWhich::Transparent && f.nAnonymity == ANONYMITY_TRANSPARENT) ||
                  (which == PrintWhich::Anonymous && f.nAnonymity == ANONYMITY_ANONYMOUS) ||
                  (which == PrintWhich::Elite && f.nAnonymity == ANONYMITY_ELITE) ||
                  (which == PrintWhich::Unknown && f.nAnonymity == ANONYMITY_UNKNOWN) ||
                  (which == PrintWhich::Intercepted && EntryIntercepted(f.strLog))));
            // The target and country filters only narrow a match, and they apply to All as well.
            if (match && o.targetPass && !passedEveryTarget(f, o))
                continue;
            if (match && !o.countries.empty()) {
                // Only proxies whose exit is known to be in one of the countries asked for.
                const std::string country = placeOf(f, report).country;
                if (country.empty() ||
                    std::find(o.countries.begin(), o.countries.end(), country) == o.countries.end())
                    continue;
            }
            // EntryLine gives the line in list form, with the scheme a detection found, unlike the
            // EntryShown text of the table and the JSON.
            if (match)
                out << EntryLine(l.m_strHost[i], l.m_nPort[i], formOf(l, i, f)) << "\n";
        }
    }
}

} // namespace

void PrintResults(const CheckOptions& o, const ProxyLists& lists, const RunReport& report,
                  std::ostream& out)
{
    // The order sets the precedence: a print choice wins over JSON, and the table is what remains.
    if (o.print != PrintWhich::None)
        printProxies(out, o.print, o, lists, report);
    else if (o.json)
        printJson(out, o, lists, report);
    else
        printTable(out, o, lists, report);
}

int FinishOutput(std::ostream& out, std::ostream& err, int rc)
{
    // Cleared so that a value left by some earlier call is not reported as the reason. If the
    // stream had already failed before the flush, errno may stay 0 and the message then names no
    // reason.
    errno = 0;
    // Buffered bytes meet a full disk or closed pipe only when they are written out, so the state
    // is tested after this.
    out.flush();
    if (out.good())
        return rc;
    // Saved before writing to err, which may itself change errno.
    const int error = errno;
    err << "quorvantelix-check: standard output could not be written"
        << (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) << "\n";
    // A failure status from the run is kept: 0 becomes 1, but 3 stays 3.
    return rc == 0 ? 1 : rc;
}
