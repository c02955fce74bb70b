#include "cli/BigRun.h"

#include "check/CheckRun.h"
#include "check/NetExchange.h"
#include "cli/BigRunOutput.h"
#include "cli/CheckOutput.h"
#include "cli/Console.h"
#include "cli/Diagnostics.h"
#include "cli/ListReport.h"
#include "cli/Stopwatch.h"
#include "document/Document.h"
#include "document/Failures.h"
#include "document/Notifier.h"
#include "platform/FileFailure.h"
#include "platform/Files.h"
#include "settings/Settings.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// The window's own bounds, which its settings dialog and file keep.
constexpr int kWindowThreadsMax = kMaxThreadsRange.high;
constexpr double kWindowTimeoutMin = kTimeoutRange.low;
// Descriptors kept for everything but the probes and the server's connections: the
// program's own files, the event loop, the listening socket.
constexpr long kReservedDescriptors = 32;

std::string count(long long n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string number(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// The entries of one list by the lists' rule against duplicates (the same scheme, user,
// host and port), found without a key made for each line: a table of entry numbers with
// part of each one's hash, open addressing. A list may hold millions.
class HeldEntries
{
public:
    explicit HeldEntries(const BigRunLists& lists) : m_lists(lists), m_slots(1024, 0) {}

    static std::uint32_t HashOf(const ListEntry& entry)
    {
        std::uint64_t h = std::hash<std::string_view>{}(entry.host);
        const auto mix = [&h](std::uint64_t v) {
            h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        };
        mix(static_cast<std::uint64_t>(entry.port));
        mix(static_cast<std::uint64_t>(entry.form.scheme));
        if (!entry.form.user.empty())
            mix(std::hash<std::string_view>{}(entry.form.user));
        return static_cast<std::uint32_t>(h ^ (h >> 32));
    }

    // Asks the memory for the place of an entry of this hash, to be looked at soon.
    void Prefetch(std::uint32_t hash) const
    {
        __builtin_prefetch(&m_slots[hash & (m_slots.size() - 1)]);
    }

    // False when the list holds the same proxy already; otherwise `entry`, whose hash is
    // `hash`, is taken as the entry numbered `index`.
    bool Add(const ListEntry& entry, std::uint32_t hash, std::size_t index)
    {
        std::size_t mask = m_slots.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const std::uint64_t slot = m_slots[at];
            if (slot == 0)
                break;
            if (static_cast<std::uint32_t>(slot >> 32) == hash) {
                const RunEntry& held = m_lists.entries[static_cast<std::uint32_t>(slot) - 1];
                if (SameProxy(held.host, held.port, m_lists.FormOf(held), entry.host, entry.port,
                              entry.form))
                    return false;
            }
        }
        if ((m_used + 1) * 2 > m_slots.size())
            grow();
        mask = m_slots.size() - 1;
        std::size_t at = hash & mask;
        while (m_slots[at] != 0)
            at = (at + 1) & mask;
        m_slots[at] =
            static_cast<std::uint64_t>(hash) << 32 | static_cast<std::uint32_t>(index + 1);
        ++m_used;
        return true;
    }

private:
    void grow()
    {
        std::vector<std::uint64_t> old(m_slots.size() * 2, 0);
        old.swap(m_slots);
        const std::size_t mask = m_slots.size() - 1;
        for (const std::uint64_t slot : old) {
            if (slot == 0)
                continue;
            std::size_t at = static_cast<std::uint32_t>(slot >> 32) & mask;
            while (m_slots[at] != 0)
                at = (at + 1) & mask;
            m_slots[at] = slot;
        }
    }

    const BigRunLists& m_lists;
    std::vector<std::uint64_t> m_slots;
    std::size_t m_used = 0;
};

// Appends every entry of a list file to the entries of list `n`, as the window's reading
// takes them (once each, the browser's entries whose titles are names too), without its
// capacity. False when a read failed.
bool addFile(BigRunLists& lists, int n, std::FILE* file)
{
    HeldEntries held(lists);
    // The entries are taken a few at a time: while the lines after an entry are read, its
    // place in the table comes from the memory, which for a big list is far beyond the
    // caches and would otherwise be waited for at every line.
    constexpr std::size_t kAhead = 16;
    std::array<ListEntry, kAhead> ahead;
    std::array<std::uint32_t, kAhead> hashes{};
    std::size_t waiting = 0;
    const auto takeWaiting = [&] {
        for (std::size_t i = 0; i < waiting; ++i) {
            const ListEntry& entry = ahead[i];
            if (!held.Add(entry, hashes[i], lists.entries.size()))
                continue;
            RunEntry e;
            e.host = entry.host;
            e.port = entry.port;
            e.list = static_cast<std::int8_t>(n);
            if (!entry.form.IsPlain()) {
                e.form = static_cast<std::int32_t>(lists.forms.size());
                lists.forms.push_back(entry.form);
            }
            lists.entries.push_back(std::move(e));
        }
        waiting = 0;
    };
    const auto take = [&](const ListEntry& entry) {
        hashes[waiting] = HeldEntries::HashOf(entry);
        held.Prefetch(hashes[waiting]);
        ahead[waiting++] = entry;
        if (waiting == kAhead)
            takeWaiting();
    };
    const bool read = ReadListAddresses(file, take, lists.lists[n].load);
    takeWaiting();
    return read;
}

// The entries of the list, in order.
std::vector<const RunEntry*> entriesOf(const BigRunLists& lists, int list)
{
    std::vector<const RunEntry*> of;
    for (const RunEntry& e : lists.entries)
        if (e.list == list)
            of.push_back(&e);
    return of;
}

// The list's bytes in either format, as they are made; `of` must outlive them.
ListFileBytes listBytes(const BigRunLists& lists, const std::vector<const RunEntry*>& of,
                        bool sleipnir)
{
    return ListFileBytes(sleipnir, of.size(), [&lists, &of](std::size_t n) {
        return ListAddress{of[n]->host, of[n]->port, &lists.FormOf(*of[n])};
    });
}

// The list's bytes in either format.
std::string formatList(const BigRunLists& lists, int list, bool sleipnir)
{
    const std::vector<const RunEntry*> of = entriesOf(lists, list);
    ListFileBytes bytes = listBytes(lists, of, sleipnir);
    std::string out;
    std::string_view piece;
    while (bytes.Next(piece))
        out += piece;
    return out;
}

} // namespace

