#pragma once

#include "document/ResultPane.h"

#include <QAbstractScrollArea>
#include <vector>

class CQuorvantelixDoc;

// The right pane: the figures and the probe log of the entry selected in the tree.
class CResultView : public QAbstractScrollArea, public CResultPane
{
public:
    explicit CResultView(const CQuorvantelixDoc& doc, QWidget* parent = nullptr);

    void OnInitialUpdate();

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

protected:
    void Invalidate() override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void SetScrollSizes(int width, int height);

    int m_nWidth = 100;
    int m_nHeight = 100;
};
