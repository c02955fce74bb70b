#pragma once

#include "document/ResultLines.h"
#include "document/View.h"

class CQuorvantelixDoc;

// What the result pane of either window shows and when it is drawn again: the entry the
// last update hinted or the user selected, laid out by LayOutResult. It draws again only
// when that entry is another or has changed. A window's pane draws the lines and says how
// the toolkit is asked for a new drawing.
class CResultPane : public CView
{
public:
    explicit CResultPane(const CQuorvantelixDoc& doc) : m_doc(doc) {}

    void OnUpdate(CView* pSender, long lHint) override;
    void OnListsChanged(unsigned lists, long lHint) override;
    void OnEntryChanged(int nList, int nIndex) override;
    void OnSelectionChanged(long selection) override;

    // How often the pane has asked to be drawn again.
    int RedrawRequests() const { return m_nRedrawRequests; }
    // The figures and log of the entry shown; nothing is shown outside the lists.
    ResultLines Lines() const;

    int m_nEntry = -1;
    int m_nList = -1;

protected:
    // Asks the toolkit to draw the pane again.
    virtual void Invalidate() = 0;

private:
    // Shows the entry; draws again when it is another or `changed`.
    void Show(int nList, int nEntry, bool changed);

    const CQuorvantelixDoc& m_doc;
    int m_nRedrawRequests = 0;
};
