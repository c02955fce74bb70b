/*
 * Turns the records of a big run into its outputs: JSON, one JSON object a line, a table or a
 * proxy list, and the progress on the error stream. While the pool runs, Finished only queues an
 * entry's index under a mutex; the thread that waits for the run calls Flush, which makes the
 * lines and marks the entries it wrote to the output as reported. Done flushes what is left.
 * Afterwards PrintBigRun writes the rest, and its line formats leave out the entries already
 * reported.
 */
#include "cli/BigRunOutput.h"

#include "cli/CheckOutput.h"

#include "check/LogLines.h"
#include "check/TlsProbe.h"
#include "cli/JsonText.h"
#include "settings/Settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>

namespace {

// An entry that was not probed and has no log is unchecked, not incomplete. With a repeat of 3, 0
// tries and an empty log give false, while 2 tries give true unless the entry was given up.
bool incomplete(const RunEntry& e, int repeat)
{
    return (e.tries > 0 || !e.log.empty()) && !BigEntryComplete(e, repeat);
}

// The entry's form with the scheme a detection found for it.
EntryForm formOf(const BigRunLists& lists, const RunEntry& e)
{
    return DetectedForm(lists.FormOf(e), e.detection);
}

// The entry as the table and the progress show it: the user, "***" for a password.
std::string shown(const BigRunLists& lists, const RunEntry& e)
{
    return EntryShown(e.host, e.port, formOf(lists, e), true);
}

// The entry's list line, credentials included, for outputs that are a list again.
std::string line(const BigRunLists& lists, const RunEntry& e)
{
    return EntryLine(e.host, e.port, formOf(lists, e));
}

using jsontext::Number;
using jsontext::Value;

// A choice other than All takes only finished verdicts: with a repeat of 3, an entry that is OK
// after 2 tries is not matched by Ok, since a later probe could still have changed its status.
bool matches(const RunEntry& e, PrintWhich which, int repeat)
{
    if (which == PrintWhich::All)
        return true;
    return BigEntryComplete(e, repeat) &&
           ((which == PrintWhich::Ok && e.status == STATUS_OK) ||
            (which == PrintWhich::Ng && e.status == STATUS_NG) ||
            (which == PrintWhich::Slow && e.status == STATUS_SLOW) ||
            (which == PrintWhich::Intercepted && EntryIntercepted(e.log)));
}

// `asLine`: the proxy as its list line, credentials included (a stream of records that is a
// list again); otherwise as the table shows it.
Value entryJson(const BigRunLists& lists, const RunEntry& e, bool asLine, bool detecting)
{
    const EntryForm form = formOf(lists, e);
    Value o = Value::object();
    o["host"] = e.host;
    o["port"] = e.port;
    // Only for a line with more than an address: a big run of plain lines writes what it
    // always did.
    if (!form.IsPlain())
        o["proxy"] = asLine ? line(lists, e) : shown(lists, e);
    // When detecting, the name is there for each entry, null where nothing was tried, so a reader
    // can tell that from a run without detection.
    if (detecting)
        o["detection"] = e.detection.tried != 0 ? DetectionJson(e.detection) : Value(nullptr);
    if (form.scheme != ProxyScheme::None)
        o["scheme"] = SchemeName(form.scheme);
    if (form.HasUser())
        o["user"] = form.user;
    o["status"] = StatusWord(e.status);
    o["tries"] = e.tries;
    o["successes"] = e.successes;
    o["total_time"] = Number(e.totalTime);
    // Null rather than 0 without a success: there is nothing to divide by, and 0 would read as a
    // very fast proxy.
    o["average"] = e.successes > 0 ? Number(e.totalTime / e.successes) : Value(nullptr);
    o["complete"] = BigEntryComplete(e, lists.repeat);
    if (TlsRun().probes)
        PutTlsJson(o, e.log);
    o["log"] = e.log;
    return o;
}

std::string jsonLine(const Value& o) { return jsontext::Compact(o) + "\n"; }

// The line of a plain entry (an address alone, no detection, no TLS) written straight from
// the record, in the order of names that the object's line has: a run of ten thousand
// entries a second spent more on building and writing the objects than on the probes.
bool plainEntryLine(const BigRunLists& lists, const RunEntry& e, std::size_t pos, bool detecting,
                    std::string& out)
{
    const EntryForm form = formOf(lists, e);
    // Each of these cases adds names to the object that the fixed text below has no place for. The
    // test comes before the first append, so on false `out` is untouched and the caller can build
    // the object instead.
    if (!form.IsPlain() || form.scheme != ProxyScheme::None || form.HasUser() || detecting ||
        TlsRun().probes)
        return false;
    const auto integer = [&out](long long n) {
        // A 64-bit number takes at most 20 characters with its sign, so to_chars has room enough
        // and its error result need not be looked at.
        char digits[24];
        out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
    };
    // The names run in alphabetical order. A field added to entryJson for plain entries has to be
    // added here at its place as well, or the lines of plain entries would lack it.
    out += "{\"average\":";
    jsontext::AppendCompact(e.successes > 0 ? Number(e.totalTime / e.successes) : Value(nullptr),
                            out);
    out += BigEntryComplete(e, lists.repeat) ? ",\"complete\":true,\"host\":"
                                             : ",\"complete\":false,\"host\":";
    jsontext::AppendText(e.host, out);
    out += ",\"list\":";
    integer(e.list);
    out += ",\"log\":";
    jsontext::AppendText(e.log, out);
    out += ",\"port\":";
    integer(e.port);
    out += ",\"pos\":";
    integer(static_cast<long long>(pos));
    out += ",\"status\":";
    jsontext::AppendText(StatusWord(e.status), out);
    out += ",\"successes\":";
    integer(e.successes);
    out += ",\"total_time\":";
    jsontext::AppendCompact(Number(e.totalTime), out);
    out += ",\"tries\":";
    integer(e.tries);
    out += "}\n";
    return true;
}

Value summaryJson(const RunCounts& c, double wallTime)
{
    Value summary = Value::object();
    summary["ok"] = c.ok;
    summary["ng"] = c.ng;
    summary["slow"] = c.slow;
    summary["unchecked"] = c.unchecked;
    summary["incomplete"] = c.incomplete;
    // Left out without TLS probes, where a count of 0 would look like a finding.
    if (c.tls)
        summary["intercepted"] = c.intercepted;
    // Rounded to whole milliseconds: 12.34567 becomes 12346 thousandths, written as 12.346.
    summary["wall_time"] = Number(std::round(wallTime * 1000.0) / 1000.0);
    return summary;
}

// A list from standard input has an empty `file`, so it is shown under the name reserved for it.
std::string fileName(const BigRunLists::List& list)
{
    return list.fromStdin ? std::string(kStdinListName) : list.file;
}

void printJson(const BigRunLists& lists, const RunCounts& counts, double wallTime, bool detecting,
               std::ostream& out)
{
    // One pass shares the entries out to their lists and keeps their order within each. The arrays
    // are made beforehand, so a list without entries is written as an empty array and not as null.
    Value entries[NUM_LISTS];
    for (Value& e : entries)
        e = Value::array();
    for (const RunEntry& e : lists.entries)
        entries[e.list].push_back(entryJson(lists, e, false, detecting));
    Value all = Value::array();
    for (int n = 0; n < NUM_LISTS; ++n) {
        Value o = Value::object();
        o["file"] = fileName(lists.lists[n]);
        o["sleipnir"] = lists.lists[n].sleipnir;
        // Moved, as the array may hold a very large number of objects and is not used again.
        o["entries"] = std::move(entries[n]);
        all.push_back(std::move(o));
    }
    Value root = Value::object();
    root["lists"] = std::move(all);
    root["summary"] = summaryJson(counts, wallTime);
    out << jsontext::Indented(root);
}

// The mean time of the successful probes: 1.5 seconds over 2 successes gives "0.750". Without a
// success it is "-", which also avoids a division by zero.
std::string average(const RunEntry& e)
{
    if (e.successes <= 0)
        return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", e.totalTime / e.successes);
    return buf;
}

// printf's %-Ns and %Ns, without a format string read for each of a million rows.
void padded(std::string& out, std::string_view text, std::size_t width, bool left)
{
    // Text wider than its column is kept whole and pushes the rest of the row to the right. The
    // test comes before the subtraction because these sizes are unsigned and would wrap round.
    const std::size_t fill = text.size() < width ? width - text.size() : 0;
    if (!left)
        out.append(fill, ' ');
    out += text;
    if (left)
        out.append(fill, ' ');
}

void paddedNumber(std::string& out, int n, std::size_t width, bool left)
{
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    padded(out, std::string_view(digits, static_cast<std::size_t>(end - digits)), width, left);
}

void printTable(const BigRunLists& lists, bool withLog, std::ostream& out)
{
    const bool tls = TlsRun().probes;
    char head[128];
    std::snprintf(head, sizeof head, "%-4s %-4s %-30s %-9s %5s %5s %8s", "LIST", "POS", "PROXY",
                  "STATUS", "TRIES", "OK", "AVERAGE");
    std::string text = std::string(head) + (tls ? " TLS" : "") + "\n";
    // Positions start at 0 in each list and count every row, so they follow the order the entries
    // have now, after a deletion or a sort.
    int pos[NUM_LISTS] = {};
    for (const RunEntry& e : lists.entries) {
        paddedNumber(text, e.list, 4, true);
        text += ' ';
        paddedNumber(text, pos[e.list]++, 4, true);
        text += ' ';
        // A plain line that no detection gave a scheme is shown as its address.
        if (e.form < 0 && e.detection.found == ProxyScheme::None)
            padded(text, FormatHostPort(e.host, e.port), 30, true);
        else
            padded(text, shown(lists, e), 30, true);
        text += ' ';
        padded(text, StatusWord(e.status), 9, true);
        text += ' ';
        paddedNumber(text, e.tries, 5, false);
        text += ' ';
        paddedNumber(text, e.successes, 5, false);
        text += ' ';
        padded(text, average(e), 8, false);
        if (tls) {
            std::string word = TlsColumnText(e.log);
            // Padded only when a word follows, as the window-sized table does.
            if (incomplete(e, lists.repeat))
                word.resize(std::max<std::size_t>(word.size(), 11), ' ');
            text += ' ';
            text += word;
        }
        if (incomplete(e, lists.repeat))
            text += " incomplete";
        text += '\n';
        if (withLog && !e.log.empty()) {
            for (const std::string_view logLine : SplitLines(e.log)) {
                if (!logLine.empty()) {
                    text += "        ";
                    text += VisibleText(logLine);
                    text += '\n';
                }
            }
        }
        // Handed over in pieces of about 64 KB: a long list then needs neither one string for the
        // whole table nor a stream write for each row. What is left after the last full piece goes
        // out behind the loop.
        if (text.size() >= 64 * 1024) {
            out << text;
            text.clear();
        }
    }
    out << text;
}

} // namespace

