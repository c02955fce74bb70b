#pragma once

#include "Net.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// A SOCKS 4 and 4a server of the tests' own on a free loopback port (no such server comes
// with the system): it reads a request as the protocol lays it out, grants a CONNECT to
// 127.0.0.1, or to the names "127.0.0.1" and "localhost" (4a), carries the bytes both ways,
// rejects any other destination with code 91, and closes at once on a first byte that is
// not version 4, as such servers do. It never connects anywhere but loopback.
class Socks4aProxy
{
public:
    Socks4aProxy();
    ~Socks4aProxy();
    Socks4aProxy(const Socks4aProxy&) = delete;
    Socks4aProxy& operator=(const Socks4aProxy&) = delete;

    bool ok() const { return m_port != 0; }
    int port() const { return m_port; }
    // How many connections were granted a tunnel, and how many closed for another protocol.
    int granted() const { return m_granted.load(); }
    int refusedOtherProtocol() const { return m_otherProtocol.load(); }

private:
    void acceptLoop();
    void serve(net::Handle fd);

    net::Handle m_listenFd = net::kInvalid;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_granted{0}, m_otherProtocol{0};
    std::mutex m_mutex;
    std::vector<std::thread> m_workers;
    std::thread m_acceptor;
};

} // namespace testsupport
