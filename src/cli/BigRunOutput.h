#pragma once

#include "cli/BigRun.h"
#include "cli/ListReport.h"
#include "cli/Stopwatch.h"

#include <iosfwd>
#include <vector>

// What the checker's own run writes while it runs: each entry whose verdict is final, as
// --stream with --print or as --jsonl asks, and the progress on standard error.
class BigRunStream
{
public:
    BigRunStream(BigRunLists& lists, const CheckOptions& o, std::ostream& out, std::ostream& err,
                 bool interactive);

    void Follow(const PoolRun* pool) { m_pool = pool; }
    // On the slot's thread, one at a time: entry `index` has had its probes.
    void Finished(std::size_t index);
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
};

// The verdicts of the run, counted before anything is deleted from the lists.
RunCounts CountBigRun(const BigRunLists& lists);

// The report after the run, in the form the options ask for (what was streamed already
// is not written again); its summary gives `counts`.
void PrintBigRun(const BigRunLists& lists, const CheckOptions& o, const RunCounts& counts,
                 double wallTime, std::ostream& out);

// Whether the entry had all its probes (Ctrl+C can end a run before).
bool BigEntryComplete(const RunEntry& e, int repeat);
