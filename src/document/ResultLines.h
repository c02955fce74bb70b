#pragma once

#include "proxylist/ProxyList.h"

#include <string>
#include <vector>

// What the result view shows of an entry, for both windows: the figures line (the
// program's own UTF-8 text) and the log's lines (bytes of the system's code page, as the
// probe wrote them), each with its position, and the height to scroll.
struct ResultLine
{
    int y;
    std::string text;
    bool ownText; // UTF-8 of the program's own, else bytes of the system's code page
};
struct ResultLines
{
    bool shown = false; // an entry is chosen
    std::vector<ResultLine> lines;
    int height = 0;
};

// Reads entry nEntry of list nList under the result lock; nothing is shown outside the lists.
ResultLines LayOutResult(const ProxyLists& lists, int nList, int nEntry);