// An entry given up counts as complete however few tries it had, as no more probes are to come.
// With `repeat` at 0 the test on tries holds from the start, so the lists' repeat count must be
// set before this is asked.
bool BigEntryComplete(const RunEntry& e, int repeat) { return e.tries >= repeat || e.givenUp; }

std::string BigEntryJsonLine(const BigRunLists& lists, const RunEntry& e, std::size_t pos,
                             bool detecting)
{
    std::string line;
    // False leaves `line` empty, and the slower object way takes over. For a plain entry both ways
    // have to give the same fields.
    if (plainEntryLine(lists, e, pos, detecting, line))
        return line;
    return BigEntryObjectLine(lists, e, pos, detecting);
}

std::string BigEntryObjectLine(const BigRunLists& lists, const RunEntry& e, std::size_t pos,
                               bool detecting)
{
    // The proxy goes in as its list line, password included, unlike in the indented JSON of
    // printJson, which masks it.
    Value o = entryJson(lists, e, true, detecting);
    o["list"] = e.list;
    o["pos"] = pos;
    return jsonLine(o);
}

// Each comparison adds 0 or 1. The entries that are OK, NG, slow and unchecked add up to the
// total, while incomplete and intercepted are counted across them: an entry can be both OK and
// incomplete. The intercepted figure is shown in the JSON summary only when `tls` is set.
RunCounts CountBigRun(const BigRunLists& lists)
{
    RunCounts c;
    for (const RunEntry& e : lists.entries) {
        ++c.total;
        c.ok += e.status == STATUS_OK;
        c.ng += e.status == STATUS_NG;
        c.slow += e.status == STATUS_SLOW;
        c.unchecked += e.status != STATUS_OK && e.status != STATUS_NG && e.status != STATUS_SLOW;
        c.incomplete += incomplete(e, lists.repeat);
        c.intercepted += EntryIntercepted(e.log);
    }
    c.tls = TlsRun().probes;
    return c;
}

