#pragma once

#include "check/Tunnel.h"

#include <string>

// What a probe sends for the test URL `url`: over plain HTTP the request line names the whole
// URL; through a tunnel it names the path of `target` (the URL split), with a Host header
// for an outside server, which may serve several sites.
struct ProbeRequest
{
    std::string line; // the request line, at most 1,023 characters, as the log shows it
    std::string text; // the bytes on the wire
};
ProbeRequest MakeProbeRequest(const std::string& url, ProxyProtocol protocol,
                              const TunnelTarget& target);

// A time-out no wait can hold (not a number, infinite, or beyond 2^31 - 1 s; only a damaged
// settings file gives one) is taken as the top of the dialog's range.
double UsableTimeout(double seconds);
