/*
 * Implements the same socket calls over Winsock. Creating a socket, resolving a name and listening
 * each start Winsock themselves, so they do not depend on an earlier InitSockets. Failures are
 * read with WSAGetLastError rather than errno, and CreateStream and ConnectWithin record shortages
 * in a per-thread flag for TakeSocketShortage. Client sockets are left blocking after a connect,
 * while the listener and the connections it accepts do not block.
 */
#include "platform/Socket.h"

#include <winsock2.h>

#include <atomic>
#include <mutex>
#include <string>
#include <ws2tcpip.h>

namespace platform {

namespace {

// SocketHandle is as wide as a pointer, so a SOCKET passes through it and back unchanged.
SOCKET sock(SocketHandle s) { return static_cast<SOCKET>(s); }

// The system's text for a Winsock error, without the line end it comes with.
std::string errorText(int error)
{
    char buf[512] = {};
    const DWORD n =
        ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                         static_cast<DWORD>(error), 0, buf, sizeof buf, nullptr);
    // `n` is 0 when the system has no text for the code; the empty string then leads to the
    // numbered fallback below.
    std::string text(buf, n);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text.empty() ? "Winsock error " + std::to_string(error) : text;
}

// call_once lets the first caller do the start-up while others wait, and later calls return the
// stored result. A failed start is remembered and not tried again.
bool startWinsock()
{
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        WSADATA data;
        ok = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    });
    return ok;
}
// Kept per thread, like Winsock's own last error, so that one thread's failure is not read by
// another.
thread_local bool t_shortage = false;

// An error of 0 clears the flag, which is how a success wipes out an earlier shortage.
void noteFailure(int error) { t_shortage = IsSocketShortageError(error); }
} // namespace

bool IsSocketShortageError(int error)
{
    return error == WSAEMFILE || error == WSAENOBUFS || error == WSAEADDRNOTAVAIL;
}

// Reading resets the flag, so one shortage is reported once.
bool TakeSocketShortage()
{
    const bool shortage = t_shortage;
    t_shortage = false;
    return shortage;
}

// Windows has no per-process limit of sockets to raise.
long RaiseDescriptorLimit() { return 0; }

bool InitSockets() { return startWinsock(); }

std::uint32_t SocketApi::InetAddr(const std::string& dotted)
{
    return static_cast<std::uint32_t>(::inet_addr(dotted.c_str()));
}

bool SocketApi::ResolveIPv4(const std::string& host, std::uint32_t& addr)
{
    // The result can be ignored: if Winsock did not start, getaddrinfo fails and the function
    // returns false.
    startWinsock();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || !result)
        return false;
    bool found = false;
    for (addrinfo* ai = result; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addr) {
            // The first IPv4 entry wins and is copied out before the list is freed. It stays in
            // network byte order, as ConnectWithin expects.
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
    startWinsock();
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The error is fetched at once, before another Winsock call on this thread can replace it.
    noteFailure(s == INVALID_SOCKET ? ::WSAGetLastError() : 0);
    return s == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(s);
}

