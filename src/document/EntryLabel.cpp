/*
 * Turns a list's entries into the figures, addresses and item data that a tree shows. TreeEntries
 * walks the list and calls TreeEntryOf for each position, which takes the entry's figures once and
 * hands that same copy on to LabelOf, so the status and the figure text agree even while a run
 * writes.
 */
#include "document/EntryLabel.h"

#include "document/View.h"

#include <cstdio>

std::string FigureText(const EntryFigures& f)
{
    char text[64] = "";
    switch (f.nStatus) {
    case STATUS_UNCHECKED:
        std::snprintf(text, sizeof text, "未検査");
        break;
    case STATUS_CHECKING:
        std::snprintf(text, sizeof text, "検査中");
        break;
    case STATUS_OK:
    case STATUS_SLOW: {
        // No success gives 0 instead of a division by zero. Digits are cut, not rounded: 10.0 over
        // 6 successes is 1.666..., shown as 1.66秒.
        const double t = f.nSuccess != 0 ? f.dTotalTime / f.nSuccess : 0.0;
        const int whole = static_cast<int>(t);
        const int hundredths = static_cast<int>((t - whole) * 100);
        std::snprintf(text, sizeof text, "%d.%02d秒", whole, hundredths);
        break;
    }
    case STATUS_NG: {
        // 2 successes in 3 tries make 66.66..., shown as 66.6％; no tries make 0.0％.
        const double r = f.nTry != 0 ? f.nSuccess * 100.0 / f.nTry : 0.0;
        const int whole = static_cast<int>(r);
        const int tenth = static_cast<int>((r - whole) * 10);
        std::snprintf(text, sizeof text, "%d.%d％", whole, tenth);
        break;
    }
    default:
        break;
    }
    return text;
}

EntryLabel LabelOf(const CProxyList& list, int nIndex, const EntryFigures& figures)
{
    return EntryLabel{FigureText(figures), {list.Shown(nIndex)}};
}

TreeEntry TreeEntryOf(const CProxyList& list, int nList, int nIndex)
{
    const EntryFigures figures = list.Figures(nIndex);
    return TreeEntry{nIndex, figures.nStatus, LabelOf(list, nIndex, figures),
                     EntryHint(nList, nIndex)};
}

std::vector<TreeEntry> TreeEntries(const CProxyList& list, int nList)
{
    std::vector<TreeEntry> entries;
    entries.reserve(static_cast<std::size_t>(list.m_nCount));
    for (int j = 0; j < list.m_nCount; ++j)
        entries.push_back(TreeEntryOf(list, nList, j));
    return entries;
}
