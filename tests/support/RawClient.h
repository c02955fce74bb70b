#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct RawResult
{
    bool connected = false;
    bool closedByPeer = false; // the server closed the connection (rather than our time-out)
    std::string received;
};

// A blocking loopback client: connects to 127.0.0.1:port, sends each piece with a pause
// between them (and then, with `halfClose`, shuts its sending side down), then reads until
// the server closes or `timeoutMs` passes.
RawResult RawExchange(int port, const std::vector<std::string>& pieces, int pauseMs = 0,
                      int timeoutMs = 5000, bool halfClose = false);

} // namespace testsupport
