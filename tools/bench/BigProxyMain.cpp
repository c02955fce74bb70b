// quorvantelix-bigproxy: many HTTP proxies on loopback for bench/big-run, on epoll.
//   quorvantelix-bigproxy --count N --port P --delay MS --payload FILE
//       [--refuse-every K] [--silent-every K] [--forward PORT] [--lifetime S] [--any 1]
//       [--threads T]
// Proxy i listens on 127.1.(i / 250).(i % 250 + 1):P, so every proxy is a distinct
// address (above i = 63,999 the third number carries into the second: the same formula on
// the 32-bit address). With --any 1, one listener on every address of port P stands for all
// of them, so more proxies than the descriptor limit allows listeners can be had (up to a
// million; --refuse-every is not available then). Every K-th proxy of --refuse-every has no
// listener (its connects are refused), every K-th of --silent-every (from the first; none of those
// refuses when K is a multiple of the other K) reads the request and never answers. The others
// answer MS milliseconds after the request's end: with the payload as body, or with --forward with
// what the server on 127.0.0.1:PORT answers to GET /Quorvantelix.zip (fetched at once, passed on at
// the delay). Prints "ready" once listening; ends when stdin closes or after --lifetime seconds
// (default 600), whichever comes first, and then prints on stderr how many answers it sent.
// --threads T (default 1) shares the work among T threads, each with an epoll of its own:
// the listeners are dealt out among them, and with --any 1 each has its own listener on the
// port (SO_REUSEPORT), among which the system spreads the connections. One thread accepting
// and answering ten thousand connections at once was slower than the checker it served.
// With --tunnel 1 every proxy is a CONNECT proxy instead: it opens the tunnel to the port
// asked for on 127.0.0.1 at once (never to another host: it is a loopback bench), answers
// "200 Connection established" MS milliseconds after the request's end, and from then on
// passes bytes both ways until either side closes. A TLS run through it has a least time.
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <latch>
#include <map>
#include <netinet/in.h>
#include <string>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

enum class Kind { Listener, Client, Upstream };

struct Conn
{
    Kind kind = Kind::Client;
    bool silent = false;
    int fd = -1;
    int peer = -1; // client <-> upstream
    std::string in, out;
    std::size_t sent = 0;
    bool requestDone = false, answerReady = false, upstreamDone = false;
    bool piping = false;     // a tunnel: bytes pass both ways
    bool closeAfter = false; // the other side closed: close once `out` is sent
    Clock::time_point answerAt{};
};

// Each thread's own: its epoll, its connections and the answers it holds back.
thread_local int g_epoll = -1;
thread_local std::map<int, Conn> g_conns;
// Clients whose answer waits for its time, by that time; each client's entry holds the fd.
thread_local std::multimap<Clock::time_point, int> g_pending;
std::atomic<long> g_answered{0};

void watch(int fd, unsigned events, bool add)
{
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = fd;
    ::epoll_ctl(g_epoll, add ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &ev);
}

