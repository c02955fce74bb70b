/*
 * Holds one conversation with a loopback server: all pieces are sent first, and only then is the
 * answer read.
 */
#include "RawClient.h"

#include "Net.h"

#include <chrono>
#include <thread>

namespace testsupport {

RawResult RawExchange(int port, const std::vector<std::string>& pieces, int pauseMs, int timeoutMs,
                      bool halfClose)
{
    RawResult r;
    const net::Handle fd = net::ConnectLoopback(port);
    if (fd == net::kInvalid)
        return r;
    r.connected = true;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0 && pauseMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        // A failed send ends only the sending; whatever the server has answered is still read
        // below.
        if (net::Send(fd, pieces[i].data(), pieces[i].size()) < 0)
            break;
    }
    if (halfClose)
        net::ShutdownWrite(fd);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        // Waiting in 20 ms slices lets the loop notice the deadline while the server is silent.
        if (net::PollIn(fd, 20) <= 0)
            continue;
        const int n = net::Recv(fd, buf, sizeof buf);
        // An orderly end (0) and an error such as a reset (-1) both count as closed by the peer.
        if (n <= 0) {
            r.closedByPeer = true;
            break;
        }
        r.received.append(buf, static_cast<size_t>(n));
    }
    net::Close(fd);
    return r;
}

} // namespace testsupport
