#pragma once

#include "platform/Socket.h"

#include <functional>
#include <memory>

// Where the built-in server learns that a socket is ready or that time has passed. The
// server's logic is the same for every front-end; only this source differs: the toolkit's
// own notifiers in the Qt programs, window messages in the Win32 window, a plain poll loop
// for programs without either. Everything is called and delivered on the one thread that
// runs the server (the user-interface thread), except Post, which any thread may call.
namespace notify {

enum Event : unsigned {
    kReadable = 1,   // bytes to read, or the peer has closed
    kWritable = 2,   // room to send
    kAcceptable = 4, // a connection waits on a listening socket
};

// The notices wanted for one socket. A notice may come when nothing is there after all
// (the handler's call then reports "would block"); a handler may destroy its notifier.
class SocketNotifier
{
public:
    virtual ~SocketNotifier();
    // Which notices are wanted from now on (a combination of Event; 0 for none). After a
    // send that would have blocked, kWritable is asked for again: that brings the next
    // kWritable on every source.
    virtual void Select(unsigned events) = 0;
};

// A timer that fires every interval until stopped; Start while running starts it anew.
class RepeatingTimer
{
public:
    virtual ~RepeatingTimer();
    virtual void Start(int intervalMs) = 0;
    virtual void Stop() = 0;
};

class Source
{
public:
    using SocketHandler = std::function<void(unsigned events)>;

    virtual ~Source();
    // Notices for `socket` go to `handler`; none are wanted until Select. The notifier
    // must go before the socket is closed.
    virtual std::unique_ptr<SocketNotifier> Watch(platform::SocketHandle socket,
                                                  SocketHandler handler) = 0;
    virtual std::unique_ptr<RepeatingTimer> MakeTimer(std::function<void()> onTimeout) = 0;
    // Runs `task` on the server's thread soon, in the order posted: how work done on
    // another thread hands its result back. Safe from any thread, once the source has
    // been used on its own (a socket watched).
    virtual void Post(std::function<void()> task) = 0;
    // Waits up to `maxWaitMs` for notices and delivers them: for a program (or a test) that
    // runs its own loop.
    virtual void ProcessEvents(int maxWaitMs) = 0;
};

// The source in force: the one a front-end installed, else this system's own (a poll
// loop, or on Windows a message-only window of the calling thread).
Source& Notifiers();
// Installs `source` (not owned; nullptr goes back to the system's own) and returns the
// previous one.
Source* SetNotifiers(Source* source);
// This system's own source.
Source& SystemNotifiers();

// A source installed for as long as this object lives.
class ScopedNotifiers
{
public:
    explicit ScopedNotifiers(Source& source) : m_previous(SetNotifiers(&source)) {}
    ~ScopedNotifiers() { SetNotifiers(m_previous); }
    ScopedNotifiers(const ScopedNotifiers&) = delete;
    ScopedNotifiers& operator=(const ScopedNotifiers&) = delete;

private:
    Source* m_previous;
};

} // namespace notify
