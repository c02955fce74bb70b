#include "document/Notifier.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

// The source of programs without a toolkit: an epoll set of the watched sockets, so a wait
// costs what is ready, not what is open (the server may hold thousands of connections);
// timers kept beside it.
namespace notify {

namespace {

using Clock = std::chrono::steady_clock;

struct Watched
{
    platform::SocketHandle socket;
    Source::SocketHandler handler;
    unsigned events = 0;
    bool alive = true;
    bool inSet = false;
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
    PollSource()
        : m_epoll(::epoll_create1(EPOLL_CLOEXEC)), m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        // Posted tasks wake the wait through an eventfd in the set; its entry is told apart
        // from the sockets' by its address.
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.ptr = &m_posted;
        if (m_epoll >= 0 && m_wake >= 0)
            ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &ev);
    }
    ~PollSource() override
    {
        if (m_wake >= 0)
            ::close(m_wake);
        if (m_epoll >= 0)
            ::close(m_epoll);
    }
    PollSource(const PollSource&) = delete;
    PollSource& operator=(const PollSource&) = delete;

    // What the set waits for on the entry's socket, from what its notifier wants.
    void Update(Watched& w);
    // The notifier has gone: out of the set now, freed after the pass that may still hold it.
    void Forget(Watched& w);

    std::unique_ptr<SocketNotifier> Watch(platform::SocketHandle socket,
                                          SocketHandler handler) override;
    std::unique_ptr<RepeatingTimer> MakeTimer(std::function<void()> onTimeout) override;
    void Post(std::function<void()> task) override;
    void ProcessEvents(int maxWaitMs) override;

private:
    // Runs what was posted so far; false when nothing was.
    bool runPosted();
    // One poll over every socket and the delivery of what it found; false when nothing
    // was ready.
    bool pass(int maxWaitMs);
    int waitMs(int maxWaitMs, Clock::time_point now) const;
    void fireDueTimers();

    int m_epoll;
    // Entries live as long as their notifier or timer, and a little longer while a pass
    // still holds them: a handler may destroy its own notifier.
    std::unordered_map<Watched*, std::shared_ptr<Watched>> m_watched;
    std::vector<std::shared_ptr<Watched>> m_forgotten;
    std::vector<std::shared_ptr<Timed>> m_timers;
    // Tasks posted from any thread, and the eventfd that tells the wait about them.
    int m_wake;
    std::mutex m_postedMutex;
    std::vector<std::function<void()>> m_posted;
};

class PollNotifier final : public SocketNotifier
{
public:
    PollNotifier(PollSource& source, Watched& entry) : m_source(source), m_entry(entry) {}
    ~PollNotifier() override { m_source.Forget(m_entry); }
    void Select(unsigned events) override
    {
        m_entry.events = events;
        m_source.Update(m_entry);
    }

private:
    PollSource& m_source;
    Watched& m_entry;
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
    Watched& w = *entry;
    m_watched.emplace(&w, std::move(entry));
    return std::make_unique<PollNotifier>(*this, w);
}

void PollSource::Update(Watched& w)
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

void PollSource::Forget(Watched& w)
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

std::unique_ptr<RepeatingTimer> PollSource::MakeTimer(std::function<void()> onTimeout)
{
    auto entry = std::make_shared<Timed>();
    entry->onTimeout = std::move(onTimeout);
    m_timers.push_back(entry);
    return std::make_unique<PollTimer>(std::move(entry));
}

void PollSource::Post(std::function<void()> task)
{
    bool first;
    {
        std::lock_guard lock(m_postedMutex);
        first = m_posted.empty();
        m_posted.push_back(std::move(task));
    }
    // One wake-up for a batch: the pass that reads the counter takes every task there is.
    if (first) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
    }
}

bool PollSource::runPosted()
{
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(m_wake, &count, sizeof count);
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard lock(m_postedMutex);
        tasks.swap(m_posted);
    }
    for (auto& task : tasks)
        task();
    return !tasks.empty();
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
    m_forgotten.clear();
    std::erase_if(m_timers, [](const auto& t) { return !t->alive; });

    constexpr int kBatch = 256;
    epoll_event got[kBatch];
    int ready;
    do {
        ready = ::epoll_wait(m_epoll, got, kBatch, waitMs(maxWaitMs, Clock::now()));
    } while (ready < 0 && errno == EINTR);

    bool delivered = false;
    for (int i = 0; i < ready; ++i) {
        if (got[i].data.ptr == &m_posted) {
            delivered = runPosted() || delivered;
            continue;
        }
        // A handler before this one may have closed this socket or changed what it wants;
        // a forgotten entry stays allocated until the next pass.
        Watched& w = *static_cast<Watched*>(got[i].data.ptr);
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
