#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace platform {

// Whatever receives posted messages: the counterpart of a window handle. Post() is called
// from any thread and must return at once; the receiver handles the message later on its
// own thread.
class MessageTarget
{
public:
    virtual ~MessageTarget();
    virtual void Post(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) = 0;
};

bool PostMessage(MessageTarget* target, std::uint32_t msg, std::uintptr_t wParam,
                 std::intptr_t lParam);

struct Message
{
    std::uint32_t msg = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
};

// A thread-safe queue of posted messages, for receivers that poll (tests, tools).
class MessageQueue : public MessageTarget
{
public:
    void Post(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override;

    // Waits up to `timeoutMs` for a message; false when none came.
    bool Take(Message& out, int timeoutMs);
    bool TryTake(Message& out) { return Take(out, 0); }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Message> m_queue;
};

} // namespace platform
