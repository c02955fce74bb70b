/*
 * Lays out one entry's result as positioned lines: its figures at y 0, then the log's lines, 20
 * apart from y 40.
 */
#include "document/ResultLines.h"

#include "proxylist/ProxyList.h"

#include <cstdio>

ResultLines LayOutResult(const ProxyLists& lists, int nList, int nEntry)
{
    ResultLines layout;
    if (nList < 0 || nList >= NUM_LISTS || nEntry < 0 || nEntry >= MAX_PROXY)
        return layout;
    const EntryFigures f = lists[nList].Figures(nEntry);
    // Without a success the total stands in for the average (it is 0 then).
    const double average = f.nSuccess != 0 ? f.dTotalTime / f.nSuccess : f.dTotalTime;
    char figures[160];
    std::snprintf(figures, sizeof figures, "総試行 %d 回、成功 %d 回、平均時間 %.3f 秒", f.nTry,
                  f.nSuccess, average);
    layout.shown = true;
    layout.lines.push_back({0, figures, true});
    const std::string& log = f.strLog;
    int n = 2;
    for (size_t p = 0; p < log.size();) {
        const size_t end = log.find("\r\n", p);
        // Text after the last CRLF is left out, so an unterminated line is not shown.
        if (end == std::string::npos)
            break;
        layout.lines.push_back({20 * n, log.substr(p, end - p), false});
        p = end + 2;
        ++n;
    }
    // Two log lines, at y 40 and 60, leave n at 4 and give 130; an empty log gives 90.
    layout.height = 20 * n + 50;
    return layout;
}
