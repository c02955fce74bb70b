#include "ScriptedServer.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <random>
#include <vector>

namespace testsupport {

namespace {

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool sendAll(net::Handle fd, const char* data, size_t len)
{
    while (len > 0) {
        const int n = net::Send(fd, data, len);
        if (n <= 0)
            return false;
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

ScriptedServer::ScriptedServer(Script script) : m_script(std::move(script))
{
    m_listenFd = net::ListenLoopback(m_port);
    if (m_listenFd != net::kInvalid)
        m_acceptor = std::thread([this] { acceptLoop(); });
}

ScriptedServer::~ScriptedServer()
{
    m_stop = true;
    if (m_acceptor.joinable())
        m_acceptor.join();
    for (auto& t : m_workers)
        t.join();
    if (m_listenFd != net::kInvalid)
        net::Close(m_listenFd);
}

std::vector<std::string> ScriptedServer::requests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

// A port the system hands out (to a bind to port 0, to an outgoing connection) could be
// taken between the test choosing it and the program under test binding it. So the ports
// come from below the systems' ranges for that (Linux from 32768, Windows from 49152), and
// each is marked with a UDP socket on the same number, held until the process ends, which
// other test processes see and pass over.
int ScriptedServer::unusedPort()
{
    constexpr int kFirst = 20000, kCount = 12000;
    static std::mutex mutex;
    static std::vector<net::Handle> held;
    static std::mt19937 pick{std::random_device{}()};
    std::lock_guard<std::mutex> lock(mutex);
    const int start = static_cast<int>(pick() % kCount);
    for (int i = 0; i < kCount; ++i) {
        const int port = kFirst + (start + i) % kCount;
        const net::Handle mark = net::ReserveUdp(port);
        if (mark == net::kInvalid)
            continue;
        if (!net::TcpPortFree(port)) {
            net::Close(mark);
            continue;
        }
        held.push_back(mark);
        return port;
    }
    return 0;
}

void ScriptedServer::acceptLoop()
{
    while (!m_stop) {
        if (net::PollIn(m_listenFd, 20) <= 0)
            continue;
        const net::Handle fd = net::Accept(m_listenFd);
        if (fd == net::kInvalid)
            continue;
        const int index = m_connections++;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_workers.emplace_back([this, fd, index] { serve(fd, index); });
    }
}

void ScriptedServer::serve(net::Handle fd, int index)
{
    std::string request, spoken;
    const Exchange probe = m_script(index, std::string());
    bool closed = false;
    for (const Turn& turn : probe.refuse ? std::vector<Turn>() : probe.dialogue) {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        char buf[4096];
        while (
            !closed && !m_stop && std::chrono::steady_clock::now() < deadline &&
            (turn.read > 0 ? got.size() < turn.read : got.find("\r\n\r\n") == std::string::npos)) {
            if (net::PollIn(fd, 20) <= 0)
                continue;
            const size_t want = turn.read > 0 ? turn.read - got.size() : sizeof buf;
            const int n = net::Recv(fd, buf, std::min(want, sizeof buf));
            if (n <= 0)
                closed = true;
            else
                got.append(buf, static_cast<size_t>(n));
        }
        spoken += got;
        if (!turn.reply.empty())
            sendAll(fd, turn.reply.data(), turn.reply.size());
    }
    if (!probe.refuse && probe.relayPort > 0) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.push_back(spoken);
        }
        relay(fd, probe.relayPort);
        net::Close(fd);
        return;
    }
    if (!probe.refuse && probe.waitForRequest && !closed) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos &&
               request.find("\n\n") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline && !m_stop) {
            if (net::PollIn(fd, 20) <= 0)
                continue;
            const int n = net::Recv(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            request.append(buf, static_cast<size_t>(n));
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(spoken + request);
    }
    const Exchange ex = m_script(index, request);
    // A connection counts as open from its request to the end of its answer: the span in
    // which the peer is surely still waiting on it.
    const int open = ++m_open;
    int seen = m_maxConcurrent.load();
    while (open > seen && !m_maxConcurrent.compare_exchange_weak(seen, open)) {
    }
    if (!ex.refuse) {
        for (int waited = 0; waited < ex.delayMs && !m_stop; waited += 10)
            sleepMs(10);
        const size_t step = ex.chunkSize > 0 ? static_cast<size_t>(ex.chunkSize) : ex.answer.size();
        for (size_t off = 0; off < ex.answer.size() && !m_stop; off += step) {
            if (off > 0 && ex.chunkDelayMs > 0)
                sleepMs(ex.chunkDelayMs);
            if (!sendAll(fd, ex.answer.data() + off, std::min(step, ex.answer.size() - off)))
                break;
        }
        --m_open;
        if (ex.reset) {
            net::SetResetOnClose(fd);
        } else {
            // Read what the peer still sends until it closes (at most 5 s unless the
            // connection is to be held), so closing never turns into a reset that could
            // destroy the answer before the peer has read it.
            if (!ex.keepOpen)
                net::ShutdownWrite(fd);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            char buf[4096];
            while (!m_stop && (ex.keepOpen || std::chrono::steady_clock::now() < deadline)) {
                if (net::PollIn(fd, 20) <= 0)
                    continue;
                if (net::Recv(fd, buf, sizeof buf) <= 0)
                    break;
            }
        }
    }
    if (ex.refuse)
        --m_open;
    net::Close(fd);
}

void ScriptedServer::relay(net::Handle fd, int port)
{
    const net::Handle far = net::ConnectLoopback(port);
    if (far == net::kInvalid)
        return;
    RelayBetween(fd, far, m_stop);
    net::Close(far);
}

void RelayBetween(net::Handle a, net::Handle b, const std::atomic<bool>& stop)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    char buf[4096];
    bool open = true;
    while (open && !stop && std::chrono::steady_clock::now() < deadline) {
        for (const auto& [from, to] : {std::pair(a, b), std::pair(b, a)}) {
            if (net::PollIn(from, 10) <= 0)
                continue;
            const int n = net::Recv(from, buf, sizeof buf);
            if (n <= 0 || !sendAll(to, buf, static_cast<size_t>(n))) {
                open = false;
                break;
            }
        }
    }
    // One side has closed: let the other read what was carried, then end.
    net::ShutdownWrite(a);
    net::ShutdownWrite(b);
}

std::string HttpAnswer(const std::string& body, const std::string& status, const std::string& eol)
{
    return status + eol + "Content-Type: application/zip" + eol + eol + body;
}

} // namespace testsupport
