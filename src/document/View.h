#pragma once

namespace platform {
class MessageTarget;
}

// Update hints: a list's folder is -(list + 1), an entry list * 65536 + entry, and
// HINT_REFRESH asks the views to repaint what they show.
inline constexpr long HINT_REFRESH = -1000;
inline long EntryHint(int nList, int nIndex) { return nList * 65536L + nIndex; }

// One view of the document: updated in registration order, and reachable by posted
// messages through its message target.
class CView
{
public:
    virtual ~CView();
    virtual void OnUpdate(CView* pSender, long lHint) = 0;
    // Where posted messages for this view go; nullptr when it takes none.
    virtual platform::MessageTarget* GetMessageTarget() { return nullptr; }
};
