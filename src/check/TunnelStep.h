#pragma once

#include "check/Tunnel.h"
#include "platform/Socket.h"

#include <functional>
#include <string>

// Sets up the tunnel on a connected socket: sends the dialogue's requests and reads the
// proxy's answers, all within `timeoutSec` (a number of seconds a wait can hold) of the
// first request. `log` gets each log line
// as it is due. Returns the failure line that ends the probe, or an empty string once the
// tunnel stands; `early` then holds the far end's bytes that came with the proxy's answer.
std::string OpenTunnel(platform::SocketApi& net, platform::SocketHandle sock,
                       ProxyProtocol protocol, const TunnelTarget& target, double timeoutSec,
                       const std::function<void(const std::string&)>& log, std::string& early);
