#pragma once

#include "document/View.h"

#include <QAbstractScrollArea>
#include <vector>

class CQuorvantelixDoc;

// The right pane: the figures and the probe log of the entry selected in the tree.
class CResultView : public QAbstractScrollArea, public CView
{
public:
    explicit CResultView(const CQuorvantelixDoc& doc, QWidget* parent = nullptr);

    void OnInitialUpdate();
    void OnUpdate(CView* pSender, long lHint) override;
    // The pane draws again only when the entry it shows is another or has changed.
    void OnListsChanged(unsigned lists, long lHint) override;
    void OnEntryChanged(int nList, int nIndex) override;
    void OnSelectionChanged(long selection) override;
    // How often the pane has asked to be drawn again.
    int RedrawRequests() const { return m_nRedrawRequests; }

    struct Line
    {
        int y;
        QString text;
    };
    // What a repaint draws: the figures line and the log lines with their positions, and
    // the scrollable height. Empty when no entry is shown.
    struct Layout
    {
        bool shown = false;
        std::vector<Line> lines;
        int height = 100;
    };
    Layout ComputeLayout() const;
    int ScrollHeight() const { return m_nHeight; }

    int m_nEntry = -1;
    int m_nList = -1;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void SetScrollSizes(int width, int height);

    void Redraw();

    const CQuorvantelixDoc& m_doc;
    int m_nRedrawRequests = 0;
    int m_nWidth = 100;
    int m_nHeight = 100;
};
