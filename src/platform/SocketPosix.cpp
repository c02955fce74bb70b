/*
 * Implements the socket calls over POSIX descriptors in two groups: the SocketApi methods, which
 * wait for their result, and the server's free functions, which report kWouldBlock instead of
 * waiting. Data calls interrupted by a signal are started again. CreateStream and ConnectWithin
 * leave a per-thread shortage flag behind, which the caller reads with TakeSocketShortage on the
 * same thread before its next attempt overwrites it.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

int fd(SocketHandle s) { return static_cast<int>(s); }

// One flag per thread, so parallel connects do not overwrite each other's result.
thread_local bool t_shortage = false;

// Passing 0 records success, because 0 is not a shortage error; an earlier failure is then no
// longer reported.
void noteFailure(int error) { t_shortage = IsSocketShortageError(error); }
} // namespace

// EMFILE is the process's own descriptor limit and ENFILE the whole system's. EADDRNOTAVAIL is
// what connect gives when no local port is free.
bool IsSocketShortageError(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM ||
           error == EADDRNOTAVAIL;
}

bool TakeSocketShortage()
{
    const bool shortage = t_shortage;
    t_shortage = false;
    return shortage;
}

// An unprivileged process may raise its soft limit up to the hard one. If that fails, `limit`
// keeps the old values and the old soft limit is returned. An unlimited setting is reported as 0,
// like a failed query.
long RaiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? 0 : static_cast<long>(limit.rlim_cur);
}

bool InitSockets()
{
    // A peer that closes while we write must not end the process; send() also passes
    // MSG_NOSIGNAL, this covers the sockets that Qt opens (the checker's preflight) too.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

std::uint32_t SocketApi::InetAddr(const std::string& dotted)
{
    return static_cast<std::uint32_t>(::inet_addr(dotted.c_str()));
}

// `addr` is written only when an address is found. The result list belongs to this function and is
// freed on both outcomes once the lookup has succeeded.
bool SocketApi::ResolveIPv4(const std::string& host, std::uint32_t& addr)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || !result)
        return false;
    bool found = false;
    for (addrinfo* ai = result; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addr) {
            addr = reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
            found = true;
            break;
        }
    }
    ::freeaddrinfo(result);
    return found;
}

SocketHandle SocketApi::CreateStream()
{
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // errno is read straight after socket(), before another call can change it.
    noteFailure(s < 0 ? errno : 0);
    return s < 0 ? kInvalidSocket : s;
}

// Switches the socket to non-blocking, starts the connect, polls for the outcome and puts the old
// flags back. `err` carries the reason for a failure to the end, since later calls may overwrite
// errno. A refusal found at once and one found after the wait both end as Refused.
ConnectOutcome SocketApi::ConnectWithin(SocketHandle s, std::uint32_t addr, std::uint16_t port,
                                        int timeoutMs)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = addr;

    // Connect without blocking, then wait for the outcome ourselves, so the wait has the
    // bound we choose rather than the kernel's.
    const int flags = ::fcntl(fd(s), F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd(s), F_SETFL, flags | O_NONBLOCK) < 0)
        return ConnectOutcome::Failed;
    ConnectOutcome outcome = ConnectOutcome::Failed;
    int err = 0;
    if (::connect(fd(s), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) {
        outcome = ConnectOutcome::Connected;
    } else if (errno == EINPROGRESS) {
        pollfd p{fd(s), POLLOUT, 0};
        int r;
        do {
            r = ::poll(&p, 1, timeoutMs);
        } while (r < 0 && errno == EINTR);
        // Writable means only that the attempt has ended, not that it worked: SO_ERROR tells
        // which. If the peer refuses, poll returns 1 and `err` becomes ECONNREFUSED, so the
        // outcome stays Failed until it is turned into Refused below.
        socklen_t len = sizeof err;
        if (r == 0)
            outcome = ConnectOutcome::TimedOut;
        else if (r > 0 && ::getsockopt(fd(s), SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
            outcome = ConnectOutcome::Connected;
    } else {
        err = errno;
    }
    noteFailure(outcome == ConnectOutcome::Failed ? err : 0);
    if (outcome == ConnectOutcome::Failed && err == ECONNREFUSED)
        outcome = ConnectOutcome::Refused;
    // Send and Recv rely on a blocking socket, so a connection whose flags cannot be restored
    // counts as failed even if it was made.
    if (::fcntl(fd(s), F_SETFL, flags) < 0)
        return ConnectOutcome::Failed;
    return outcome;
}

int SocketApi::Send(SocketHandle s, const char* data, int len)
{
    ssize_t n;
    do {
        n = ::send(fd(s), data, static_cast<size_t>(len), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<int>(n);
}

int SocketApi::WaitReadable(SocketHandle s, long seconds, long microseconds)
{
    // poll rather than select: an fd_set cannot hold a descriptor above 1023.
    pollfd p{fd(s), POLLIN, 0};
    // ppoll takes nanoseconds: 250000 microseconds become 250000000. `microseconds` must stay
    // below 1000000, because a full second or more in this field is rejected as invalid.
    timespec wait{seconds, microseconds * 1000};
    int r;
    do {
        r = ::ppoll(&p, 1, &wait, nullptr);
    } while (r < 0 && errno == EINTR);
    if (r < 0)
        return -1;
    if (r == 0)
        return 0;
    // A descriptor that is not open also makes ppoll return 1, so it has to be sorted out here.
    // Hang-ups and socket errors count as readable, and the following Recv reports them.
    if (p.revents & POLLNVAL)
        return -1;
    return 1;
}

int SocketApi::Recv(SocketHandle s, char* buffer, int len)
{
    ssize_t n;
    do {
        n = ::recv(fd(s), buffer, static_cast<size_t>(len), 0);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<int>(n);
}

void SocketApi::ShutdownBoth(SocketHandle s) { ::shutdown(fd(s), SHUT_RDWR); }

void SocketApi::Close(SocketHandle s) { ::close(fd(s)); }

int ListenBacklogMax() { return SOMAXCONN; }

// On failure `socket` stays kInvalidSocket and `reason` holds the system's text. On success the
// caller owns the listener and closes it with CloseListener.
ListenResult ListenOnAnyIPv4(std::uint16_t port, int backlog)
{
    ListenResult r;
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) {
        r.reason = std::strerror(errno);
        return r;
    }
    // A restarted server must get its port back while connections of its earlier run
    // linger in TIME_WAIT; a port another program listens on stays refused.
    const int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 ||
        ::listen(s, backlog) != 0) {
        // Saved before close(), which may change errno; both fields below depend on it.
        const int error = errno;
        ::close(s);
        r.addressInUse = error == EADDRINUSE;
        r.reason = std::strerror(error);
        return r;
    }
    // A connection is handed over once its first bytes are there (a silent one after a
    // second, and the idle rule counts from then): the accept, the read of the request,
    // the answer and the close are then one wake-up, with nothing asked of the epoll set.
    const int deferSeconds = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_DEFER_ACCEPT, &deferSeconds, sizeof deferSeconds);
    r.socket = s;
    return r;
}

// Adds the one flag to those already set, so the others survive.
bool SetNonBlocking(SocketHandle s)
{
    const int flags = ::fcntl(fd(s), F_GETFL, 0);
    return flags >= 0 && ::fcntl(fd(s), F_SETFL, flags | O_NONBLOCK) == 0;
}

// Differs from Recv in telling "nothing yet" from an error. A result of 0 with a non-zero `len`
// means the peer has finished sending.
int RecvSome(SocketHandle s, char* buffer, int len)
{
    ssize_t n;
    do {
        n = ::recv(fd(s), buffer, static_cast<size_t>(len), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? kWouldBlock : -1;
    return static_cast<int>(n);
}

// The system may take less than `len`; the caller keeps the rest and sends it later.
int SendSome(SocketHandle s, const char* data, int len)
{
    ssize_t n;
    do {
        n = ::send(fd(s), data, static_cast<size_t>(len), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? kWouldBlock : -1;
    return static_cast<int>(n);
}

void CloseConnection(SocketHandle s)
{
    ::shutdown(fd(s), SHUT_RDWR);
    ::close(fd(s));
}

// Linux does not pass the listener's non-blocking mode on to accepted sockets, so accept4 sets it,
// together with close-on-exec, in the same step.
SocketHandle AcceptWaiting(SocketHandle listener)
{
    int s;
    do {
        s = ::accept4(fd(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    } while (s < 0 && errno == EINTR);
    return s < 0 ? kInvalidSocket : s;
}

// Useful after listening on port 0, where the system picks a free port. The stored port is in
// network byte order and is converted here.
int BoundPort(SocketHandle s)
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(fd(s), reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return 0;
    return ntohs(sa.sin_port);
}

std::string PeerAddress(SocketHandle s)
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getpeername(fd(s), reinterpret_cast<sockaddr*>(&sa), &len) != 0 ||
        sa.sin_family != AF_INET)
        return std::string();
    const auto* b = reinterpret_cast<const unsigned char*>(&sa.sin_addr);
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
           std::to_string(b[3]);
}

void CloseListener(SocketHandle s) { ::close(fd(s)); }

} // namespace platform
