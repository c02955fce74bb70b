#pragma once

#include "cli/BigRun.h"
#include "cli/ListReport.h"
#include "cli/Stopwatch.h"

#include <iosfwd>
#include <mutex>
#include <string>
#include <vector>

// What the checker's own run writes while it runs: each entry whose verdict is final, as
// --stream with --print or as --jsonl asks, and the progress on standard error.
class BigRunStream
{
public:
    BigRunStream(BigRunLists& lists, const CheckOptions& o, std::ostream& out, std::ostream& err,
                 bool interactive);

    void Follow(const PoolRun* pool) { m_pool = pool; }
    // On the slot's thread, one at a time: entry `index` has had its probes. What it writes
    // waits for the next Flush().
    void Finished(std::size_t index);
    // On the thread that runs the run: writes the lines of the entries finished since the
    // last call, each stream in one piece. Ten thousand entries a second, each made and
    // written under the pool's lock, kept the probes' threads waiting on one another.
    void Flush();
    bool DrawsProgress() const { return m_interactive && !m_quiet; }
    // The progress line: done of total, OK so far, probes per second, the time left.
    void Draw();
    void Done();

private:
    BigRunLists& m_lists;
    const CheckOptions& m_o;
    std::ostream& m_out;
    std::ostream& m_err;
    bool m_interactive, m_quiet;
    const PoolRun* m_pool = nullptr;
    Stopwatch m_clock;
    std::size_t m_finished = 0; // entries through Finished(), for the progress lines
    std::vector<std::size_t> m_listStart;
    // An entry done and not yet written, with its number among those done.
    struct Pending
    {
        std::size_t index, finished;
    };
    std::mutex m_pendingMutex;
    std::vector<Pending> m_pending; // guarded by m_pendingMutex
};

// The verdicts of the run, counted before anything is deleted from the lists.
RunCounts CountBigRun(const BigRunLists& lists);

// The report after the run, in the form the options ask for (what was streamed already
// is not written again); its summary gives `counts`.
void PrintBigRun(const BigRunLists& lists, const CheckOptions& o, const RunCounts& counts,
                 double wallTime, std::ostream& out);

// Whether the entry had all its probes (Ctrl+C can end a run before).
bool BigEntryComplete(const RunEntry& e, int repeat);

// The entry's line of --jsonl, `pos` its place in its list, with its line end.
std::string BigEntryJsonLine(const BigRunLists& lists, const RunEntry& e, std::size_t pos,
                             bool detecting);
// The same line made through the entry's JSON object, which every entry with more than an
// address gets, and which the line of a plain one is written to equal.
std::string BigEntryObjectLine(const BigRunLists& lists, const RunEntry& e, std::size_t pos,
                               bool detecting);
