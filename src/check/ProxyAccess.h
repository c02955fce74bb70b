#pragma once

#include "check/Tunnel.h"
#include "proxylist/ProxyEntry.h"

#include <string>
#include <string_view>

// How one entry is probed: the protocol its scheme names (the run's own for an entry without
// one) and the account it gives the proxy (its own, else the run's).
struct ProxyAccess
{
    ProxyProtocol protocol = ProxyProtocol::Http;
    // socks4://: a SOCKS 4 proxy, which may not know names (see TunnelHandshake).
    bool socks4Address = false;
    ProxyLogin login;
};
struct RunOptions;
ProxyAccess AccessOf(const EntryForm* form, const RunOptions& run);

// "Proxy-Authorization: Basic ..." with its line end for the login, empty without one.
std::string ProxyAuthorizationField(const ProxyLogin& login);

// The line that ends a probe whose proxy answered with `statusLine` ("HTTP/1.1 407 ...") and
// refused the request for want of credentials (407) or refused the credentials sent (407,
// or 401 as some proxies answer); nullptr for any other answer.
const char* AuthRefusalLine(std::string_view statusLine, bool sentLogin);
