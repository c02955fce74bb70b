/*
 * Carries one TCP exchange from socket to close and lets another thread cut it short. Open()
 * creates the socket and enters the exchange in its stop's list; connects, sends, waits and reads
 * check m_cut before they touch the socket, and Close() leaves the list before it releases the
 * handle. Stop() walks that list under its mutex and shuts each socket down, which is how a cut
 * reaches a thread held up in a call. Reads share one time budget, counted from StartClock().
 */
#include "check/NetExchange.h"

#include "check/RunSwitches.h"

#include "check/ProbeRequest.h"
#include "check/TunnelStep.h"
#include "platform/Tick.h"

#include <algorithm>
#include <cmath>

void ExchangeStop::Stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Set under the lock that Enter() tests it under: a target is either in the list and cut
    // below, or is refused on entry.
    m_stopped.store(true);
    for (StopTarget* target = m_first; target; target = target->m_stopNext)
        target->CutNow();
}

// Clears only the stop's flag; an exchange already cut keeps its own m_cut and stays cut.
void ExchangeStop::Reset() { m_stopped.store(false); }

bool ExchangeStop::Enter(StopTarget* target)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopped.load())
        return false;
    // Linking the head a second time would point its next link at itself, and Stop() would loop
    // forever.
    if (target->m_stopLinked)
        return true;
    target->m_stopLinked = true;
    target->m_stopPrev = nullptr;
    target->m_stopNext = m_first;
    if (m_first)
        m_first->m_stopPrev = target;
    m_first = target;
    return true;
}

void ExchangeStop::Leave(StopTarget* target)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Close() calls this even when Enter() refused the target. Its null links would then pass for
    // those of a sole head, and m_first would become null, dropping the other targets.
    if (!target->m_stopLinked)
        return;
    target->m_stopLinked = false;
    if (target->m_stopPrev)
        target->m_stopPrev->m_stopNext = target->m_stopNext;
    else
        m_first = target->m_stopNext;
    if (target->m_stopNext)
        target->m_stopNext->m_stopPrev = target->m_stopPrev;
    target->m_stopPrev = target->m_stopNext = nullptr;
}

ExchangeStop& ProbeStop() { return Switches().probeStop; }

NetExchange::NetExchange(platform::SocketApi& net, double timeoutSec, ExchangeStop& stop)
    : m_net(net), m_stop(stop), m_timeout(UsableTimeout(timeoutSec)),
      m_start(platform::GetTickCount())
{
}

NetExchange::~NetExchange() { Close(); }

ProxyAddress NetExchange::Resolve(const std::string& host, std::uint32_t& addr)
{
    return ResolveProxyHost(m_net, host, addr);
}

std::string NetExchange::Tunnel(ProxyProtocol protocol, const TunnelTarget& target,
                                const std::function<void(const std::string&)>& log,
                                std::string& early, const ProxyLogin& login, bool socks4Address)
{
    return OpenTunnel(*this, protocol, target, log, early, login, socks4Address);
}

bool NetExchange::Open()
{
    if (m_sock != platform::kInvalidSocket)
        return true;
    const platform::SocketHandle sock = m_net.CreateStream();
    if (sock == platform::kInvalidSocket)
        return false;
    m_sock = sock;
    // Registered with its socket, so a stop never meets a socket that is not ours.
    if (!m_stop.Enter(this))
        m_cut.store(true);
    // True even when the stop had already come: the socket is held and needs Close(), and the next
    // step reports Cut.
    return true;
}

void NetExchange::CutNow()
{
    // Called under the stop's lock, which Close() takes before it lets go of the socket.
    m_cut.store(true);
    // Shut down but not closed: the handle still belongs to the exchange, whose Close() releases
    // it.
    m_net.ShutdownBoth(m_sock);
}