void closeConn(int fd)
{
    auto it = g_conns.find(fd);
    if (it == g_conns.end())
        return;
    const int peer = it->second.peer;
    ::epoll_ctl(g_epoll, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    g_conns.erase(it);
    if (peer >= 0) {
        auto p = g_conns.find(peer);
        if (p != g_conns.end())
            p->second.peer = -1;
    }
}

bool readFile(const char* path, std::string& out)
{
    std::FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    char buf[16384];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    return !out.empty();
}

// A tunnel's side: sends what waits in its `out`, watches for room while some is left, and
// closes once the other side closed and all of it went.
void flushPipe(int fd)
{
    auto it = g_conns.find(fd);
    if (it == g_conns.end())
        return;
    Conn& c = it->second;
    while (c.sent < c.out.size()) {
        const ssize_t s = ::send(fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
        if (s <= 0) {
            if (s < 0 && errno == EAGAIN) {
                watch(fd, EPOLLIN | EPOLLOUT, false);
                return;
            }
            const int peer = c.peer;
            closeConn(fd);
            closeConn(peer);
            return;
        }
        c.sent += static_cast<std::size_t>(s);
    }
    c.out.clear();
    c.sent = 0;
    watch(fd, EPOLLIN, false);
    if (c.closeAfter)
        closeConn(fd);
}

// Bytes that came on a tunnel's side go to its other side; an end is passed on as one.
void pumpPipe(int fd)
{
    auto it = g_conns.find(fd);
    if (it == g_conns.end())
        return;
    Conn& c = it->second;
    char buf[16384];
    ssize_t r;
    std::string got;
    while ((r = ::recv(fd, buf, sizeof buf, 0)) > 0)
        got.append(buf, static_cast<std::size_t>(r));
    const bool ended = r == 0 || (r < 0 && errno != EAGAIN);
    const int peer = c.peer;
    auto p = peer >= 0 ? g_conns.find(peer) : g_conns.end();
    if (p == g_conns.end()) {
        if (ended || !got.empty())
            closeConn(fd);
        return;
    }
    p->second.out += got;
    if (ended) {
        p->second.closeAfter = true;
        closeConn(fd);
    }
    flushPipe(peer);
}

// "CONNECT 127.0.0.1:PORT HTTP/1.1": the port, or 0 for any other request or host.
int connectPort(const std::string& request)
{
    const std::string head = "CONNECT 127.0.0.1:";
    if (request.compare(0, head.size(), head) != 0)
        return 0;
    const int port = std::atoi(request.c_str() + head.size());
    return port > 0 && port < 65536 ? port : 0;
}

// A non-blocking connection to PORT on loopback, its connect under way: a tunnel's or a
// forward's upstream side.
int connectLoopback(int port)
{
    const int up = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(up, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    return up;
}

// The upstream side of client `client` on loopback PORT, kept and watched for `events`, with
// `early` to send once it is connected; returns its fd.
int openUpstream(int client, int port, std::string early, unsigned events)
{
    const int up = connectLoopback(port);
    Conn u;
    u.kind = Kind::Upstream;
    u.fd = up;
    u.peer = client;
    u.out = std::move(early);
    g_conns[up] = std::move(u);
    watch(up, events, true);
    return up;
}

} // namespace

int main(int argc, char** argv)
{
    int count = 100, port = 0, delayMs = 200, refuseEvery = 0, silentEvery = 0, forward = 0;
    int lifetime = 600, threads = 1;
    bool any = false, tunnel = false;
    std::string payload;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--count")
            count = std::atoi(argv[i + 1]);
        else if (a == "--port")
            port = std::atoi(argv[i + 1]);
        else if (a == "--delay")
            delayMs = std::atoi(argv[i + 1]);
        else if (a == "--refuse-every")
            refuseEvery = std::atoi(argv[i + 1]);
        else if (a == "--silent-every")
            silentEvery = std::atoi(argv[i + 1]);
        else if (a == "--forward")
            forward = std::atoi(argv[i + 1]);
        else if (a == "--any")
            any = std::atoi(argv[i + 1]) != 0;
        else if (a == "--tunnel")
            tunnel = std::atoi(argv[i + 1]) != 0;
        else if (a == "--lifetime")
            lifetime = std::atoi(argv[i + 1]);
        else if (a == "--threads")
            threads = std::atoi(argv[i + 1]);
        else if (a == "--payload" && !readFile(argv[i + 1], payload))
            return 2;
    }
    if (count < 1 || count > (any ? 1000000 : 60000) || port < 1 || lifetime < 1 ||
        (any && refuseEvery > 0) || threads < 1 || threads > 64)
        return 2;
    rlimit lim{};
    ::getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &lim);
    const std::string direct = "HTTP/1.0 200 OK\r\nContent-Type: application/zip\r\n\r\n" + payload;

    const Clock::time_point end = Clock::now() + std::chrono::seconds(lifetime);
    std::latch listening(threads);
    // One thread's share: its listeners, then its loop until the end.
    const auto serve = [&](int worker) {
        g_epoll = ::epoll_create1(0);
        for (int i = 0; i < (any ? 1 : count); ++i) {
            if (refuseEvery > 0 && i % refuseEvery == refuseEvery - 1)
                continue;
            if (!any && i % threads != worker)
                continue;
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            const int on = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            if (any)
                ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_port = htons(static_cast<uint16_t>(port));
            sa.sin_addr.s_addr =
                any ? htonl(INADDR_ANY)
                    : htonl(((127u << 24) | (1u << 16)) + (static_cast<unsigned>(i / 250) << 8) +
                            static_cast<unsigned>(i % 250 + 1));
            if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
                ::listen(fd, any ? 65535 : 4096) != 0) {
                std::fprintf(stderr, "quorvantelix-bigproxy: proxy %d: %s\n", i,
                             std::strerror(errno));
                std::fflush(stderr);
                ::_exit(1);
            }
            Conn c;
            c.kind = Kind::Listener;
            c.fd = fd;
            c.silent = silentEvery > 0 && i % silentEvery == 0;
            g_conns[fd] = c;
            watch(fd, EPOLLIN, true);
        }
        // The first thread also learns that the bench has gone.
        if (worker == 0)
            watch(STDIN_FILENO, EPOLLIN, true);
        listening.count_down();

        std::vector<epoll_event> events(1024);
        std::vector<int> due;
        for (;;) {
            const Clock::time_point now = Clock::now();
            if (now >= end)
                break;
            // The nearest answer that is due decides how long to wait.
            Clock::time_point next = end;
            due.clear();
            while (!g_pending.empty() && g_pending.begin()->first <= now) {
                due.push_back(g_pending.begin()->second);
                g_pending.erase(g_pending.begin());
            }
            if (!g_pending.empty())
                next = std::min(next, g_pending.begin()->first);
            for (int fd : due) {
                // The client may have gone meanwhile (and its number been reused: then its own
                // entry is still waiting).
                auto found = g_conns.find(fd);
                if (found == g_conns.end() || !found->second.answerReady ||
                    found->second.sent > 0 || found->second.answerAt > now)
                    continue;
                Conn& c = g_conns[fd];
                if (c.piping) {
                    // The tunnel's answer; the upstream's bytes may already wait behind it.
                    c.out.insert(0, "HTTP/1.1 200 Connection established\r\n\r\n");
                    c.answerReady = false;
                    g_answered.fetch_add(1);
                    const int upstream = c.peer;
                    flushPipe(fd);
                    auto up = upstream >= 0 ? g_conns.find(upstream) : g_conns.end();
                    if (up != g_conns.end()) {
                        up->second.piping = true;
                        flushPipe(upstream);
                        pumpPipe(upstream);
                    }
                    continue;
                }
                if (c.out.empty()) {
                    closeConn(fd);
                    continue;
                }
                const ssize_t n = ::send(fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
                if (n < 0 && errno != EAGAIN) {
                    closeConn(fd);
                    continue;
                }
                c.sent = n > 0 ? static_cast<std::size_t>(n) : 0;
                if (c.sent >= c.out.size()) {
                    g_answered.fetch_add(1);
                    ::shutdown(fd, SHUT_WR);
                } else {
                    watch(fd, EPOLLIN | EPOLLOUT, false);
                }
            }
            if (!due.empty())
                continue;
            const int waitMs = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1);
            const int n =
                ::epoll_wait(g_epoll, events.data(), static_cast<int>(events.size()), waitMs);
            for (int k = 0; k < n; ++k) {
                const int fd = events[static_cast<std::size_t>(k)].data.fd;
                if (fd == STDIN_FILENO) {
                    char b[256];
                    if (::read(STDIN_FILENO, b, sizeof b) <= 0) {
                        std::fprintf(stderr, "quorvantelix-bigproxy: answered %ld requests\n",
                                     g_answered.load());
                        std::fflush(stderr);
                        ::_exit(0);
                    }
                    continue;
                }
                auto it = g_conns.find(fd);
                if (it == g_conns.end())
                    continue;
                Conn& c = it->second;
                if (c.kind == Kind::Listener) {
                    const bool silent = c.silent;
                    for (;;) {
                        const int cfd = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK);
                        if (cfd < 0)
                            break;
                        Conn client;
                        client.fd = cfd;
                        client.silent = silent;
                        if (any && silentEvery > 0) {
                            // Which proxy was asked: the address the client connected to.
                            sockaddr_in local{};
                            socklen_t len = sizeof local;
                            ::getsockname(cfd, reinterpret_cast<sockaddr*>(&local), &len);
                            const unsigned v =
                                ntohl(local.sin_addr.s_addr) - ((127u << 24) | (1u << 16));
                            const long index = static_cast<long>(v >> 8) * 250 + (v & 0xFF) - 1;
                            client.silent = index % silentEvery == 0;
                        }
                        g_conns[cfd] = client;
                        watch(cfd, EPOLLIN, true);
                    }
                    continue;
                }
                if (c.piping && !c.answerReady) {
                    if (events[static_cast<std::size_t>(k)].events & EPOLLOUT)
                        flushPipe(fd);
                    pumpPipe(fd);
                    continue;
                }
                if (c.kind == Kind::Upstream && tunnel) {
                    // Not yet open to the client: what the server sends waits for the answer.
                    // Only its end or a failure is watched until then (nothing is read).
                    if (c.peer < 0 || (events[static_cast<std::size_t>(k)].events &
                                       (EPOLLHUP | EPOLLERR | EPOLLRDHUP))) {
                        const int client = c.peer;
                        closeConn(fd);
                        closeConn(client);
                    } else {
                        watch(fd, EPOLLRDHUP, false);
                    }
                    continue;
                }
                if (c.kind == Kind::Upstream) {
                    char buf[16384];
                    ssize_t r;
                    while ((r = ::recv(fd, buf, sizeof buf, 0)) > 0)
                        c.in.append(buf, static_cast<std::size_t>(r));
                    if (events[static_cast<std::size_t>(k)].events & EPOLLOUT && !c.requestDone) {
                        const std::string get = "GET /Quorvantelix.zip HTTP/1.0\r\n\r\n";
                        ::send(fd, get.data(), get.size(), MSG_NOSIGNAL);
                        c.requestDone = true;
                        watch(fd, EPOLLIN, false);
                    }
                    if (r == 0 || (r < 0 && errno != EAGAIN)) {
                        const int client = c.peer;
                        if (client >= 0 && g_conns.count(client)) {
                            Conn& cl = g_conns[client];
                            cl.out = c.in;
                            cl.answerReady = true;
                            cl.peer = -1;
                            g_pending.emplace(cl.answerAt, client);
                        }
                        c.peer = -1;
                        closeConn(fd);
                    }
                    continue;
                }
                // A client: its request, then (after the answer) its close.
                if (c.sent > 0 && c.sent < c.out.size() &&
                    (events[static_cast<std::size_t>(k)].events & EPOLLOUT)) {
                    const ssize_t s =
                        ::send(fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
                    if (s > 0)
                        c.sent += static_cast<std::size_t>(s);
                    if (c.sent >= c.out.size()) {
                        g_answered.fetch_add(1);
                        ::shutdown(fd, SHUT_WR);
                        watch(fd, EPOLLIN, false);
                    }
                }
                char buf[4096];
                ssize_t r;
                bool closed = false;
                while ((r = ::recv(fd, buf, sizeof buf, 0)) > 0)
                    c.in.append(buf, static_cast<std::size_t>(r));
                if (r == 0 || (r < 0 && errno != EAGAIN))
                    closed = true;
                if (!c.requestDone && c.in.find("\r\n\r\n") != std::string::npos) {
                    c.requestDone = true;
                    if (!c.silent) {
                        c.answerAt = Clock::now() + std::chrono::milliseconds(delayMs);
                        const int target = tunnel ? connectPort(c.in) : 0;
                        if (tunnel && target == 0) {
                            closeConn(fd);
                            continue;
                        }
                        if (tunnel) {
                            // The client sends nothing more before the answer: what it sent after
                            // the request's end is its first bytes through the tunnel.
                            c.peer = openUpstream(fd, target,
                                                  c.in.substr(c.in.find("\r\n\r\n") + 4), EPOLLOUT);
                            c.piping = true;
                            c.answerReady = true;
                            g_pending.emplace(c.answerAt, fd);
                            continue;
                        }
                        if (forward > 0) {
                            c.peer = openUpstream(fd, forward, {}, EPOLLIN | EPOLLOUT);
                        } else {
                            c.out = direct;
                            c.answerReady = true;
                            g_pending.emplace(c.answerAt, fd);
                        }
                    }
                }
                if (closed) {
                    const int peer = c.piping ? c.peer : -1;
                    closeConn(fd);
                    closeConn(peer);
                }
            }
        }
    };
    std::vector<std::thread> workers;
    for (int w = 0; w < threads; ++w)
        workers.emplace_back(serve, w);
    listening.wait();
    std::printf("ready\n");
    std::fflush(stdout);
    for (std::thread& t : workers)
        t.join();
    std::fprintf(stderr, "quorvantelix-bigproxy: lifetime over; answered %ld requests\n",
                 g_answered.load());
    return 0;
}
