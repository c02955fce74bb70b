#include "document/Notifier.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <vector>

// The source of programs without a toolkit: one poll() over every watched socket, timers
// kept beside it.
namespace notify {

namespace {

using Clock = std::chrono::steady_clock;

struct Watched
{
    platform::SocketHandle socket;
    Source::SocketHandler handler;
    unsigned events = 0;
    bool alive = true;
};

struct Timed
{
    std::function<void()> onTimeout;
    Clock::duration interval{};
    Clock::time_point due{};
    bool active = false;
    bool alive = true;
};

class PollSource final : public Source
{
public:
    std::unique_ptr<SocketNotifier> Watch(platform::SocketHandle socket,
                                          SocketHandler handler) override;
    std::unique_ptr<RepeatingTimer> MakeTimer(std::function<void()> onTimeout) override;
    void ProcessEvents(int maxWaitMs) override;

private:
    // One poll over every socket and the delivery of what it found; false when nothing
    // was ready.
    bool pass(int maxWaitMs);
    int waitMs(int maxWaitMs, Clock::time_point now) const;
    void fireDueTimers();

    // Entries live as long as their notifier or timer, and a little longer while a pass
    // still holds them: a handler may destroy its own notifier.
    std::vector<std::shared_ptr<Watched>> m_watched;
    std::vector<std::shared_ptr<Timed>> m_timers;
};

class PollNotifier final : public SocketNotifier
{
public:
    explicit PollNotifier(std::shared_ptr<Watched> entry) : m_entry(std::move(entry)) {}
    ~PollNotifier() override { m_entry->alive = false; }
    void Select(unsigned events) override { m_entry->events = events; }

private:
    std::shared_ptr<Watched> m_entry;
};

class PollTimer final : public RepeatingTimer
{
public:
    explicit PollTimer(std::shared_ptr<Timed> entry) : m_entry(std::move(entry)) {}
    ~PollTimer() override { m_entry->alive = false; }
    void Start(int intervalMs) override
    {
        m_entry->interval = std::chrono::milliseconds(std::max(intervalMs, 0));
        m_entry->due = Clock::now() + m_entry->interval;
        m_entry->active = true;
    }
    void Stop() override { m_entry->active = false; }

private:
    std::shared_ptr<Timed> m_entry;
};

std::unique_ptr<SocketNotifier> PollSource::Watch(platform::SocketHandle socket,
                                                  SocketHandler handler)
{
    auto entry = std::make_shared<Watched>(Watched{socket, std::move(handler)});
    m_watched.push_back(entry);
    return std::make_unique<PollNotifier>(std::move(entry));
}

std::unique_ptr<RepeatingTimer> PollSource::MakeTimer(std::function<void()> onTimeout)
{
    auto entry = std::make_shared<Timed>();
    entry->onTimeout = std::move(onTimeout);
    m_timers.push_back(entry);
    return std::make_unique<PollTimer>(std::move(entry));
}

int PollSource::waitMs(int maxWaitMs, Clock::time_point now) const
{
    Clock::duration wait = std::chrono::milliseconds(std::max(maxWaitMs, 0));
    for (const auto& t : m_timers) {
        if (t->alive && t->active)
            wait = std::min(wait, std::max(t->due - now, Clock::duration::zero()));
    }
    // Rounded up, so a timer is not polled for again just short of its time.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
}

void PollSource::ProcessEvents(int maxWaitMs)
{
    // What is ready now is delivered before returning, also what became ready through a
    // delivery (the first bytes of a connection just accepted), as a toolkit's loop does.
    constexpr int kMorePasses = 16;
    if (pass(maxWaitMs)) {
        for (int i = 0; i < kMorePasses && pass(0); ++i) {
        }
    }
    fireDueTimers();
}

bool PollSource::pass(int maxWaitMs)
{
    std::erase_if(m_watched, [](const auto& w) { return !w->alive; });
    std::erase_if(m_timers, [](const auto& t) { return !t->alive; });

    std::vector<std::shared_ptr<Watched>> polled;
    std::vector<pollfd> fds;
    for (const auto& w : m_watched) {
        if (w->events == 0)
            continue;
        short want = 0;
        if (w->events & (kReadable | kAcceptable))
            want |= POLLIN;
        if (w->events & kWritable)
            want |= POLLOUT;
        polled.push_back(w);
        fds.push_back(pollfd{static_cast<int>(w->socket), want, 0});
    }
    int ready;
    do {
        ready = ::poll(fds.data(), fds.size(), waitMs(maxWaitMs, Clock::now()));
    } while (ready < 0 && errno == EINTR);

    bool delivered = false;
    for (std::size_t i = 0; ready > 0 && i < fds.size(); ++i) {
        const short got = fds[i].revents;
        if (got == 0)
            continue;
        // A handler before this one may have closed this socket or changed what it wants.
        Watched& w = *polled[i];
        if (!w.alive)
            continue;
        // A hang-up or an error is news for whichever notice is wanted: the next call
        // reports it.
        const bool broken = (got & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        unsigned events = 0;
        if ((got & POLLIN) || broken)
            events |= w.events & (kReadable | kAcceptable);
        if ((got & POLLOUT) || broken)
            events |= w.events & kWritable;
        if (events != 0) {
            w.handler(events);
            delivered = true;
        }
    }
    return delivered;
}

void PollSource::fireDueTimers()
{
    const Clock::time_point now = Clock::now();
    const std::vector<std::shared_ptr<Timed>> timers = m_timers;
    for (const auto& t : timers) {
        if (!t->alive || !t->active || t->due > now)
            continue;
        t->due = now + t->interval;
        t->onTimeout();
    }
}

} // namespace

Source& SystemNotifiers()
{
    // Kept to the end of the process, like the connections it may still watch then.
    static PollSource* source = new PollSource;
    return *source;
}

} // namespace notify
