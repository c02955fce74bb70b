#include "check/ProxyFetch.h"

#include "check/ProbeRequest.h"
#include "check/TlsExchange.h"
#include "check/TlsProbe.h"
#include "platform/Socket.h"
#include "settings/Settings.h"

#include <optional>

namespace {

std::string dotted(std::uint32_t networkOrder)
{
    const auto* b = reinterpret_cast<const unsigned char*>(&networkOrder);
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
           std::to_string(b[3]);
}

// The TLS handshake with the URL's host; false (with the failure said) when the request may
// not go through it. A certificate that does not pass is the proxy's doing when there is
// one: nothing of the request goes into a session whose keys someone else may hold.
bool handshake(TlsOverExchange& tls, bool direct, ProxyFetch& fetch)
{
    const TlsSession& session = tls.session();
    switch (tls.Handshake()) {
    case TlsOverExchange::Handshaken::Trusted:
        fetch.tls = ProxyFetch::Tls::Trusted;
        return true;
    case TlsOverExchange::Handshaken::Distrusted:
        fetch.tls = ProxyFetch::Tls::Intercepted;
        fetch.failure = direct ? "TLS error: " + tls.RefusalText()
                               : "TLS intercepted: the proxy presented another certificate (" +
                                     session.DistrustReason() + "; SHA-256 " +
                                     Sha256Text(session.PeerCertificate().sha256) + ", issued by " +
                                     session.PeerCertificate().issuer + ")";
        return false;
    case TlsOverExchange::Handshaken::Failed:
        fetch.failure = "TLS error: " + session.FailureReason();
        break;
    case TlsOverExchange::Handshaken::TimedOut:
        fetch.failure = "TLS error: the handshake did not end within the time-out";
        break;
    case TlsOverExchange::Handshaken::Cut:
        fetch.failure = "interrupted";
        return false;
    case TlsOverExchange::Handshaken::SendError:
    case TlsOverExchange::Handshaken::WaitError:
    case TlsOverExchange::Handshaken::RecvError:
        fetch.failure = "TLS error: the connection failed during the handshake";
        break;
    }
    fetch.tls = ProxyFetch::Tls::Error;
    return false;
}

ProxyFetch fetchOver(const std::string& host, int port, const std::string& url,
                     const ProxyAccess& access, std::size_t capacity, bool direct,
                     const SettingsRecord& settings)
{
    ProxyFetch fetch;
    TunnelTarget target;
    const bool split = SplitProbeUrl(url, target);
    // A plain HTTP proxy cannot carry TLS in a GET: it is asked for a tunnel, as browsers do.
    const ProxyProtocol protocol = split && target.tls && access.protocol == ProxyProtocol::Http
                                       ? ProxyProtocol::Connect
                                       : access.protocol;
    if ((direct || protocol != ProxyProtocol::Http) && !split) {
        fetch.failure = "the URL names no host and port a tunnel could lead to";
        return fetch;
    }
    NetExchange exchange(platform::Sockets(), settings.dTimeout);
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
    std::optional<TlsOverExchange> tls;
    if (target.tls) {
        // An outside site: its certificate is judged by the system's roots, never pinned.
        tls.emplace(exchange, TlsOptionsFor(target.host, false));
        tls->PutEarly(early);
        early.clear();
        if (!handshake(*tls, direct, fetch))
            return fetch;
    }
    // Straight to the server the request is the one that leaves a tunnel: the path, with a
    // Host header (always inside TLS, where the site is never the built-in server).
    const std::string request =
        tls ? "GET " + target.path + " HTTP/1.0\r\nHost: " + target.authority +
                  "\r\nPragma: no-cache\r\n\r\n"
        : direct
            ? MakeProbeRequest(url, ProxyProtocol::Connect, target, settings.UsesBuiltInServer())
                  .text
            : MakeProbeRequest(url, protocol, target, settings.UsesBuiltInServer(), access.login)
                  .text;
    if (!(tls ? tls->Send(request) : exchange.SendOnce(request))) {
        fetch.failure = "send failed";
        return fetch;
    }
    fetch.sent = true;
    exchange.StartClock();
    fetch.answer = early.substr(0, capacity);
    const auto never = [](const std::string&) { return false; };
    if (tls)
        fetch.read = tls->Read(fetch.answer, capacity, never);
    else
        fetch.read = capacity == 0 || fetch.answer.size() < capacity
                         ? exchange.ReadUntilClosed(fetch.answer, capacity, never)
                         : NetExchange::Read::Full;
    return fetch;
}

} // namespace

ProxyFetch FetchThroughProxy(const std::string& host, int port, const std::string& url,
                             const ProxyAccess& access, std::size_t capacity,
                             const SettingsRecord& settings)
{
    return fetchOver(host, port, url, access, capacity, false, settings);
}

ProxyFetch FetchDirectly(const std::string& url, std::size_t capacity,
                         const SettingsRecord& settings)
{
    TunnelTarget target;
    if (!SplitProbeUrl(url, target)) {
        ProxyFetch fetch;
        fetch.failure = "the URL names no host and port";
        return fetch;
    }
    return fetchOver(target.host, target.port, url, ProxyAccess{}, capacity, true, settings);
}
