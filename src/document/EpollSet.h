#pragma once

#include "document/Notifier.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace notify {

struct EpollWatched;

// The watched sockets of a Linux program in one epoll set: a wait costs what is ready, not
// what is open (the server may hold thousands of connections), and a socket's wishes are
// told to the kernel only when they change. The set's own descriptor is readable while a
// notice is due, so a toolkit's loop can watch that one descriptor for all of them.
class EpollSet
{
public:
    EpollSet();
    ~EpollSet();
    EpollSet(const EpollSet&) = delete;
    EpollSet& operator=(const EpollSet&) = delete;

    int Descriptor() const { return m_epoll; }
    std::unique_ptr<SocketNotifier> Watch(platform::SocketHandle socket,
                                          Source::SocketHandler handler);
    // Waits up to `waitMs` (0: not at all) for notices and delivers them; false when none
    // was delivered.
    bool Deliver(int waitMs);

    // What the set waits for on the entry's socket, from what its notifier wants.
    void Update(EpollWatched& w);
    // The notifier has gone: out of the set now, freed after the pass that may still hold it.
    void Forget(EpollWatched& w);

private:
    int m_epoll;
    // Entries live as long as their notifier, and a little longer while a pass still holds
    // them: a handler may destroy its own notifier.
    std::unordered_map<EpollWatched*, std::shared_ptr<EpollWatched>> m_watched;
    std::vector<std::shared_ptr<EpollWatched>> m_forgotten;
    // Passes under way: more than one while a handler delivers within its own pass.
    int m_passes = 0;
};

} // namespace notify
