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

    // What a repaint draws, in Qt's characters.
    using Layout = ResultLayout<QString>;
    using Line = Layout::Line;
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