std::FILE* KeepStdin(std::FILE* in, BigRunLists& lists)
{
    // What came before a read error (or Ctrl+C) is the list all the same.
    lists.stdinKept = console::ReadAll(in, lists.stdinBytes);
    std::FILE* replay = std::tmpfile();
    if (!replay)
        return in;
    if (std::fwrite(lists.stdinBytes.data(), 1, lists.stdinBytes.size(), replay) !=
            lists.stdinBytes.size() ||
        std::fseek(replay, 0, SEEK_SET) != 0) {
        std::fclose(replay);
        return in;
    }
    // Closed at exit, with the process.
    return replay;
}

std::string BigRunReason(const CheckOptions& o, const ProxyLists& windowLists)
{
    if (o.threads && *o.threads > kWindowThreadsMax)
        return "quorvantelix-check: --threads " + std::to_string(*o.threads) +
               " is more than the window's " + std::to_string(kWindowThreadsMax) +
               " at once: every list is held whole\n";
    if (!o.allowTruncate) {
        for (int i = 0; i < NUM_LISTS; ++i) {
            if (windowLists[i].m_load.leftOut > 0)
                return "quorvantelix-check: list " + std::to_string(i) +
                       " holds more than the window's " + std::to_string(MAX_PROXY) +
                       " addresses and --allow-truncate is not given: every list is held "
                       "whole\n";
        }
    }
    if (o.stream || o.jsonl)
        return std::string("quorvantelix-check: ") + (o.jsonl ? "--jsonl" : "--stream") +
               " writes each proxy as it is done: every list is held whole\n";
    return {};
}

std::string WindowRunUsageError(const CheckOptions& o)
{
    if (o.timeout && *o.timeout < kWindowTimeoutMin)
        return "--timeout: " + number(*o.timeout) +
               " is outside 10-100 (below 10 only for a run of more than 10 at once or of a "
               "list longer than 100)";
    return {};
}

std::string BigRunUsageError(const CheckOptions& o)
{
    if (!o.targets.empty())
        return "--target is for runs within the window's limits (at most 10 at once, lists of at "
               "most 100)";
    if (o.anonymity || o.exit)
        return std::string(o.anonymity ? "--anonymity" : "--exit") +
               " is for runs within the window's limits (at most 10 at once, lists of at most "
               "100)";
    if (o.saveSettings && ((o.threads && *o.threads > kWindowThreadsMax) ||
                           (o.timeout && *o.timeout < kWindowTimeoutMin)))
        return "--save-settings cannot keep --threads above 10 or --timeout below 10 in "
               "Quorvantelix.ini";
    return {};
}

