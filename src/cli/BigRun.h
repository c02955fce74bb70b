#pragma once

#include "check/PoolRun.h"
#include "cli/CheckOptions.h"
#include "proxylist/ProxyList.h"

#include <cstdio>
#include <iosfwd>
#include <string>
#include <vector>

class CQuorvantelixDoc;

// The lists of a run that the window's rules do not bind (more probes at once than the
// window's 10, or a list longer than its 100): every address of every list, held in the
// checker's own compact records, in list and file order.
struct BigRunLists
{
    struct List
    {
        std::string file; // empty: no file; the list from standard input has none
        bool fromStdin = false;
        bool sleipnir = false;
        bool unreadable = false; // there, but not read whole: never replaced
        ListFileFigures load;    // what reading its file met
    };
    List lists[NUM_LISTS];
    std::vector<RunEntry> entries;
    // The schemes and credentials of the entries whose lines had any (RunEntry::form).
    std::vector<EntryForm> forms;
    // The probes each entry is to have (the settings' repeat count): an entry with fewer,
    // and not given up, has an unfinished verdict.
    int repeat = 0;

    // The form of the entry: its own, or the plain one.
    const EntryForm& FormOf(const RunEntry& e) const
    {
        static const EntryForm plain;
        return e.form >= 0 ? forms[static_cast<std::size_t>(e.form)] : plain;
    }

    // Standard input as it was read, for the list named "-".
    std::string stdinBytes;
    bool stdinKept = false;
};

// Reads all of `in` into `lists` (stdinKept: to its end, without an error) and returns a
// stream that gives the same bytes again, for the window's list reading.
std::FILE* KeepStdin(std::FILE* in, BigRunLists& lists);

// Why this run is the checker's own, as the line standard error shows; empty when it keeps
// the window's rules. Looks at the lists as the window's reading loaded them.
std::string BigRunReason(const CheckOptions& o, const ProxyLists& windowLists);

// For a run within the window's rules: what it does not allow of the options, as a usage
// error; empty when nothing.
std::string WindowRunUsageError(const CheckOptions& o);
// For the checker's own run: the same.
std::string BigRunUsageError(const CheckOptions& o);

// Loads every address of the lists the window's reading bound (their files, standard input
// for `stdinList`), and reports each list on `err` unless `quiet`.
void LoadBigRunLists(BigRunLists& lists, const ProxyLists& windowLists, int stdinList,
                     std::ostream& err, bool quiet);

// Probes every entry with `o.threads` (else the settings') probes at once, by `settings` and
// `options`; returns the seconds the probing took. Streams what the options ask for to `out`.
double RunBigProbes(BigRunLists& lists, const SettingsRecord& settings, const RunOptions& options,
                    const CheckOptions& o, std::ostream& out, std::ostream& err, bool interactive);

// After the run: deletions, the sort, the format, the save and the report; the exit status.
int FinishBigRun(BigRunLists& lists, const CheckOptions& o, CQuorvantelixDoc& doc, double wallTime,
                 bool interrupted, std::ostream& out, std::ostream& err);

// The bytes of a list file as the window's save writes them, for any number of entries.
std::string FormatBigList(const BigRunLists& lists, int list);
