/*
 * Paints the lines of the result pane into a scrolling viewport. ComputeLayout gets them from the
 * CResultPane base, paintEvent draws them shifted by the scroll bars and then takes the scroll
 * height from the layout, and the stored extent lets resizeEvent recompute the ranges.
 */
#include "ui/ResultView.h"

#include "proxylist/ProxyList.h"

#include <QPainter>
#include <QScrollBar>
#include <cstdio>

CResultView::CResultView(const CQuorvantelixDoc& doc, QWidget* parent)
    : QAbstractScrollArea(parent), CResultPane(doc)
{
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
}

void CResultView::OnInitialUpdate()
{
    OnUpdate(nullptr, 0);
    SetScrollSizes(100, 100);
}

void CResultView::Invalidate() { viewport()->update(); }

CResultView::Layout CResultView::ComputeLayout() const
{
    return LayOut<QString>(
        [](const ResultLine& line) {
            // Lines marked ownText are decoded as UTF-8, the others in the system's local 8-bit
            // encoding.
            return line.ownText ? QString::fromUtf8(line.text.c_str())
                                : QString::fromLocal8Bit(line.text);
        },
        [](int y) { return y; });
}

void CResultView::paintEvent(QPaintEvent*)
{
    const Layout layout = ComputeLayout();
    if (!layout.shown)
        return;
    QPainter g(viewport());
    g.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    g.setPen(palette().color(QPalette::Text));
    // The offset is added because the painter is shifted left by it: a viewport 80 wide, scrolled
    // by 20, gives a width of 120, drawn from -20 to 100.
    const int width = std::max(viewport()->width(), m_nWidth) + horizontalScrollBar()->value();
    for (const Line& line : layout.lines)
        g.drawText(QRect(0, line.y, width, 20), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   line.text);
    SetScrollSizes(100, layout.height);
}

void CResultView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    SetScrollSizes(m_nWidth, m_nHeight);
}

void CResultView::SetScrollSizes(int width, int height)
{
    m_nWidth = width;
    m_nHeight = height;
    const QSize page = viewport()->size();
    // Content that fits gives an empty range, which leaves nothing to scroll.
    horizontalScrollBar()->setRange(0, std::max(0, width - page.width()));
    horizontalScrollBar()->setPageStep(page.width());
    horizontalScrollBar()->setSingleStep(std::max(1, page.width() / 10));
    verticalScrollBar()->setRange(0, std::max(0, height - page.height()));
    verticalScrollBar()->setPageStep(page.height());
    verticalScrollBar()->setSingleStep(std::max(1, page.height() / 10));
}
