/*
 * Builds a probe's request bytes, turns unusable time-outs into a usable one and finds the proxy's
 * IPv4 address, with no state kept between calls.
 */
#include "check/ProbeRequest.h"

#include "check/ProxyAccess.h"
#include "platform/Socket.h"

#include <cmath>

namespace {
constexpr size_t kRequestLineMax = 1023;
} // namespace

ProbeRequest MakeProbeRequest(const std::string& url, ProxyProtocol protocol,
                              const TunnelTarget& target, bool builtInServer,
                              const ProxyLogin& login)
{
    ProbeRequest r;
    r.line = "GET " + (protocol == ProxyProtocol::Http ? url : target.path) + " HTTP/1.0";
    if (r.line.size() > kRequestLineMax)
        r.line.resize(kRequestLineMax);
    const std::string hostHeader = protocol != ProxyProtocol::Http && !builtInServer
                                       ? "Host: " + target.authority + "\r\n"
                                       : std::string();
    // No space before the colon: strict proxies answer "Pragma : no-cache" with 400.
    const std::string authorization =
        protocol == ProxyProtocol::Http ? ProxyAuthorizationField(login) : std::string();
    // Each optional field is empty or brings its own CRLF, so leaving one out adds no blank line,
    // which would end the head early.
    r.text = r.line + "\r\n" + hostHeader + authorization + "Pragma: no-cache\r\n\r\n";
    return r;
}

double UsableTimeout(double seconds)
{
    // NaN fails every comparison, so it takes 100.0 just as infinity does; a negative value such
    // as -5 passes through unchanged.
    return std::fabs(seconds) <= 2147483647.0 ? seconds : 100.0;
}

ProxyAddress ResolveProxyHost(platform::SocketApi& net, const std::string& host,
                              std::uint32_t& addr)
{
    // Bytes are compared as they are: any byte of a multi-byte character makes a name.
    if (host.find_first_not_of("0123456789.") == std::string::npos) {
        addr = net.InetAddr(host);
        // addr is an address to use only when the result is Ok; with BadNumber it holds
        // kInaddrNone.
        return addr == platform::kInaddrNone ? ProxyAddress::BadNumber : ProxyAddress::Ok;
    }
    return net.ResolveIPv4(host, addr) ? ProxyAddress::Ok : ProxyAddress::Unresolved;
}
