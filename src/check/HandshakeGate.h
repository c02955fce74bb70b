#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

// The TLS handshakes a run's probes have under way at once. A handshake is a few steps of
// cryptography with a trip through the proxy between them, and the engine's threads take
// their work in turn: let a burst of 500 in at once and each of them waits behind all the
// others at every step, so that all of them end near the end of the burst, and every probe
// takes its next entry that much later. Held to a few per thread, each ends soon after it
// began. The waiting is before the handshake's clock starts, so it never counts as its time.
class HandshakeGate
{
public:
    explicit HandshakeGate(int limit) : m_limit(std::max(1, limit)) {}

    // Calls `go` now when fewer than the limit are under way, else when a handshake under
    // way has left, in the order they came. `go` runs on the thread that let it in.
    void Enter(std::function<void()> go)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_under >= m_limit) {
                m_waiting.push_back(std::move(go));
                return;
            }
            ++m_under;
        }
        go();
    }

    // A handshake let in has ended (done, failed, cut or timed out): its place goes to the
    // first one waiting.
    void Leave()
    {
        std::function<void()> next;
        {
            std::lock_guard lock(m_mutex);
            if (m_waiting.empty()) {
                if (m_under > 0)
                    --m_under;
                return;
            }
            next = std::move(m_waiting.front());
            m_waiting.pop_front();
        }
        next();
    }

private:
    std::mutex m_mutex;
    const int m_limit;
    int m_under = 0;
    std::deque<std::function<void()>> m_waiting;
};
