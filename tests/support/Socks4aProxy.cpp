#include "Socks4aProxy.h"

#include "ScriptedServer.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace testsupport {

namespace {

constexpr auto kRequestTime = std::chrono::seconds(5);

// Reads up to `need` bytes in all into `got`; false when the peer closed, the time ran
// out or the server stops.
bool readSome(net::Handle fd, std::string& got, std::size_t need, const std::atomic<bool>& stop,
              std::chrono::steady_clock::time_point deadline)
{
    char buf[512];
    while (got.size() < need) {
        if (stop || std::chrono::steady_clock::now() >= deadline)
            return false;
        if (net::PollIn(fd, 20) <= 0)
            continue;
        const int n = net::Recv(fd, buf, std::min(sizeof buf, need - got.size()));
        if (n <= 0)
            return false;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

// Reads a NUL-ended field (at most 255 bytes) after what `got` holds; false as above or when
// it is longer.
bool readField(net::Handle fd, std::string& got, std::string& field, const std::atomic<bool>& stop,
               std::chrono::steady_clock::time_point deadline)
{
    field.clear();
    for (;;) {
        std::string one;
        if (!readSome(fd, one, 1, stop, deadline))
            return false;
        got += one;
        if (one[0] == '\0')
            return true;
        if (field.size() >= 255)
            return false;
        field += one;
    }
}

void reply(net::Handle fd, unsigned char code)
{
    const char answer[8] = {0, static_cast<char>(code), 0, 0, 0, 0, 0, 0};
    net::Send(fd, answer, sizeof answer);
}

} // namespace

Socks4aProxy::Socks4aProxy()
{
    m_listenFd = net::ListenLoopback(m_port);
    if (m_listenFd == net::kInvalid)
        m_port = 0;
    else
        m_acceptor = std::thread([this] { acceptLoop(); });
}

Socks4aProxy::~Socks4aProxy()
{
    m_stop = true;
    if (m_acceptor.joinable())
        m_acceptor.join();
    for (std::thread& t : m_workers)
        t.join();
    if (m_listenFd != net::kInvalid)
        net::Close(m_listenFd);
}

void Socks4aProxy::acceptLoop()
{
    while (!m_stop) {
        if (net::PollIn(m_listenFd, 20) <= 0)
            continue;
        const net::Handle fd = net::Accept(m_listenFd);
        if (fd == net::kInvalid)
            continue;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_workers.emplace_back([this, fd] { serve(fd); });
    }
}

void Socks4aProxy::serve(net::Handle fd)
{
    const auto deadline = std::chrono::steady_clock::now() + kRequestTime;
    // VN CD DSTPORT(2) DSTIP(4), the user id, and for 4a (DSTIP 0.0.0.x, x not 0) the name.
    std::string head, user, name;
    if (!readSome(fd, head, 1, m_stop, deadline) || head[0] != 4) {
        if (!head.empty())
            ++m_otherProtocol;
        net::Close(fd);
        return;
    }
    if (!readSome(fd, head, 8, m_stop, deadline) || !readField(fd, head, user, m_stop, deadline)) {
        net::Close(fd);
        return;
    }
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(head[i]); };
    const int port = byte(2) << 8 | byte(3);
    const bool named = byte(4) == 0 && byte(5) == 0 && byte(6) == 0 && byte(7) != 0;
    if (named && !readField(fd, head, name, m_stop, deadline)) {
        net::Close(fd);
        return;
    }
    const bool loopback = named ? name == "127.0.0.1" || name == "localhost"
                                : byte(4) == 127 && byte(5) == 0 && byte(6) == 0 && byte(7) == 1;
    if (byte(1) != 1 || !loopback || port == 0) {
        reply(fd, 91);
        net::Close(fd);
        return;
    }
    const net::Handle far = net::ConnectLoopback(port);
    if (far == net::kInvalid) {
        reply(fd, 91);
        net::Close(fd);
        return;
    }
    reply(fd, 90);
    ++m_granted;
    RelayBetween(fd, far, m_stop);
    net::Close(far);
    net::Close(fd);
}

} // namespace testsupport
