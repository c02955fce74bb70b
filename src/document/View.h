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

// The bit of list n in a set of lists, and the set of all four.
inline unsigned ListBit(int nList) { return nList >= 0 && nList < NUM_LISTS ? 1u << nList : 0u; }
inline constexpr unsigned kAllLists = (1u << NUM_LISTS) - 1;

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
    // Anything may have changed (the lists' bindings after the settings, a new start): the
    // view draws everything again; `lHint` names the entry to show.
    virtual void OnUpdate(CView* pSender, long lHint) = 0;
    // The entries of the lists in `lists` (bit n for list n) changed by an edit; the others
    // and every binding stayed. The document's selection has been set from `lHint`. A view
    // that draws lists one by one redraws those alone; by default, everything.
    virtual void OnListsChanged(unsigned /*lists*/, long lHint) { OnUpdate(nullptr, lHint); }
    // One entry's figures or log changed, as a probe step does: a view redraws that entry
    // alone, and a view that does not show it does nothing.
    virtual void OnEntryChanged(int /*nList*/, int /*nIndex*/) {}
    // Another view changed the document's selection to `selection` (item data, or
    // HINT_REFRESH for none).
    virtual void OnSelectionChanged(long /*selection*/) {}
    // A run or the fetch of the test file began or ended: the commands' states change.
    virtual void OnRunStateChanged() {}
    // A text for the status bar's message pane; nullptr clears it.
    virtual void OnStatusText(const char* /*text*/) {}
    // Where posted messages for this view go; nullptr when it takes none.
    virtual platform::MessageTarget* GetMessageTarget() { return nullptr; }
};
