#pragma once

#include "check/NetExchange.h"
#include "check/ProxyAccess.h"

#include <cstddef>
#include <string>

struct SettingsRecord;

// One GET of `url` through a proxy, the way the probes ask (a plain GET of the whole URL, or
// the path through the entry's tunnel; an https:// URL always through a tunnel, by CONNECT
// for a plain HTTP proxy, and inside a TLS session with the URL's host), reading until the proxy
// closes, the time-out passes or `capacity` bytes have come. Its answer is left to the caller to
// judge: the anonymity and exit requests look only at what reached the built-in server, a target
// check at the answer itself.
struct ProxyFetch
{
    // The proxy's address, once its host gave one ("" before).
    std::string proxyAddress;
    // The request went out.
    bool sent = false;
    // What came back after the request (with what came early behind a tunnel's answer).
    std::string answer;
    // How the reading ended; meaningful once `sent`.
    NetExchange::Read read = NetExchange::Read::TimedOut;
    // Why nothing was sent: a few words ("connect refused", "the tunnel failed: ...",
    // "TLS intercepted: ...", "TLS error: ...").
    std::string failure;
    // For an https:// URL, how its session went: the certificate must chain to the system's
    // roots and name the URL's host, whoever fetches it.
    enum class Tls {
        None,        // an http:// URL, or nothing came as far as the handshake
        Trusted,     // the request went inside a session with a certificate that passed
        Intercepted, // the handshake ended with a certificate that did not pass
        Error,       // the handshake broke or did not end within the time-out
    };
    Tls tls = Tls::None;
};
// `settings` give the time-out and whether the test file is the built-in server's.
ProxyFetch FetchThroughProxy(const std::string& host, int port, const std::string& url,
                             const ProxyAccess& access, std::size_t capacity,
                             const SettingsRecord& settings);
// The same GET sent straight to the URL's own server from this machine, as the request
// that comes out of a tunnel would reach it.
ProxyFetch FetchDirectly(const std::string& url, std::size_t capacity,
                         const SettingsRecord& settings);
