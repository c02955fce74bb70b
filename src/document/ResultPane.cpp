/*
 * Remembers which entry is shown and asks for a redraw when a notice moves that choice or touches
 * its data. The handlers all end in Show; the text itself is laid out afresh from the lists by
 * Lines.
 */
#include "document/ResultPane.h"

#include "document/Document.h"

void CResultPane::OnUpdate(CView* pSender, long lHint)
{
    // A refresh from another view keeps the entry shown.
    if (pSender && lHint == HINT_REFRESH) {
        Show(m_nList, m_nEntry, true);
        return;
    }
    const HintEntry entry = DecodeHint(lHint);
    Show(entry.nList, entry.nIndex, true);
}

void CResultPane::OnListsChanged(unsigned lists, long lHint)
{
    const HintEntry entry = DecodeHint(lHint);
    // The bit tested is that of the list shown until now; a move to another entry redraws
    // regardless.
    Show(entry.nList, entry.nIndex, (lists & ListBit(m_nList)) != 0);
}

void CResultPane::OnEntryChanged(int nList, int nIndex)
{
    if (nList == m_nList && nIndex == m_nEntry)
        Show(nList, nIndex, true);
}

void CResultPane::OnSelectionChanged(long selection)
{
    // A folder or nothing: no entry is shown.
    const HintEntry entry = selection >= 0 ? DecodeHint(selection) : HintEntry{-1, -1};
    // Choosing the entry already shown again causes no redraw.
    Show(entry.nList, entry.nIndex, false);
}

ResultLines CResultPane::Lines() const { return LayOutResult(m_doc.Lists(), m_nList, m_nEntry); }

void CResultPane::Show(int nList, int nEntry, bool changed)
{
    if (!changed && nList == m_nList && nEntry == m_nEntry)
        return;
    m_nList = nList;
    m_nEntry = nEntry;
    ++m_nRedrawRequests;
    Invalidate();
}
