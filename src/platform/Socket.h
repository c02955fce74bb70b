#pragma once

#include <cstdint>
#include <string>

namespace platform {

using SocketHandle = std::intptr_t;
inline constexpr SocketHandle kInvalidSocket = -1;
inline constexpr std::uint32_t kInaddrNone = 0xFFFFFFFFu;

// How long a blocking connect may take before it counts as failed. The program was made
// for a system whose own connect time-out is 21 s; Linux alone would wait about 127 s.
inline constexpr int kConnectTimeoutMs = 21000;

enum class ConnectOutcome { Connected, Refused, TimedOut, Failed };

// The blocking socket calls the probe makes. One implementation per system; tests wrap
// it to force failures that the network would rarely produce.
class SocketApi
{
public:
    virtual ~SocketApi();

    // Dotted IPv4 text to an address in network byte order, kInaddrNone when malformed.
    virtual std::uint32_t InetAddr(const std::string& dotted);
    // First IPv4 address of a host name, in network byte order; false when it has none.
    virtual bool ResolveIPv4(const std::string& host, std::uint32_t& addr);
    virtual SocketHandle CreateStream();
    // Blocking connect, bounded by kConnectTimeoutMs; `port` in host byte order.
    virtual bool Connect(SocketHandle s, std::uint32_t addr, std::uint16_t port);
    // Blocking connect bounded by `timeoutMs`, telling a refusal from a time-out.
    virtual ConnectOutcome ConnectWithin(SocketHandle s, std::uint32_t addr, std::uint16_t port,
                                         int timeoutMs);
    // Returns the bytes sent, or -1 on error.
    virtual int Send(SocketHandle s, const char* data, int len);
    // 1 when readable (or closed / in error), 0 when the wait ran out, -1 on error.
    virtual int WaitReadable(SocketHandle s, long seconds, long microseconds);
    // Returns the bytes read, 0 when the peer closed (or len is 0), -1 on error.
    virtual int Recv(SocketHandle s, char* buffer, int len);
    virtual void ShutdownBoth(SocketHandle s);
    virtual void Close(SocketHandle s);
};

// The socket calls in force; a test may install its own (not owned; nullptr restores the
// system's). Returns the previous one, for the test to put back.
SocketApi& Sockets();
SocketApi* SetSocketsForTesting(SocketApi* api);

// Starts the system's socket layer once per process; false when it cannot be used.
bool InitSockets();

// Whether the last CreateStream or connect on this thread failed because the machine had
// no descriptor, buffer or local port to give (not because of the peer). Reading it clears it.
bool TakeSocketShortage();
// Whether a system error code (errno, or a Winsock error) means that the machine had no
// descriptor, buffer or local port to give, rather than that the peer failed.
bool IsSocketShortageError(int error);

// Raises this process's soft limit of open descriptors to its hard limit; returns the soft
// limit in force afterwards (0 where the system has no such limit).
long RaiseDescriptorLimit();

// The largest listen backlog the system offers.
int ListenBacklogMax();

// The built-in server's listening socket: non-blocking, on `port` of every IPv4 address of
// this machine, or why there is none: the system's own words, and whether the port is taken.
struct ListenResult
{
    SocketHandle socket = kInvalidSocket;
    bool addressInUse = false;
    std::string reason;
};
ListenResult ListenOnAnyIPv4(std::uint16_t port, int backlog);

// The built-in server's calls on an accepted connection, which the event loop drives by
// readiness notices: none of them waits.
inline constexpr int kWouldBlock = -2;
bool SetNonBlocking(SocketHandle s);
// Returns the bytes read, 0 when the peer has closed its sending side, kWouldBlock when
// nothing is there yet, -1 on error.
int RecvSome(SocketHandle s, char* buffer, int len);
// Returns the bytes the system took, kWouldBlock when it takes none now, -1 on error.
int SendSome(SocketHandle s, const char* data, int len);
// Shuts the connection down in both directions and closes it.
void CloseConnection(SocketHandle s);

// The next waiting connection, or kInvalidSocket when none waits (or it failed on the way).
SocketHandle AcceptWaiting(SocketHandle listener);
// The port a socket is bound to, or 0.
int BoundPort(SocketHandle s);
// The IPv4 address a connected socket's peer has, dotted ("203.0.113.7"), or "".
std::string PeerAddress(SocketHandle s);
// Closes a socket that was never connected (a listener).
void CloseListener(SocketHandle s);

} // namespace platform
