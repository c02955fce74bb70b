#include "cli/ListReport.h"

#include "platform/Files.h"
#include "proxylist/ProxyList.h"

#include <ostream>
#include <string>

namespace {

std::string count(long long n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

void ReportListLoads(std::ostream& err, bool quiet, int stdinList)
{
    for (int i = 0; i < NUM_LISTS; ++i) {
        const CProxyList& l = g_ProxyList[i];
        const bool fromStdin = i == stdinList;
        if (l.m_strListFile.empty() && !fromStdin)
            continue;
        const std::string head = "quorvantelix-check: list " + std::to_string(i) + ": ";
        if (l.m_load.unreadable) {
            err << head << l.m_strListFile
                << " cannot be read: the list starts empty and the file is not replaced\n";
        } else if (!quiet && (fromStdin || platform::PathExists(l.m_strListFile))) {
            err << head << (fromStdin ? "standard input" : l.m_strListFile) << ": "
                << count(l.m_nCount, "address", "addresses") << ", " << l.m_load.leftOut
                << " left out past the capacity of " << MAX_PROXY << ", "
                << count(l.m_load.noAddress, "line", "lines") << " without an address\n";
        }
    }
}

bool MaySaveCutLists(std::ostream& err, bool allowTruncate)
{
    bool cut = false, emptied = false;
    for (int i = 0; i < NUM_LISTS; ++i) {
        const CProxyList& l = g_ProxyList[i];
        if (l.m_strListFile.empty())
            continue;
        const std::string head = "quorvantelix-check: list " + std::to_string(i) + ": ";
        if (l.m_load.leftOut > 0) {
            cut = true;
            if (!allowTruncate)
                err << head << l.m_strListFile
                    << " holds more addresses than a list takes; saving would drop "
                    << count(l.m_load.leftOut, "address", "addresses") << "\n";
        } else if (l.m_nCount == 0 && l.m_load.noAddress > 0) {
            emptied = true;
            if (!allowTruncate)
                err << head << l.m_strListFile << " gave no address in its "
                    << count(l.m_load.noAddress, "line", "lines")
                    << "; saving would leave the file empty\n";
        }
    }
    if (allowTruncate || (!cut && !emptied))
        return true;
    if (cut)
        err << "quorvantelix-check: nothing was saved; --allow-truncate saves the first "
            << MAX_PROXY << " of each list\n";
    else
        err << "quorvantelix-check: nothing was saved; --allow-truncate saves all the same\n";
    return false;
}

void ReportListBackups(std::ostream& err)
{
    for (int i = 0; i < NUM_LISTS; ++i) {
        const CProxyList& l = g_ProxyList[i];
        if (l.m_strListFile.empty() || !ListFileBackedUp(l.m_strListFile))
            continue;
        err << "quorvantelix-check: list " << i << ": " << l.m_strListFile
            << " was not written back as it was; its old content was copied to " << l.m_strListFile
            << kBackupSuffix << "\n";
    }
}