void LoadBigRunLists(BigRunLists& lists, const ProxyLists& windowLists, int stdinList,
                     std::ostream& err, bool quiet)
{
    for (int i = 0; i < NUM_LISTS; ++i) {
        BigRunLists::List& list = lists.lists[i];
        list.fromStdin = i == stdinList;
        list.file = list.fromStdin ? std::string() : windowLists[i].m_strListFile;
        list.sleipnir = windowLists[i].m_bSleipnir;
        const std::size_t first = lists.entries.size();
        if (list.fromStdin) {
            std::FILE* const text = std::tmpfile();
            if (text &&
                std::fwrite(lists.stdinBytes.data(), 1, lists.stdinBytes.size(), text) ==
                    lists.stdinBytes.size() &&
                std::fseek(text, 0, SEEK_SET) == 0)
                addFile(lists, i, text);
            if (text)
                std::fclose(text);
        } else if (!list.file.empty()) {
            const platform::UniqueFile file = platform::OpenRegularFile(list.file);
            if (!file) {
                list.unreadable = platform::PathExists(list.file);
            } else if (!addFile(lists, i, file.get())) {
                list.unreadable = true;
            } else {
                // What a save could write back as the file was, in either format.
                const std::vector<const RunEntry*> of = entriesOf(lists, i);
                ListFileBytes plain = listBytes(lists, of, false);
                ListFileBytes sleipnir = listBytes(lists, of, true);
                CompareListFile(file.get(), plain, sleipnir, list.load);
            }
        } else {
            continue;
        }
        const std::string head = "quorvantelix-check: list " + std::to_string(i) + ": ";
        if (list.unreadable) {
            err << head << list.file
                << " cannot be read: the list starts empty and the file is not replaced\n";
        } else if (!quiet && list.load.noAddress > 0 &&
                   (list.fromStdin || platform::PathExists(list.file))) {
            err << head << (list.fromStdin ? "standard input" : list.file) << ": "
                << count(static_cast<long long>(lists.entries.size() - first), "address",
                         "addresses")
                << ", " << count(list.load.noAddress, "line", "lines") << " without an address\n";
        }
    }
    // No shrink_to_fit: its copy would hold the entries twice at once, the peak of the
    // whole load, to give back less than the copy takes.
}

double RunBigProbes(BigRunLists& lists, const SettingsRecord& settings, const RunOptions& options,
                    const CheckOptions& o, std::ostream& out, std::ostream& err, bool interactive)
{
    const long limit = platform::RaiseDescriptorLimit();
    int slots = o.threads.value_or(settings.nMaxThreads < 1 ? 1 : settings.nMaxThreads);
    // With the built-in server each probe under way may hold one of its connections as well
    // (the proxy fetching the test file), and a server left without a descriptor would make
    // the proxies fail. So the probes get no more than half of what the limit leaves.
    if (settings.UsesBuiltInServer() && limit > 0) {
        const long fit = std::max(1L, (limit - kReservedDescriptors) / 2);
        if (slots > fit) {
            const int asked = slots;
            slots = static_cast<int>(fit);
            if (!o.quiet)
                err << "quorvantelix-check: " << slots << " probes at once, not " << asked
                    << ": the built-in server needs descriptors of its own, and " << limit
                    << " is this process's limit\n";
        }
    } else if (limit > 0) {
        // Each probe holds one descriptor; more slots than the limit leaves would only
        // find no socket and wait.
        const long fit = std::max(1L, limit - kReservedDescriptors);
        if (slots > fit) {
            const int asked = slots;
            slots = static_cast<int>(fit);
            err << "quorvantelix-check: " << slots << " probes at once, not " << asked << ": "
                << limit << " is this process's limit of open descriptors\n";
        }
    }
    BigRunStream stream(lists, o, out, err, interactive);
    PoolRun pool(
        lists.entries, slots, settings, TestUrl(settings),
        [&](std::size_t index) { stream.Finished(index); }, &lists.forms, options);
    stream.Follow(&pool);

    std::atomic<bool> finished{false};
    double seconds = 0.0;
    std::thread run([&] {
        const Stopwatch clock;
        pool.Run();
        seconds = clock.Seconds();
        finished.store(true);
    });
    // The built-in server answers on this thread meanwhile; Ctrl+C cuts the probes under
    // way at once, whatever their time-out.
    constexpr int kPassMs = 20;
    constexpr double kDrawSeconds = 0.25;
    Stopwatch sinceDrawn;
    while (!finished.load()) {
        notify::Notifiers().ProcessEvents(kPassMs);
        if (CheckStopRequested())
            ProbeStop().Stop();
        stream.Flush();
        if (stream.DrawsProgress() && sinceDrawn.Seconds() >= kDrawSeconds) {
            stream.Draw();
            sinceDrawn.Start();
        }
    }
    run.join();
    stream.Done();

    if (pool.Shortages() > 0)
        err << "quorvantelix-check: the machine ran out of sockets or local ports with "
            << pool.InFlightAtFirstShortage() - 1 << " probes under way"
            << (limit > 0 ? " (descriptor limit " + std::to_string(limit) + ")" : std::string())
            << "; " << pool.Shortages()
            << " probes waited for a free socket and were made again, and no proxy counts "
               "them\n";
    return seconds;
}