// Starts a non-blocking connect, waits with select and then makes the socket blocking again. `err`
// ends up holding the real cause of a failure, from connect itself or from SO_ERROR, and decides
// both the shortage flag and the step from Failed to Refused.
ConnectOutcome SocketApi::ConnectWithin(SocketHandle s, std::uint32_t addr, std::uint16_t port,
                                        int timeoutMs)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = addr;
    // Connect without blocking and wait for the outcome ourselves, within the bound given.
    u_long on = 1;
    if (::ioctlsocket(sock(s), static_cast<long>(FIONBIO), &on) != 0)
        return ConnectOutcome::Failed;
    ConnectOutcome outcome = ConnectOutcome::Failed;
    int err = 0;
    if (::connect(sock(s), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) {
        outcome = ConnectOutcome::Connected;
    } else if ((err = ::WSAGetLastError()) == WSAEWOULDBLOCK) {
        // WSAEWOULDBLOCK only says that the attempt is under way, so it is cleared and cannot be
        // mistaken for the cause if the wait fails.
        err = 0;
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(sock(s), &writable);
        // Winsock reports a failed connect in the exception set, not the writable one. Without
        // this entry a refusal would look like a time-out.
        FD_SET(sock(s), &failed);
        // Splits milliseconds into seconds and microseconds: 1500 gives 1 and 500000, and the
        // default 21000 gives 21 and 0.
        timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        const int r = ::select(0, nullptr, &writable, &failed, &wait);
        int len = sizeof err;
        if (r == 0)
            outcome = ConnectOutcome::TimedOut;
        else if (r > 0 &&
                 ::getsockopt(sock(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) ==
                     0 &&
                 err == 0 && FD_ISSET(sock(s), &writable))
            outcome = ConnectOutcome::Connected;
    }
    noteFailure(outcome == ConnectOutcome::Failed ? err : 0);
    if (outcome == ConnectOutcome::Failed && err == WSAECONNREFUSED)
        outcome = ConnectOutcome::Refused;
    // Winsock has no call to read the current mode, so the socket is set to blocking whatever it
    // was before. If that fails the connection is of no use to Send and Recv and counts as failed.
    u_long off = 0;
    if (::ioctlsocket(sock(s), static_cast<long>(FIONBIO), &off) != 0)
        return ConnectOutcome::Failed;
    return outcome;
}

int SocketApi::Send(SocketHandle s, const char* data, int len)
{
    const int n = ::send(sock(s), data, len, 0);
    return n == SOCKET_ERROR ? -1 : n;
}

// A closed or broken connection counts as readable, so the Recv that follows returns at once with
// 0 or -1.
int SocketApi::WaitReadable(SocketHandle s, long seconds, long microseconds)
{
    // A Windows fd_set holds sockets by handle, not by number: select has no limit here.
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(sock(s), &readable);
    timeval wait{seconds, microseconds};
    const int r = ::select(0, &readable, nullptr, nullptr, &wait);
    if (r == SOCKET_ERROR)
        return -1;
    if (r == 0)
        return 0;
    return FD_ISSET(sock(s), &readable) ? 1 : 0;
}

int SocketApi::Recv(SocketHandle s, char* buffer, int len)
{
    // Without this check a zero-length read could wait for data or fail; the interface promises 0.
    if (len == 0)
        return 0;
    const int n = ::recv(sock(s), buffer, len, 0);
    return n == SOCKET_ERROR ? -1 : n;
}

void SocketApi::ShutdownBoth(SocketHandle s) { ::shutdown(sock(s), SD_BOTH); }

void SocketApi::Close(SocketHandle s) { ::closesocket(sock(s)); }

int ListenBacklogMax() { return SOMAXCONN; }

// Binds, listens and makes the socket non-blocking as one chain, so a failure at any of the three
// closes the socket and is explained in the same way. The caller owns the returned listener.
ListenResult ListenOnAnyIPv4(std::uint16_t port, int backlog)
{
    ListenResult r;
    if (!startWinsock()) {
        r.reason = errorText(::WSAGetLastError());
        return r;
    }
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        r.reason = errorText(::WSAGetLastError());
        return r;
    }
    // On Windows another program could otherwise bind the same port over ours.
    BOOL on = TRUE;
    ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    u_long nonBlocking = 1;
    if (::bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == SOCKET_ERROR ||
        ::listen(s, backlog) == SOCKET_ERROR ||
        ::ioctlsocket(s, static_cast<long>(FIONBIO), &nonBlocking) == SOCKET_ERROR) {
        // Taken before closesocket(), which may replace the thread's last error.
        const int error = ::WSAGetLastError();
        ::closesocket(s);
        // A port that another program holds exclusively is refused as access denied.
        r.addressInUse = error == WSAEADDRINUSE || error == WSAEACCES;
        r.reason = errorText(error);
        return r;
    }
    r.socket = static_cast<SocketHandle>(s);
    return r;
}

bool SetNonBlocking(SocketHandle s)
{
    u_long on = 1;
    return ::ioctlsocket(sock(s), static_cast<long>(FIONBIO), &on) == 0;
}

// Tells an empty receive buffer from a real error, so the event loop can keep the connection and
// wait for its next notice.
int RecvSome(SocketHandle s, char* buffer, int len)
{
    const int n = ::recv(sock(s), buffer, len, 0);
    if (n == SOCKET_ERROR)
        return ::WSAGetLastError() == WSAEWOULDBLOCK ? kWouldBlock : -1;
    return n;
}

// May accept only part of `data`; the return value says how much, and the caller must offer the
// rest again.
int SendSome(SocketHandle s, const char* data, int len)
{
    const int n = ::send(sock(s), data, len, 0);
    if (n == SOCKET_ERROR)
        return ::WSAGetLastError() == WSAEWOULDBLOCK ? kWouldBlock : -1;
    return n;
}

void CloseConnection(SocketHandle s)
{
    ::shutdown(sock(s), SD_BOTH);
    ::closesocket(sock(s));
}

// Accepted sockets take over the listener's non-blocking mode on Windows, so no further call is
// needed here.
SocketHandle AcceptWaiting(SocketHandle listener)
{
    const SOCKET s = ::accept(sock(listener), nullptr, nullptr);
    return s == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(s);
}

// Reports the port actually bound, which differs from the one requested when that was 0.
int BoundPort(SocketHandle s)
{
    sockaddr_in sa{};
    int len = sizeof sa;
    if (::getsockname(sock(s), reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return 0;
    return ntohs(sa.sin_port);
}

std::string PeerAddress(SocketHandle s)
{
    sockaddr_in sa{};
    int len = sizeof sa;
    if (::getpeername(sock(s), reinterpret_cast<sockaddr*>(&sa), &len) != 0 ||
        sa.sin_family != AF_INET)
        return std::string();
    const auto* b = reinterpret_cast<const unsigned char*>(&sa.sin_addr);
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
           std::to_string(b[3]);
}

void CloseListener(SocketHandle s) { ::closesocket(sock(s)); }

} // namespace platform