BigRunStream::BigRunStream(BigRunLists& lists, const CheckOptions& o, std::ostream& out,
                           std::ostream& err, bool interactive)
    : m_lists(lists), m_o(o), m_out(out), m_err(err), m_interactive(interactive), m_quiet(o.quiet)
{
    m_listStart.assign(NUM_LISTS, 0);
    // Walking backwards, the last write for each list is its first entry. Entries of lists 0, 0, 1
    // set the start of list 1 to 2, then that of list 0 to 1 and finally to 0. An entry's position
    // is its index less this start, which relies on the entries being in list order during the
    // run.
    for (std::size_t i = lists.entries.size(); i-- > 0;)
        m_listStart[static_cast<std::size_t>(lists.entries[i].list)] = i;
    m_clock.Start();
}

void BigRunStream::Finished(std::size_t index)
{
    // Counted here, where calls come one at a time: the pool's own count may already hold
    // the entries of other slots that wait for their turn.
    ++m_finished;
    // An entry cut short gets no line now. It stays unreported, so PrintBigRun still writes it
    // when the output is JSON lines.
    if (!BigEntryComplete(m_lists.entries[index], m_lists.repeat))
        return;
    // The probes' threads only hand the entry over; its lines are made by Flush(), on the
    // thread that waits for the run anyway. The slot's next probe need not wait for them.
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    // The count goes along with the index, because more entries may have finished by the time
    // Flush writes the "[3/10]" of this one.
    m_pending.push_back({index, m_finished});
}

