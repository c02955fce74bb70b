#include "cli/ProgressView.h"

#include "check/CheckRun.h"
#include "check/NetExchange.h"
#include "cli/CheckOutput.h"
#include "cli/Diagnostics.h"
#include "document/Document.h"

#include <QTimer>
#include <cstdio>
#include <ostream>

ProgressView::ProgressView(Diagnostics& say, bool interactive, const std::atomic<bool>& interrupted)
    : m_err(say.Stream()), m_interactive(interactive), m_quiet(!say.Shows(Said::Progress)),
      m_interrupted(interrupted), m_target([this](std::uint32_t msg, std::uintptr_t w,
                                                  std::intptr_t l) { OnMessage(msg, w, l); })
{
    for (int list = 0; list < NUM_LISTS; ++list)
        m_total += g_ProxyList[list].m_nCount;
}

void ProgressView::Run(CQuorvantelixDoc& doc)
{
    m_clock.start();
    QTimer tick;
    if (m_interactive && !m_quiet) {
        QObject::connect(&tick, &QTimer::timeout, [this] { Draw(); });
        tick.start(250);
    }
    // Ctrl+C ends the probes under way at once, not after their answers or time-outs.
    QTimer interrupt;
    QObject::connect(&interrupt, &QTimer::timeout, [this] {
        if (m_interrupted.load())
            ProbeStop().Stop();
    });
    interrupt.start(50);
    doc.BeginCheck(&m_target);
    m_loop.exec();
    doc.EndCheck();
    if (m_interactive && !m_quiet) {
        Draw();
        m_err << "\n";
    }
}

void ProgressView::OnMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (msg == WM_CHECK_END) {
        m_loop.quit();
        return;
    }
    if (msg != WM_VIEW_UPDATE || wParam >= NUM_LISTS || lParam < 0 || lParam >= MAX_PROXY)
        return;
    const int list = static_cast<int>(wParam), i = static_cast<int>(lParam);
    if (i >= g_ProxyList[list].m_nCount || m_done[list][i])
        return;
    const EntryFigures f = g_ProxyList[list].Figures(i);
    if (f.nStatus == STATUS_CHECKING || !EntryComplete(f))
        return;
    m_done[list][i] = true;
    ++m_finished;
    m_ok += f.nStatus == STATUS_OK;
    m_ng += f.nStatus == STATUS_NG;
    m_slow += f.nStatus == STATUS_SLOW;
    if (m_quiet)
        return;
    if (m_interactive) {
        Draw();
    } else {
        m_err << "[" << m_finished << "/" << m_total << "] " << g_ProxyList[list].Shown(i, true)
              << " " << StatusWord(f.nStatus) << "\n";
        m_err.flush();
    }
}

void ProgressView::Draw()
{
    char line[160];
    std::snprintf(line, sizeof line, "\r%d/%d done   OK %d   NG %d   SLOW %d   %.1f s ", m_finished,
                  m_total, m_ok, m_ng, m_slow, static_cast<double>(m_clock.elapsed()) / 1000.0);
    m_err << line;
    m_err.flush();
}
