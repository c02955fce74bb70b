/*
 * Carries out the fixtures' socket calls with POSIX functions, IPv4 only, passing each descriptor
 * around as a Handle. A function that makes a socket returns it open for the caller to end with
 * Close; when its bind, listen or connect fails, it closes the socket itself and returns kInvalid.
 * PollIn and Connected report readiness, so callers can bound their waits before they accept, read
 * or go on. No state is kept between calls.
 */
#include "Net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport::net {

namespace {
int fd(Handle h) { return static_cast<int>(h); }
sockaddr_in loopback(int port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sa;
}
} // namespace

void Init() {}

Handle ListenLoopback(int& port, int backlog)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa = loopback(0);
    if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(s, backlog) != 0) {
        ::close(s);
        return kInvalid;
    }
    socklen_t len = sizeof sa;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len);
    // The bind asked for port 0, so the number the system picked is known only from getsockname;
    // after a failure `port` keeps its old value.
    port = ntohs(sa.sin_port);
    return s;
}

Handle ListenAnyAddress(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa = loopback(port);
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(s, 16) != 0) {
        ::close(s);
        return kInvalid;
    }
    return s;
}

Handle ReserveUdp(int port)
{
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa = loopback(port);
    // Without SO_REUSEADDR a second bind to the same address and port fails, and that failure is
    // what lets the socket serve as a mark.
    if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(s);
        return kInvalid;
    }
    return s;
}

bool TcpPortFree(int port)
{
    // No SO_REUSEADDR: a socket that only lingers from an earlier connection counts as taken.
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa = loopback(port);
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool free = ::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    ::close(s);
    return free;
}

Handle Accept(Handle listener)
{
    const int c = ::accept4(fd(listener), nullptr, nullptr, SOCK_CLOEXEC);
    return c < 0 ? kInvalid : c;
}

Handle ConnectLoopback(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa = loopback(port);
    if (::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(s);
        return kInvalid;
    }
    return s;
}

Handle ConnectLoopbackStarted(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in sa = loopback(port);
    // A non-blocking connect usually returns -1 with EINPROGRESS while the handshake goes on,
    // which counts as begun; Connected() tells the outcome later.
    if (::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 && errno != EINPROGRESS) {
        ::close(s);
        return kInvalid;
    }
    return s;
}

int Connected(Handle h)
{
    pollfd p{fd(h), POLLOUT, 0};
    // A refused connect can report POLLERR together with POLLOUT, so errors are looked at before
    // writability.
    if (::poll(&p, 1, 0) < 0 || (p.revents & (POLLERR | POLLNVAL)))
        return -1;
    return (p.revents & POLLOUT) ? 1 : 0;
}

void SetBlocking(Handle h) { ::fcntl(fd(h), F_SETFL, ::fcntl(fd(h), F_GETFL) & ~O_NONBLOCK); }

int PollIn(Handle h, int ms)
{
    pollfd p{fd(h), POLLIN, 0};
    const int r = ::poll(&p, 1, ms);
    // A hang-up or socket error also makes poll return above 0; the Recv that follows tells which
    // it was.
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int Send(Handle h, const char* data, std::size_t len)
{
    // MSG_NOSIGNAL turns a write to a closed connection into -1 instead of a SIGPIPE that would
    // end the test process.
    return static_cast<int>(::send(fd(h), data, len, MSG_NOSIGNAL));
}

int Recv(Handle h, char* buf, std::size_t len)
{
    return static_cast<int>(::recv(fd(h), buf, len, 0));
}

void ShutdownWrite(Handle h) { ::shutdown(fd(h), SHUT_WR); }

void SetResetOnClose(Handle h)
{
    // Lingering switched on with a time of 0 makes the later close drop unsent data and send a
    // reset.
    linger l{1, 0};
    ::setsockopt(fd(h), SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

void Close(Handle h) { ::close(fd(h)); }

} // namespace testsupport::net
