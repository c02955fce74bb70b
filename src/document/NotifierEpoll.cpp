#include "document/EpollSet.h"
#include "document/Notifier.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <sys/epoll.h>
#include <unistd.h>
#include <vector>

namespace notify {

struct EpollWatched
{
    platform::SocketHandle socket;
    Source::SocketHandler handler;
    unsigned events = 0;
    bool alive = true;
    bool inSet = false;
};

namespace {

class EpollNotifier final : public SocketNotifier
{
public:
    EpollNotifier(EpollSet& set, EpollWatched& entry) : m_set(set), m_entry(entry) {}
    ~EpollNotifier() override { m_set.Forget(m_entry); }
    void Select(unsigned events) override
    {
        // A connection asks for the same notice again after every send that would have
        // blocked; the kernel is told only of a change.
        if (events == m_entry.events && m_entry.inSet)
            return;
        m_entry.events = events;
        m_set.Update(m_entry);
    }

private:
    EpollSet& m_set;
    EpollWatched& m_entry;
};

} // namespace

EpollSet::EpollSet() : m_epoll(::epoll_create1(EPOLL_CLOEXEC)) {}

EpollSet::~EpollSet()
{
    if (m_epoll >= 0)
        ::close(m_epoll);
}

std::unique_ptr<SocketNotifier> EpollSet::Watch(platform::SocketHandle socket,
                                                Source::SocketHandler handler)
{
    auto entry = std::make_shared<EpollWatched>(EpollWatched{socket, std::move(handler)});
    EpollWatched& w = *entry;
    m_watched.emplace(&w, std::move(entry));
    return std::make_unique<EpollNotifier>(*this, w);
}

void EpollSet::Update(EpollWatched& w)
{
    epoll_event ev{};
    if (w.events & (kReadable | kAcceptable))
        ev.events |= EPOLLIN;
    if (w.events & kWritable)
        ev.events |= EPOLLOUT;
    ev.data.ptr = &w;
    const int fd = static_cast<int>(w.socket);
    if (!w.inSet) {
        w.inSet = ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev) == 0;
        return;
    }
    // Wanting nothing keeps the socket in the set with no events, which reports only
    // errors, and those are delivered to no notice.
    ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &ev);
}

void EpollSet::Forget(EpollWatched& w)
{
    w.alive = false;
    if (w.inSet)
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, static_cast<int>(w.socket), nullptr);
    w.inSet = false;
    const auto found = m_watched.find(&w);
    if (found == m_watched.end())
        return;
    m_forgotten.push_back(std::move(found->second));
    m_watched.erase(found);
}

bool EpollSet::Deliver(int waitMs)
{
    // A handler that runs a loop of its own (a toolkit's modal one) delivers within this
    // pass: the entries forgotten meanwhile are freed only once the outermost pass is over.
    if (m_passes == 0)
        m_forgotten.clear();
    ++m_passes;
    struct PassEnd
    {
        int& passes;
        ~PassEnd() { --passes; }
    } const end{m_passes};
    constexpr int kBatch = 256;
    epoll_event got[kBatch];
    int ready;
    do {
        ready = ::epoll_wait(m_epoll, got, kBatch, waitMs);
    } while (ready < 0 && errno == EINTR);

    bool delivered = false;
    for (int i = 0; i < ready; ++i) {
        // A handler before this one may have closed this socket or changed what it wants;
        // a forgotten entry stays allocated until the next pass.
        EpollWatched& w = *static_cast<EpollWatched*>(got[i].data.ptr);
        if (!w.alive || w.events == 0)
            continue;
        // A hang-up or an error is news for whichever notice is wanted: the next call
        // reports it.
        const std::uint32_t bits = got[i].events;
        const bool broken = (bits & (EPOLLHUP | EPOLLERR)) != 0;
        unsigned events = 0;
        if ((bits & EPOLLIN) || broken)
            events |= w.events & (kReadable | kAcceptable);
        if ((bits & EPOLLOUT) || broken)
            events |= w.events & kWritable;
        if (events != 0) {
            w.handler(events);
            delivered = true;
        }
    }
    return delivered;
}

// The source of programs without a toolkit: the epoll set, and timers kept beside it.
namespace {

using Clock = std::chrono::steady_clock;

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
                                          SocketHandler handler) override
    {
        return m_sockets.Watch(socket, std::move(handler));
    }
    std::unique_ptr<RepeatingTimer> MakeTimer(std::function<void()> onTimeout) override;
    void ProcessEvents(int maxWaitMs) override;

private:
    // One wait on the set and the delivery of what it found; false when nothing was ready.
    bool pass(int maxWaitMs);
    int waitMs(int maxWaitMs, Clock::time_point now) const;
    void fireDueTimers();

    EpollSet m_sockets;
    std::vector<std::shared_ptr<Timed>> m_timers;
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
    std::erase_if(m_timers, [](const auto& t) { return !t->alive; });
    return m_sockets.Deliver(waitMs(maxWaitMs, Clock::now()));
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