NetExchange::Connected NetExchange::Connect(std::uint32_t addr, std::uint16_t port)
{
    if (Cut())
        return Connected::Cut;
    const bool ok = m_net.Connect(m_sock, addr, port);
    // Asked again because a cut during the connect can look like a plain failure; Cut takes
    // precedence over the result.
    if (Cut())
        return Connected::Cut;
    return ok ? Connected::Yes : Connected::Failed;
}

NetExchange::Connected NetExchange::ConnectWithinTimeout(std::uint32_t addr, std::uint16_t port)
{
    if (Cut())
        return Connected::Cut;
    const double ms = m_timeout * 1000.0;
    if (ms <= 0.0)
        return Connected::TimedOut;
    // Compared as a double before the cast, so a huge time-out cannot overflow the int. A time-out
    // of 0.0004 s is 0.4 ms, which the cast makes 0 and max raises to 1.
    const int bound = ms >= platform::kConnectTimeoutMs ? platform::kConnectTimeoutMs
                                                        : std::max(1, static_cast<int>(ms));
    const platform::ConnectOutcome outcome = m_net.ConnectWithin(m_sock, addr, port, bound);
    // The connect was the first wait on the clock: what follows waits for what is left.
    m_waited = true;
    if (Cut())
        return Connected::Cut;
    switch (outcome) {
    case platform::ConnectOutcome::Connected:
        return Connected::Yes;
    case platform::ConnectOutcome::Refused:
        return Connected::Refused;
    case platform::ConnectOutcome::TimedOut:
        return Connected::TimedOut;
    case platform::ConnectOutcome::Failed:
        break;
    }
    return Connected::Failed;
}

bool NetExchange::SendOnce(const std::string& bytes)
{
    return !Cut() && m_net.Send(m_sock, bytes.data(), static_cast<int>(bytes.size())) >= 0;
}

bool NetExchange::SendAll(const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        if (Cut())
            return false;
        const int n =
            m_net.Send(m_sock, bytes.data() + sent, static_cast<int>(bytes.size() - sent));
        // Zero counts as failure too, since a send that makes no progress would repeat this loop
        // endlessly.
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

void NetExchange::StartClock()
{
    m_start = platform::GetTickCount();
    m_waited = false;
}

std::uint32_t NetExchange::ElapsedMs() const
{
    return platform::TickDiff(m_start, platform::GetTickCount());
}

NetExchange::Waited NetExchange::WaitReadable()
{
    if (Cut())
        return Waited::Cut;
    // The first wait is the whole time-out, each later one what is left of it.
    const double left = m_waited ? m_timeout - ElapsedMs() / 1000.0 : m_timeout;
    m_waited = true;
    // Written as a negation so that a NaN also ends as timed out.
    if (!(left > 0.0))
        return Waited::TimedOut;
    const long sec = static_cast<long>(left);
    // With a time-out of 5 s and 1250 ms gone, left is 3.75: sec is 3 and usec 750000.
    const long usec = static_cast<long>(left * 1000000.0 - static_cast<double>(sec) * 1000000.0);
    const int ready = m_net.WaitReadable(m_sock, sec, usec);
    if (Cut())
        return Waited::Cut;
    if (ready == 0)
        return Waited::TimedOut;
    if (ready < 0)
        return Waited::Error;
    // A wait that saw data only after the time-out had passed is no answer in time.
    if (ElapsedMs() / 1000.0 > m_timeout)
        return Waited::TimedOut;
    return Waited::Readable;
}

int NetExchange::Recv(char* buffer, std::size_t room)
{
    // A cut gives the same -1 as an error, so ReadUntilClosed() asks Cut() before it judges the
    // count.
    if (Cut())
        return -1;
    return m_net.Recv(m_sock, buffer, static_cast<int>(room));
}

void NetExchange::Close()
{
    if (m_sock == platform::kInvalidSocket)
        return;
    m_stop.Leave(this);
    m_net.ShutdownBoth(m_sock);
    m_net.Close(m_sock);
    // Makes a second Close(), such as the destructor's, return at once.
    m_sock = platform::kInvalidSocket;
}