std::string FormatBigList(const BigRunLists& lists, int list)
{
    return formatList(lists, list, lists.lists[list].sleipnir);
}

int FinishBigRun(BigRunLists& lists, const CheckOptions& o, CQuorvantelixDoc& doc, double wallTime,
                 bool interrupted, std::ostream& out, std::ostream& err)
{
    // What the run found, before a deletion takes any of it away.
    const RunCounts counts = CountBigRun(lists);
    if (!o.quiet)
        err << "quorvantelix-check: " << RunSummary(counts, wallTime) << "\n";
    if (interrupted) {
        PrintBigRun(lists, o, counts, wallTime, out);
        err << "quorvantelix-check: interrupted; nothing was saved\n";
        return FinishOutput(out, err, 130);
    }
    auto drop = [&](int status) {
        lists.entries.erase(std::remove_if(lists.entries.begin(), lists.entries.end(),
                                           [&](const RunEntry& e) { return e.status == status; }),
                            lists.entries.end());
    };
    if (o.deleteNg)
        drop(STATUS_NG);
    if (o.deleteSlow)
        drop(STATUS_SLOW);
    if (o.sort) {
        // Stable, list by list, by the key the window sorts by.
        std::stable_sort(lists.entries.begin(), lists.entries.end(),
                         [&s = doc.Settings()](const RunEntry& a, const RunEntry& b) {
                             if (a.list != b.list)
                                 return a.list < b.list;
                             return SpeedKeyOf(a.tries, a.successes, a.totalTime, s) <
                                    SpeedKeyOf(b.tries, b.successes, b.totalTime, s);
                         });
    }
    if (o.sleipnir) {
        for (BigRunLists::List& list : lists.lists)
            list.sleipnir = *o.sleipnir;
    }

    int rc = 0;
    Diagnostics say(err, o.quiet);
    // The lists whose lines take the schemes the detection found (--save-detected); their
    // files are backed up first, as for any save that does not write back what they held.
    bool adopted[NUM_LISTS] = {};
    if (o.save) {
        bool found = false;
        for (RunEntry& e : lists.entries) {
            if (e.detection.found == ProxyScheme::None)
                continue;
            found = true;
            if (!o.saveDetected)
                continue;
            const EntryForm form = DetectedForm(lists.FormOf(e), e.detection);
            if (e.form >= 0) {
                lists.forms[static_cast<std::size_t>(e.form)] = form;
            } else {
                e.form = static_cast<std::int32_t>(lists.forms.size());
                lists.forms.push_back(form);
            }
            adopted[e.list] = true;
        }
        if (found && !o.saveDetected && !o.quiet)
            err << "quorvantelix-check: " << kDetectedNotSaved << "\n";
        for (int i = 0; i < NUM_LISTS; ++i) {
            const BigRunLists::List& list = lists.lists[i];
            if (list.file.empty())
                continue;
            // What the file held was never seen whole; writing the list would destroy it.
            if (list.unreadable) {
                say.Relay(Said::Error,
                          FileFailureText({platform::FileFailure::Action::Write, list.file, {}}));
                rc = 1;
                continue;
            }
            // The browser's format has no place for a scheme or credentials.
            const bool dropsForms =
                list.sleipnir &&
                std::any_of(lists.entries.begin(), lists.entries.end(),
                            [&](const RunEntry& e) { return e.list == i && e.form >= 0; });
            const bool loses =
                dropsForms ||
                (list.load.heldBytes && (adopted[i] || !(list.sleipnir ? list.load.sleipnirAsRead
                                                                       : list.load.plainAsRead)));
            platform::FileFailure failure;
            if (!ReplaceListFile(list.file, FormatBigList(lists, i), loses, nullptr, &list.load,
                                 &failure)) {
                say.Relay(Said::Error, FileFailureText(failure));
                rc = 1;
            }
        }
        ReportListBackups(err, doc.Lists());
    }
    if (o.saveSettings && !SaveSettingsSaying(doc, say))
        rc = 1;
    PrintBigRun(lists, o, counts, wallTime, out);
    return FinishOutput(out, err, rc);
}
