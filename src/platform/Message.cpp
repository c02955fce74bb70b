#include "platform/Message.h"

#include <chrono>

namespace platform {

MessageTarget::~MessageTarget() = default;

bool PostMessage(MessageTarget* target, std::uint32_t msg, std::uintptr_t wParam,
                 std::intptr_t lParam)
{
    if (!target)
        return false;
    target->Post(msg, wParam, lParam);
    return true;
}

void MessageQueue::Post(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    // Notify under the lock: once the taker holds the lock again, this poster is done with
    // the queue, so the taker may destroy it after the last message.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.push_back(Message{msg, wParam, lParam});
    m_ready.notify_one();
}

bool MessageQueue::Take(Message& out, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_ready.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [this] { return !m_queue.empty(); }))
        return false;
    out = m_queue.front();
    m_queue.pop_front();
    return true;
}

} // namespace platform
