#include "check/ProxyFetch.h"

#include "check/ProbeRequest.h"
#include "platform/Socket.h"
#include "settings/Settings.h"

namespace {

std::string dotted(std::uint32_t networkOrder)
{
    const auto* b = reinterpret_cast<const unsigned char*>(&networkOrder);
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
           std::to_string(b[3]);
}

ProxyFetch fetchOver(const std::string& host, int port, const std::string& url,
                     const ProxyAccess& access, std::size_t capacity, bool direct)
{
    ProxyFetch fetch;
    const ProxyProtocol protocol = access.protocol;
    TunnelTarget target;
    if ((direct || protocol != ProxyProtocol::Http) && !SplitTestUrl(url, target)) {
        fetch.failure = "the URL names no host and port a tunnel could lead to";
        return fetch;
    }
    NetExchange exchange(platform::Sockets(), g_dTimeout);
    std::uint32_t addr = 0;
    if (exchange.Resolve(host, addr) != ProxyAddress::Ok) {
        fetch.failure = "the proxy's host gave no address";
        return fetch;
    }
    fetch.proxyAddress = dotted(addr);
    if (!exchange.Open()) {
        fetch.failure = "no socket";
        return fetch;
    }
    // The whole fetch, connect included, is held to the time-out.
    exchange.StartClock();
    switch (exchange.ConnectWithinTimeout(addr, static_cast<std::uint16_t>(port & 0xFFFF))) {
    case NetExchange::Connected::Yes:
        break;
    case NetExchange::Connected::Refused:
        fetch.failure = "connect refused";
        return fetch;
    case NetExchange::Connected::TimedOut:
        fetch.failure = "connect timed out";
        return fetch;
    default:
        fetch.failure = "connect failed";
        return fetch;
    }
    std::string early;
    if (!direct && protocol != ProxyProtocol::Http) {
        const std::string refused = exchange.Tunnel(
            protocol, target, [](const std::string&) {}, early, access.login, access.socks4Address);
        if (!refused.empty()) {
            fetch.failure = "the tunnel failed: " + refused;
            return fetch;
        }
    }
    // Straight to the server the request is the one that leaves a tunnel: the path, with a
    // Host header.
    const ProbeRequest request = direct ? MakeProbeRequest(url, ProxyProtocol::Connect, target)
                                        : MakeProbeRequest(url, protocol, target, access.login);
    if (!exchange.SendOnce(request.text)) {
        fetch.failure = "send failed";
        return fetch;
    }
    fetch.sent = true;
    exchange.StartClock();
    fetch.answer = early.substr(0, capacity);
    fetch.read = capacity == 0 || fetch.answer.size() < capacity
                     ? exchange.ReadUntilClosed(fetch.answer, capacity,
                                                [](const std::string&) { return false; })
                     : NetExchange::Read::Full;
    return fetch;
}

} // namespace

ProxyFetch FetchThroughProxy(const std::string& host, int port, const std::string& url,
                             const ProxyAccess& access, std::size_t capacity)
{
    return fetchOver(host, port, url, access, capacity, false);
}

ProxyFetch FetchDirectly(const std::string& url, std::size_t capacity)
{
    TunnelTarget target;
    if (!SplitTestUrl(url, target)) {
        ProxyFetch fetch;
        fetch.failure = "the URL names no host and port";
        return fetch;
    }
    return fetchOver(target.host, target.port, url, ProxyAccess{}, capacity, true);
}
