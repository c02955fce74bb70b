/*
 * Carries out the same socket calls with Winsock. Each function that makes a socket of its own
 * runs Init first, so the library is started whichever of them a test calls first; the rest work
 * on a handle obtained that way. Readiness is asked through select, and failures come back as
 * kInvalid or -1, so callers need no Windows error codes.
 */
#include "Net.h"

#include <winsock2.h>

#include <mutex>
#include <ws2tcpip.h>

namespace testsupport::net {

namespace {
// INVALID_SOCKET has all bits set, so as a signed Handle it is -1, the same as kInvalid.
SOCKET sock(Handle h) { return static_cast<SOCKET>(h); }
sockaddr_in loopback(int port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<u_short>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sa;
}
} // namespace

void Init()
{
    static std::once_flag once;
    // Threads that arrive during the first call wait here until WSAStartup has returned, so none
    // can make a socket too early.
    std::call_once(once, [] {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
    });
}

Handle ListenLoopback(int& port, int backlog)
{
    Init();
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in sa = loopback(0);
    if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(s, backlog) != 0) {
        ::closesocket(s);
        return kInvalid;
    }
    int len = sizeof sa;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
    return static_cast<Handle>(s);
}

Handle ListenAnyAddress(int port)
{
    Init();
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in sa = loopback(port);
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    // SO_REUSEADDR is left off, unlike on POSIX: on Windows it would let this bind succeed on a
    // port another socket is using.
    if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(s, 16) != 0) {
        ::closesocket(s);
        return kInvalid;
    }
    return static_cast<Handle>(s);
}

Handle ReserveUdp(int port)
{
    Init();
    // Not inherited: a program the test starts must not keep the mark alive.
    const SOCKET s =
        ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET)
        return kInvalid;
    sockaddr_in sa = loopback(port);
    if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::closesocket(s);
        return kInvalid;
    }
    return static_cast<Handle>(s);
}

bool TcpPortFree(int port)
{
    Init();
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in sa = loopback(port);
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    // The bind alone gives the answer; the socket is closed either way, so the check itself leaves
    // the port unheld.
    const bool free = ::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    ::closesocket(s);
    return free;
}

Handle Accept(Handle listener)
{
    const SOCKET c = ::accept(sock(listener), nullptr, nullptr);
    return c == INVALID_SOCKET ? kInvalid : static_cast<Handle>(c);
}

Handle ConnectLoopback(int port)
{
    Init();
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in sa = loopback(port);
    if (::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::closesocket(s);
        return kInvalid;
    }
    return static_cast<Handle>(s);
}

Handle ConnectLoopbackStarted(int port)
{
    Init();
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // Non-blocking mode has to be on before connect, which would otherwise wait for the outcome.
    u_long on = 1;
    ::ioctlsocket(s, FIONBIO, &on);
    sockaddr_in sa = loopback(port);
    // WSAEWOULDBLOCK means the connect is under way. The error is read before closesocket, which
    // could replace it.
    if (::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 &&
        ::WSAGetLastError() != WSAEWOULDBLOCK) {
        ::closesocket(s);
        return kInvalid;
    }
    return static_cast<Handle>(s);
}

int Connected(Handle h)
{
    // Winsock reports a failed non-blocking connect in the exception set, not the writable one, so
    // both are watched.
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(sock(h), &writable);
    FD_SET(sock(h), &failed);
    timeval now{0, 0};
    // The zero time-out makes select return at once, and Winsock ignores its first argument.
    // Afterwards the sets hold only the sockets that are ready.
    if (::select(0, nullptr, &writable, &failed, &now) == SOCKET_ERROR ||
        FD_ISSET(sock(h), &failed))
        return -1;
    return FD_ISSET(sock(h), &writable) ? 1 : 0;
}

void SetBlocking(Handle h)
{
    u_long off = 0;
    ::ioctlsocket(sock(h), FIONBIO, &off);
}

int PollIn(Handle h, int ms)
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(sock(h), &readable);
    // Splits the wait into seconds and microseconds: 1250 ms becomes 1 s and 250000 us.
    timeval wait{ms / 1000, (ms % 1000) * 1000};
    const int r = ::select(0, &readable, nullptr, nullptr, &wait);
    return r == SOCKET_ERROR ? -1 : (r > 0 ? 1 : 0);
}

int Send(Handle h, const char* data, std::size_t len)
{
    // Winsock takes lengths as int. As on POSIX, fewer bytes than `len` may be sent, so a caller
    // that needs them all must loop.
    return ::send(sock(h), data, static_cast<int>(len), 0);
}

int Recv(Handle h, char* buf, std::size_t len)
{
    return ::recv(sock(h), buf, static_cast<int>(len), 0);
}

void ShutdownWrite(Handle h) { ::shutdown(sock(h), SD_SEND); }

void SetResetOnClose(Handle h)
{
    // Lingering on with a time of 0: Close then resets the connection and discards what is unsent.
    linger l{1, 0};
    ::setsockopt(sock(h), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
}

void Close(Handle h) { ::closesocket(sock(h)); }

} // namespace testsupport::net
