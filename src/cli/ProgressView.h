#pragma once

#include "cli/Stopwatch.h"
#include "document/View.h"
#include "platform/Message.h"
#include "proxylist/ProxyList.h"

#include <atomic>
#include <iosfwd>

class CQuorvantelixDoc;
class Diagnostics;

// Follows a check run for the progress display: which entries have finished. On a terminal
// one live line; elsewhere a line per finished entry; nothing when progress is not shown.
class ProgressView : public CView
{
public:
    // `interrupted` is watched during the run: once set, the probes under way are cut.
    ProgressView(Diagnostics& say, const ProxyLists& lists, bool interactive,
                 const std::atomic<bool>& interrupted);

    void OnUpdate(CView*, long) override {}
    platform::MessageTarget* GetMessageTarget() override { return &m_queue; }

    // Starts the document's check run and returns when it has ended; this thread's notices
    // (the built-in server's) are delivered meanwhile.
    void Run(CQuorvantelixDoc& doc);

private:
    // The longest wait for notices between looks at the run, and the live line's pace.
    static constexpr int kPassMs = 20;
    static constexpr double kDrawSeconds = 0.25;

    void OnMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam);
    void Draw();

    std::ostream& m_err;
    const ProxyLists& m_lists;
    bool m_interactive, m_quiet;
    const std::atomic<bool>& m_interrupted;
    // What the run's threads post, taken on this thread between notices.
    platform::MessageQueue m_queue;
    bool m_ended = false;
    // The probes each entry is to have, as the run goes by the document's settings.
    int m_repeat = 0;
    Stopwatch m_clock;
    bool m_done[NUM_LISTS][MAX_PROXY] = {};
    int m_total = 0, m_finished = 0, m_ok = 0, m_ng = 0, m_slow = 0;
};
