#pragma once

#include "proxylist/ProxyList.h"

#include <iosfwd>
#include <string>

class Diagnostics;

// Tells, for every list bound to a file, what loading that file met: a file that exists but
// could not be read (the list starts empty and its file is never replaced), or, when some
// of it was not taken, how many addresses were left out past the capacity and how many
// lines held no address. A list that was cut is a warning, lines without an address only a
// notice. List `stdinList` (if any) was read from standard input.
void ReportListLoads(Diagnostics& say, const ProxyLists& lists, int stdinList);

// Before a save: a list cut at the capacity would be written without the addresses left
// out, and one that took no address from a file of lines would empty the file. Unless
// `allowTruncate`, says so on `err` and returns false. Lists `heldWhole` (a run beyond the
// window's limits) are cut nowhere, and only the second holds.
bool MaySaveCutLists(std::ostream& err, const ProxyLists& lists, bool allowTruncate,
                     bool heldWhole = false);

// The verdicts of a run's proxies, counted as the summary tells them.
struct RunCounts
{
    int total = 0, ok = 0, ng = 0, slow = 0, unchecked = 0, incomplete = 0;
    // A TLS run: how many proxies presented another certificate.
    bool tls = false;
    int intercepted = 0;
};

// One line on the lists after a run of `seconds`: how many proxies are OK, NG, SLOW and
// unchecked, and how many Ctrl+C left with fewer probes than asked.
std::string RunSummary(const ProxyLists& lists, int repeat, double seconds);
// The same line for counts taken elsewhere.
std::string RunSummary(const RunCounts& c, double seconds);

// After a save: names each list file that was backed up before the save replaced it.
void ReportListBackups(std::ostream& err, const ProxyLists& lists);

// A save after a run that found protocols, without --save-detected: the notice that the
// lines were written as they were read.
inline constexpr char kDetectedNotSaved[] =
    "the protocols found are not written to the list files (--save-detected writes them)";
