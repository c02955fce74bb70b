/*
 * Starts a check run and follows it on the calling thread. Each pass delivers notices, looks at
 * the interrupt flag and empties the queue the run posts to. An update message names a list and an
 * entry, whose figures decide whether it is finished and may be counted and shown. The end message
 * closes the loop, and the document is told only after the run's threads have returned.
 */
#include "cli/ProgressView.h"

#include "check/CheckRun.h"
#include "check/NetExchange.h"
#include "cli/CheckOutput.h"
#include "cli/Diagnostics.h"
#include "document/Document.h"
#include "document/Notifier.h"

#include <cstdio>
#include <ostream>

ProgressView::ProgressView(Diagnostics& say, const ProxyLists& lists, bool interactive,
                           const std::atomic<bool>& interrupted)
    : m_err(say.Stream()), m_lists(lists), m_interactive(interactive),
      m_quiet(!say.Shows(Said::Progress)), m_interrupted(interrupted)
{
    for (int list = 0; list < NUM_LISTS; ++list)
        m_total += m_lists[list].m_nCount;
}

void ProgressView::Run(CQuorvantelixDoc& doc)
{
    m_clock.Start();
    const bool drawing = m_interactive && !m_quiet;
    Stopwatch sinceDrawn;
    m_ended = false;
    // Set before the run begins, since OnMessage needs it to tell a complete entry from one with
    // probes still to come.
    m_repeat = doc.Settings().nRepeat;
    doc.BeginCheck(&m_queue);
    while (!m_ended) {
        notify::Notifiers().ProcessEvents(kPassMs);
        // Ctrl+C ends the probes under way at once, not after their answers or time-outs.
        if (m_interrupted.load())
            ProbeStop().Stop();
        platform::Message m;
        while (!m_ended && m_queue.TryTake(m))
            OnMessage(m.msg, m.wParam, m.lParam);
        if (drawing && sinceDrawn.Seconds() >= kDrawSeconds) {
            Draw();
            sinceDrawn.Start();
        }
    }
    // The run's thread posts once more after its end, to this view's queue: the queue must
    // outlive that post, and the thread's last act is to say it has returned.
    while (!WaitForCheckRunsToReturn(1000)) {
    }
    doc.EndCheck();
    if (m_interactive && !m_quiet) {
        Draw();
        m_err << "\n";
    }
}

void ProgressView::OnMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (msg == WM_CHECK_END) {
        m_ended = true;
        return;
    }
    // The numbers index m_done and the lists, so they are checked first; wParam is unsigned and
    // needs no lower bound.
    if (msg != WM_VIEW_UPDATE || wParam >= NUM_LISTS || lParam < 0 || lParam >= MAX_PROXY)
        return;
    const int list = static_cast<int>(wParam), i = static_cast<int>(lParam);
    // An entry can be reported several times; m_done lets it count once.
    if (i >= m_lists[list].m_nCount || m_done[list][i])
        return;
    const EntryFigures f = m_lists[list].Figures(i);
    if (f.nStatus == STATUS_CHECKING || !EntryComplete(f, m_repeat))
        return;
    m_done[list][i] = true;
    ++m_finished;
    // Each comparison adds 1 or 0, so a finished entry raises at most one of the three counts.
    m_ok += f.nStatus == STATUS_OK;
    m_ng += f.nStatus == STATUS_NG;
    m_slow += f.nStatus == STATUS_SLOW;
    if (m_quiet)
        return;
    if (m_interactive) {
        Draw();
    } else {
        const CProxyList& l = m_lists[list];
        m_err << "[" << m_finished << "/" << m_total << "] "
              << EntryShown(l.m_strHost[i], l.m_nPort[i], DetectedForm(l.m_form[i], f.detection),
                            true)
              << " " << StatusWord(f.nStatus) << "\n";
        m_err.flush();
    }
}

void ProgressView::Draw()
{
    char line[160];
    // The carriage return writes over the previous line. The counts and the time only grow during
    // a run, so no old characters are left behind a shorter text.
    std::snprintf(line, sizeof line, "\r%d/%d done   OK %d   NG %d   SLOW %d   %.1f s ", m_finished,
                  m_total, m_ok, m_ng, m_slow, m_clock.Seconds());
    m_err << line;
    m_err.flush();
}
