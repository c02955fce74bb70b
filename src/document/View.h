#pragma once

#include "proxylist/ProxyList.h"

namespace platform {
class MessageTarget;
}

// Update hints, also the tree's item data: a list's folder is -(list + 1), an entry
// list * 65536 + entry; HINT_REFRESH names neither (the tree's "nothing selected").
inline constexpr long HINT_REFRESH = -1000;
inline long EntryHint(int nList, int nIndex) { return nList * 65536L + nIndex; }
inline long FolderHint(int nList) { return -(nList + 1L); }

// A hint read as an entry: the list is the hint shifted right by 16, the entry its low 16
// bits. An entry hint gives back what EntryHint was given; any negative hint (a folder,
// HINT_REFRESH, no selection) gives a negative list.
struct HintEntry
{
    int nList;
    int nIndex;
};
inline HintEntry DecodeHint(long lHint)
{
    return HintEntry{static_cast<int>(lHint >> 16), static_cast<int>(lHint & 0xFFFF)};
}
// The list whose folder the hint names, or -1 when it names none.
inline int HintFolder(long lHint)
{
    return lHint < 0 && lHint >= -NUM_LISTS ? static_cast<int>(-lHint - 1) : -1;
}

// Where a paste or a drop on the item of `hint` inserts: on a folder the top of its list, on
// an entry right after it.
inline void InsertionPoint(long hint, int& nList, int& nPos)
{
    if (hint < 0) {
        nList = HintFolder(hint);
        nPos = 0;
    } else {
        const HintEntry entry = DecodeHint(hint);
        nList = entry.nList;
        nPos = entry.nIndex + 1;
    }
}

// One view of the document: updated in registration order, and reachable by posted
// messages through its message target.
class CView
{
public:
    virtual ~CView();
    virtual void OnUpdate(CView* pSender, long lHint) = 0;
    // One entry's figures or log changed, as a probe step does: a view redraws that entry
    // alone, and a view that does not show it does nothing.
    virtual void OnEntryChanged(int /*nList*/, int /*nIndex*/) {}
    // Where posted messages for this view go; nullptr when it takes none.
    virtual platform::MessageTarget* GetMessageTarget() { return nullptr; }
};
