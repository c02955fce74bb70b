#pragma once

#include "check/ProbeRequest.h"
#include "check/Tunnel.h"
#include "platform/Socket.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

// What a stop can cut: an exchange with its socket, or a probe on the event loop.
class StopTarget
{
public:
    virtual ~StopTarget() = default;
    // Called under the stop's lock, from any thread; must not wait for the target.
    virtual void CutNow() = 0;

private:
    friend class ExchangeStop;
    // The stop's list of the targets under way runs through them: a run enters and leaves
    // it for every probe, from several threads, and a link of its own costs no allocation.
    StopTarget* m_stopPrev = nullptr;
    StopTarget* m_stopNext = nullptr;
    bool m_stopLinked = false;
};

// Ends exchanges under way at once, from any thread (not from a signal handler): their
// sockets are shut down, so whatever they wait for returns, and they report themselves as
// cut. An exchange that begins after Stop() is cut as it begins, until Reset().
class ExchangeStop
{
public:
    void Stop();
    void Reset();
    bool Stopped() const { return m_stopped.load(); }

    // A target registers itself once it holds a socket, and leaves before it lets go of
    // it; false (and nothing registered) when the stop has already come.
    bool Enter(StopTarget* target);
    void Leave(StopTarget* target);

private:
    std::atomic<bool> m_stopped{false};
    std::mutex m_mutex;
    StopTarget* m_first = nullptr; // the targets under way, guarded by m_mutex
};

// The stop of the check run's probes and their extra requests: Ctrl+C in the checker.
ExchangeStop& ProbeStop();

// One request to a server or proxy over one TCP connection: it resolves the peer, connects,
// sets up a tunnel, sends and reads until the peer closes. It owns its socket and closes
// it once, and turns the time-out into waits. Every wait is for what is left of the
// time-out since the clock was last started (the first one for the whole of it), so a
// peer that trickles cannot stretch an exchange past it.
class NetExchange : public StopTarget
{
public:
    // `timeoutSec` as the settings give it; one no wait can hold is taken as the longest.
    NetExchange(platform::SocketApi& net, double timeoutSec, ExchangeStop& stop = ProbeStop());
    ~NetExchange();
    NetExchange(const NetExchange&) = delete;
    NetExchange& operator=(const NetExchange&) = delete;

    // The peer's host as an IPv4 address, by the rule every request to a proxy goes by.
    ProxyAddress Resolve(const std::string& host, std::uint32_t& addr);

    // A stream socket; false when none could be made.
    bool Open();

    enum class Connected { Yes, Refused, TimedOut, Failed, Cut };
    // The system's connect, bounded as every connect of the program is.
    Connected Connect(std::uint32_t addr, std::uint16_t port);
    // The same, bounded by the time-out as well.
    Connected ConnectWithinTimeout(std::uint32_t addr, std::uint16_t port);

    // Sets up the tunnel of `protocol` to `target` on the connected socket (see OpenTunnel);
    // the failure line that ends the probe, or an empty string once the tunnel stands.
    std::string Tunnel(ProxyProtocol protocol, const TunnelTarget& target,
                       const std::function<void(const std::string&)>& log, std::string& early,
                       const ProxyLogin& login = {}, bool socks4Address = false);

    // One send of all of `bytes`; false on an error (a short write is not retried).
    bool SendOnce(const std::string& bytes);
    // Sends until all of `bytes` have gone; false on an error.
    bool SendAll(const std::string& bytes);

    // The origin of the time-out and of ElapsedMs().
    void StartClock();
    std::uint32_t ElapsedMs() const;
    double TimeoutSec() const { return m_timeout; }

    enum class Waited { Readable, TimedOut, Error, Cut };
    // Waits for what is left of the time-out; a wait that returns after the time-out has
    // passed is TimedOut as well.
    Waited WaitReadable();
    // Bytes read, 0 when the peer closed, -1 on an error.
    int Recv(char* buffer, std::size_t room);

    enum class Read { Closed, Full, Decided, TimedOut, WaitError, RecvError, Cut };
    // Reads into `into` (after what it holds) until the peer closes, `into` holds `capacity`
    // bytes, or `decided(into)` holds after a read. A capacity of 0 keeps nothing and reads
    // until the peer closes.
    template <class Decided>
    Read ReadUntilClosed(std::string& into, std::size_t capacity, Decided decided);

    // Whether the stop ended this exchange.
    bool Cut() const { return m_cut.load(); }
    // Shuts the connection down and closes the socket, once.
    void Close();

    void CutNow() override;

private:
    platform::SocketApi& m_net;
    ExchangeStop& m_stop;
    double m_timeout;
    platform::SocketHandle m_sock = platform::kInvalidSocket;
    std::uint32_t m_start = 0;
    bool m_waited = false;
    std::atomic<bool> m_cut{false};
};

template <class Decided>
NetExchange::Read NetExchange::ReadUntilClosed(std::string& into, std::size_t capacity,
                                               Decided decided)
{
    char scratch[4096];
    for (;;) {
        switch (WaitReadable()) {
        case Waited::Readable:
            break;
        case Waited::TimedOut:
            return Read::TimedOut;
        case Waited::Error:
            return Read::WaitError;
        case Waited::Cut:
            return Read::Cut;
        }
        if (capacity == 0) {
            const int n = Recv(scratch, sizeof scratch);
            if (Cut())
                return Read::Cut;
            if (n < 0)
                return Read::RecvError;
            if (n == 0)
                return Read::Closed;
            continue;
        }
        const std::size_t held = into.size();
        into.resize(capacity);
        const int n = Recv(into.data() + held, capacity - held);
        into.resize(held + static_cast<std::size_t>(n > 0 ? n : 0));
        if (Cut())
            return Read::Cut;
        if (n < 0)
            return Read::RecvError;
        if (n == 0)
            return Read::Closed;
        if (into.size() >= capacity)
            return Read::Full;
        if (decided(into))
            return Read::Decided;
    }
}