void BigRunStream::Flush()
{
    std::vector<Pending> pending;
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        // The lock is held for the swap alone. Formatting and writing happen outside it, so a slow
        // output does not hold up the threads that call Finished.
        pending.swap(m_pending);
    }
    if (pending.empty())
        return;
    std::string out, err;
    for (const Pending& p : pending) {
        // The entry has had its last probe: nothing writes into it any more.
        RunEntry& e = m_lists.entries[p.index];
        if (m_o.jsonl) {
            out += BigEntryJsonLine(m_lists, e,
                                    p.index - m_listStart[static_cast<std::size_t>(e.list)],
                                    m_o.detectProtocol);
            // PrintBigRun reads this mark after the run and leaves the entry out, so no line is
            // written twice.
            e.reported = true;
        } else if (m_o.stream && m_o.print != PrintWhich::None &&
                   matches(e, m_o.print, m_lists.repeat)) {
            out += line(m_lists, e);
            out += '\n';
            e.reported = true;
        }
        // One line for each entry suits an error stream that goes to a file or a pipe. On an
        // interactive one these lines would break up the progress line that Draw keeps rewriting.
        if (!m_quiet && !m_interactive && m_pool) {
            err += '[';
            err += std::to_string(p.finished);
            err += '/';
            err += std::to_string(m_lists.entries.size());
            err += "] ";
            err += shown(m_lists, e);
            err += ' ';
            err += StatusWord(e.status);
            err += '\n';
        }
    }
    // One write and one flush for the whole batch: a program reading the output gets the entries
    // while the run goes on, without the cost of a flush for each.
    if (!out.empty()) {
        m_out << out;
        m_out.flush();
    }
    if (!err.empty()) {
        m_err << err;
        m_err.flush();
    }
}

void BigRunStream::Draw()
{
    if (!DrawsProgress() || !m_pool)
        return;
    const double seconds = m_clock.Seconds();
    // Read once, as the probes go on meanwhile: the figure shown and the estimate below then rest
    // on the same count.
    const std::size_t done = m_pool->Done(), total = m_lists.entries.size();
    const double perSecond = seconds > 0 ? static_cast<double>(m_pool->Probes()) / seconds : 0.0;
    // The time left assumes that the remaining entries take as long on average as those done: 30
    // of 120 done after 10 seconds leave 10 * 90 / 30 = 30 seconds. It stays "-" until the first
    // entry is done, which also keeps the division from having 0 below.
    char left[32] = "-";
    if (done > 0 && done < total)
        std::snprintf(left, sizeof left, "%.0f s",
                      seconds * static_cast<double>(total - done) / static_cast<double>(done));
    else if (done >= total)
        std::snprintf(left, sizeof left, "0 s");
    char line[200];
    // The carriage return puts each drawing over the one before; the line break comes only from
    // Done.
    std::snprintf(line, sizeof line, "\r%zu/%zu done   OK %zu   %.1f probes/s   %s left   %.1f s ",
                  done, total, m_pool->Ok(), perSecond, left, seconds);
    m_err << line;
    m_err.flush();
}

void BigRunStream::Done()
{
    // Entries may have been queued after the waiting loop's last Flush, so this has to come once
    // the probes' thread has ended.
    Flush();
    if (!DrawsProgress())
        return;
    Draw();
    m_err << "\n";
}

// When several formats are asked for, JSON lines win over a printed list, that over indented JSON,
// and the table is what remains.
void PrintBigRun(const BigRunLists& lists, const CheckOptions& o, const RunCounts& counts,
                 double wallTime, std::ostream& out)
{
    if (o.jsonl) {
        int pos[NUM_LISTS] = {};
        for (const RunEntry& e : lists.entries) {
            // Counted before the test, so entries already written still take up their positions
            // and the later ones are not numbered too low.
            const int at = pos[e.list]++;
            if (e.reported)
                continue;
            out << BigEntryJsonLine(lists, e, static_cast<std::size_t>(at), o.detectProtocol);
        }
        // Put under a name of its own, so a reader going line by line can tell the closing figures
        // from an entry.
        Value summary = Value::object();
        summary["summary"] = summaryJson(counts, wallTime);
        out << jsonLine(summary);
    } else if (o.print != PrintWhich::None) {
        for (const RunEntry& e : lists.entries) {
            if (!e.reported && matches(e, o.print, lists.repeat))
                out << line(lists, e) << "\n";
        }
    } else if (o.json) {
        printJson(lists, counts, wallTime, o.detectProtocol, out);
    } else {
        printTable(lists, o.log, out);
    }
}
