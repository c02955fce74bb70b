#pragma once

#include "check/Tunnel.h"

#include <functional>
#include <string>

class NetExchange;

// Sets up the tunnel on a connected exchange: sends the dialogue's requests and reads the
// proxy's answers, all within the exchange's time-out from the first request (its clock is
// started here). `log` gets each log line as it is due. Returns the failure line that ends
// the probe, or an empty string once the tunnel stands; `early` then holds the far end's
// bytes that came with the proxy's answer. When the exchange is cut, it returns at once
// (the caller asks the exchange).
std::string OpenTunnel(NetExchange& exchange, ProxyProtocol protocol, const TunnelTarget& target,
                       const std::function<void(const std::string&)>& log, std::string& early,
                       const ProxyLogin& login = {}, bool socks4Address = false);
