#pragma once

#include "check/Tunnel.h"

#include <cstdint>
#include <string>

namespace platform {
class SocketApi;
}

// What a probe sends for the test URL `url`: over plain HTTP the request line names the whole
// URL; through a tunnel it names the path of `target` (the URL split), with a Host header
// for an outside server, which may serve several sites.
struct ProbeRequest
{
    std::string line; // the request line, at most 1,023 characters, as the log shows it
    std::string text; // the bytes on the wire
};
// With a login, a request to the proxy itself (plain HTTP) carries Proxy-Authorization; through
// a tunnel the proxy had it with the tunnel's request. `builtInServer`: the test file is the
// built-in server's, which serves nothing else and needs no Host header.
ProbeRequest MakeProbeRequest(const std::string& url, ProxyProtocol protocol,
                              const TunnelTarget& target, bool builtInServer,
                              const ProxyLogin& login = {});

// A time-out no wait can hold (not a number, infinite, or beyond 2^31 - 1 s; only a damaged
// settings file gives one) is taken as the top of the dialog's range.
double UsableTimeout(double seconds);

// The proxy's host as an IPv4 address: a host of only digits and dots (an empty one too) is
// a dotted address, anything else a name to resolve. Every request to a proxy goes by it.
enum class ProxyAddress {
    Ok,
    BadNumber,  // dotted, but no address
    Unresolved, // a name that does not resolve
};
ProxyAddress ResolveProxyHost(platform::SocketApi& net, const std::string& host,
                              std::uint32_t& addr);
