#include "check/TunnelStep.h"

#include "platform/Tick.h"

#include <algorithm>
#include <cstdio>

namespace {

bool sendAll(platform::SocketApi& net, platform::SocketHandle sock, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const int n = net.Send(sock, bytes.data() + sent, static_cast<int>(bytes.size() - sent));
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::string OpenTunnel(platform::SocketApi& net, platform::SocketHandle sock,
                       ProxyProtocol protocol, const TunnelTarget& target, double timeoutSec,
                       const std::function<void(const std::string&)>& log, std::string& early)
{
    const std::int64_t limitMs = static_cast<std::int64_t>(std::max(0.0, timeoutSec) * 1000.0);
    TunnelHandshake dialogue(protocol, target);
    const std::uint32_t start = platform::GetTickCount();
    char buffer[1024];
    for (;;) {
        const std::string out = dialogue.Outgoing();
        if (const std::string lines = dialogue.TakeLog(); !lines.empty())
            log(lines);
        if (dialogue.state() == TunnelHandshake::State::Failed)
            return dialogue.FailureLine();
        if (!out.empty() && !sendAll(net, sock, out))
            return "Send error.\r\n\r\n";
        if (dialogue.state() == TunnelHandshake::State::Granted)
            break;

        // Each wait is what is left of the time-out, so a proxy that trickles its answer
        // cannot stretch the set-up past it.
        const std::int64_t left = limitMs - platform::TickDiff(start, platform::GetTickCount());
        if (left <= 0)
            return "Time out.\r\n\r\n";
        const int ready = net.WaitReadable(sock, static_cast<long>(left / 1000),
                                           static_cast<long>(left % 1000) * 1000);
        if (ready == 0)
            return "Time out.\r\n\r\n";
        if (ready < 0)
            return "Socket error on selecting.\r\n\r\n";
        const std::size_t room = std::min(dialogue.Room(), sizeof buffer);
        const int n = net.Recv(sock, buffer, static_cast<int>(room));
        if (n < 0)
            return "Socket error on receiving.\r\n\r\n";
        if (n == 0)
            dialogue.Closed();
        else
            dialogue.Take(buffer, static_cast<std::size_t>(n));
    }
    early = dialogue.Leftover();
    const std::uint32_t ms = platform::TickDiff(start, platform::GetTickCount());
    char line[64];
    std::snprintf(line, sizeof line, "Tunnel established. ( time: [%u.%03u] sec )\r\n",
                  static_cast<unsigned>(ms / 1000), static_cast<unsigned>(ms % 1000));
    log(line);
    return std::string();
}
