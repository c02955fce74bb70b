/*
 * Words what happened to the proxy lists at three points: after loading, around a save, and at the
 * end of a run. Loading leaves its figures in each list's m_load, and both the load report and the
 * check before a save read them from there. The load report goes through Diagnostics and can be
 * quieted, while the save functions write straight to the stream they are given. The summary first
 * gathers counts from the entries, then formats them in a second overload that needs no lists.
 */
#include "cli/ListReport.h"

#include "cli/CheckOutput.h"
#include "cli/Diagnostics.h"

#include "check/TlsProbe.h"

#include "platform/Files.h"
#include "proxylist/ProxyList.h"
#include "settings/Settings.h"

#include <cstdio>
#include <ostream>
#include <string>

namespace {

std::string count(long long n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

void ReportListLoads(Diagnostics& say, const ProxyLists& lists, int stdinList)
{
    for (int i = 0; i < NUM_LISTS; ++i) {
        const CProxyList& l = lists[i];
        const bool fromStdin = i == stdinList;
        // A list without a file has nothing to report, except the one from standard input, which
        // may have no file name.
        if (l.m_strListFile.empty() && !fromStdin)
            continue;
        const std::string head = "list " + std::to_string(i) + ": ";
        // Tested first, so that a file that could not be read is not also described by its counts.
        if (l.m_load.unreadable) {
            say.Say(Said::Warning, head + l.m_strListFile +
                                       " cannot be read: the list starts empty and the file is "
                                       "not replaced");
        } else if ((l.m_load.leftOut > 0 || l.m_load.noAddress > 0) &&
                   (fromStdin || platform::PathExists(l.m_strListFile))) {
            // One address left out is enough for a warning, even when lines without an address are
            // counted too. With 1 address held, none left out and 3 such lines, it is a notice: "1
            // address, 0 left out ..., 3 lines without an address".
            say.Say(l.m_load.leftOut > 0 ? Said::Warning : Said::Notice,
                    head + (fromStdin ? "standard input" : l.m_strListFile) + ": " +
                        count(l.m_nCount, "address", "addresses") + ", " +
                        std::to_string(l.m_load.leftOut) + " left out past the capacity of " +
                        std::to_string(MAX_PROXY) + ", " +
                        count(l.m_load.noAddress, "line", "lines") + " without an address");
        }
    }
}

bool MaySaveCutLists(std::ostream& err, const ProxyLists& lists, bool allowTruncate, bool heldWhole)
{
    // Kept apart because the closing hint differs: a cut list can save its first part, an emptied
    // one has nothing to keep.
    bool cut = false, emptied = false;
    for (int i = 0; i < NUM_LISTS; ++i) {
        const CProxyList& l = lists[i];
        if (l.m_strListFile.empty())
            continue;
        const std::string head = "quorvantelix-check: list " + std::to_string(i) + ": ";
        // heldWhole switches off only this test; such a list still goes on to the next one.
        if (l.m_load.leftOut > 0 && !heldWhole) {
            cut = true;
            if (!allowTruncate)
                err << head << l.m_strListFile
                    << " holds more addresses than a list takes; saving would drop "
                    << count(l.m_load.leftOut, "address", "addresses") << "\n";
        } else if (l.m_nCount == 0 && l.m_load.noAddress > 0) {
            // A file without any lines has noAddress at 0 and does not come here, since saving an
            // empty list over it loses nothing.
            emptied = true;
            if (!allowTruncate)
                err << head << l.m_strListFile << " gave no address in its "
                    << count(l.m_load.noAddress, "line", "lines")
                    << "; saving would leave the file empty\n";
        }
    }
    // One answer covers all lists: a single cut or emptied list holds back the whole save.
    if (allowTruncate || (!cut && !emptied))
        return true;
    if (cut)
        err << "quorvantelix-check: nothing was saved; --allow-truncate saves the first "
            << MAX_PROXY << " of each list\n";
    else
        err << "quorvantelix-check: nothing was saved; --allow-truncate saves all the same\n";
    return false;
}

void ReportListBackups(std::ostream& err, const ProxyLists& lists)
{
    for (int i = 0; i < NUM_LISTS; ++i) {
        const CProxyList& l = lists[i];
        if (l.m_strListFile.empty() || !ListFileBackedUp(l.m_strListFile))
            continue;
        err << "quorvantelix-check: list " << i << ": " << l.m_strListFile
            << " was not written back as it was; its old content was copied to " << l.m_strListFile
            << kBackupSuffix << "\n";
    }
}

std::string RunSummary(const ProxyLists& lists, int repeat, double seconds)
{
    RunCounts c;
    for (const CProxyList& l : lists) {
        for (int i = 0; i < l.m_nCount; ++i) {
            const EntryFigures f = l.Figures(i);
            // Each entry adds to exactly one of ok, ng, slow and unchecked, so these four sum to
            // total. The incomplete and intercepted counts overlap them.
            ++c.total;
            c.ok += f.nStatus == STATUS_OK;
            c.ng += f.nStatus == STATUS_NG;
            c.slow += f.nStatus == STATUS_SLOW;
            c.unchecked +=
                f.nStatus != STATUS_OK && f.nStatus != STATUS_NG && f.nStatus != STATUS_SLOW;
            // With repeat 5, an entry with 3 tries counts unless it was given up; one with 0 tries
            // or all 5 does not.
            c.incomplete += f.nTry > 0 && f.nTry < repeat && !f.bGivenUp;
            c.intercepted += EntryIntercepted(f.strLog);
        }
    }
    c.tls = TlsRun().probes;
    return RunSummary(c, seconds);
}

std::string RunSummary(const RunCounts& c, double seconds)
{
    char time[32];
    std::snprintf(time, sizeof time, "%.1f s", seconds);
    std::string line = count(c.total, "proxy", "proxies") + " in " + time + ": " +
                       std::to_string(c.ok) + " OK, " + std::to_string(c.ng) + " NG, " +
                       std::to_string(c.slow) + " SLOW, " + std::to_string(c.unchecked) +
                       " unchecked";
    // Shown even at zero on a TLS run, where zero is itself a result; incomplete appears only when
    // there is some.
    if (c.tls)
        line += ", " + std::to_string(c.intercepted) + " intercepted";
    if (c.incomplete > 0)
        line += ", " + std::to_string(c.incomplete) + " incomplete";
    return line;
}
