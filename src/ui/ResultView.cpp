#include "ui/ResultView.h"

#include "proxylist/ProxyList.h"

#include <QPainter>
#include <QScrollBar>
#include <cstdio>

CResultView::CResultView(QWidget* parent) : QAbstractScrollArea(parent)
{
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
}

void CResultView::OnInitialUpdate()
{
    OnUpdate(nullptr, 0);
    SetScrollSizes(100, 100);
}

void CResultView::OnUpdate(CView* pSender, long lHint)
{
    if (!pSender || lHint != HINT_REFRESH) {
        const HintEntry entry = DecodeHint(lHint);
        m_nList = entry.nList;
        m_nEntry = entry.nIndex;
    }
    viewport()->update();
}

CResultView::Layout CResultView::ComputeLayout() const
{
    Layout layout;
    if (m_nList < 0 || m_nList >= NUM_LISTS || m_nEntry < 0 || m_nEntry >= MAX_PROXY)
        return layout;
    const EntryFigures f = g_ProxyList[m_nList].Figures(m_nEntry);
    // Without a success the total stands in for the average (it is 0 then).
    const double average = f.nSuccess != 0 ? f.dTotalTime / f.nSuccess : f.dTotalTime;
    char figures[160];
    std::snprintf(figures, sizeof figures, "総試行 %d 回、成功 %d 回、平均時間 %.3f 秒", f.nTry,
                  f.nSuccess, average);
    layout.shown = true;
    layout.lines.push_back({0, QString::fromUtf8(figures)});
    const std::string& log = f.strLog;
    int n = 2;
    for (size_t p = 0; p < log.size();) {
        const size_t end = log.find("\r\n", p);
        if (end == std::string::npos)
            break;
        layout.lines.push_back({20 * n, QString::fromLocal8Bit(log.substr(p, end - p))});
        p = end + 2;
        ++n;
    }
    layout.height = 20 * n + 50;
    return layout;
}

void CResultView::paintEvent(QPaintEvent*)
{
    const Layout layout = ComputeLayout();
    if (!layout.shown)
        return;
    QPainter g(viewport());
    g.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    g.setPen(palette().color(QPalette::Text));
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
    horizontalScrollBar()->setRange(0, std::max(0, width - page.width()));
    horizontalScrollBar()->setPageStep(page.width());
    horizontalScrollBar()->setSingleStep(std::max(1, page.width() / 10));
    verticalScrollBar()->setRange(0, std::max(0, height - page.height()));
    verticalScrollBar()->setPageStep(page.height());
    verticalScrollBar()->setSingleStep(std::max(1, page.height() / 10));
}
