/*
 * Drives a TunnelHandshake over a connected exchange: each turn of the loop sends what the
 * dialogue has due, waits, reads and feeds the bytes back, until the dialogue is granted or
 * failed.
 */
#include "check/TunnelStep.h"

#include "check/NetExchange.h"
#include "check/ProbeCore.h"

#include <algorithm>
#include <cstdio>

std::string OpenTunnel(NetExchange& exchange, ProxyProtocol protocol, const TunnelTarget& target,
                       const std::function<void(const std::string&)>& log, std::string& early,
                       const ProxyLogin& login, bool socks4Address)
{
    TunnelHandshake dialogue(protocol, target, login, socks4Address);
    exchange.StartClock();
    char buffer[1024];
    for (;;) {
        const std::string out = dialogue.Outgoing();
        // Written before the state is looked at, so the proxy's refusal is in the log even when
        // the probe ends on this turn.
        if (const std::string lines = dialogue.TakeLog(); !lines.empty())
            log(lines);
        if (dialogue.state() == TunnelHandshake::State::Failed)
            return dialogue.FailureLine();
        if (!out.empty() && !exchange.SendAll(out))
            return "Send error.\r\n\r\n";
        if (dialogue.state() == TunnelHandshake::State::Granted)
            break;

        switch (exchange.WaitReadable()) {
        case NetExchange::Waited::Readable:
            break;
        case NetExchange::Waited::TimedOut:
        case NetExchange::Waited::Cut:
            return "Time out.\r\n\r\n";
        case NetExchange::Waited::Error:
            return "Socket error on selecting.\r\n\r\n";
        }
        // The dialogue's room caps the read, so after a SOCKS answer the far end's bytes stay in
        // the socket.
        const std::size_t room = std::min(dialogue.Room(), sizeof buffer);
        const int n = exchange.Recv(buffer, room);
        if (n < 0)
            return "Socket error on receiving.\r\n\r\n";
        // The returned state is left to the next turn, which first writes the log lines of this
        // answer.
        if (n == 0)
            dialogue.Closed();
        else
            dialogue.Take(buffer, static_cast<std::size_t>(n));
    }
    early = dialogue.Leftover();
    log(TunnelEstablishedLine(exchange.ElapsedMs()));
    return std::string();
}
