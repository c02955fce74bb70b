// quorvantelix-bareprobe: the least a client can do for each line of a list, for bench/big-run
// to set the checker's CPU beside: one thread on epoll, AT connections at once, each a
// non-blocking connect, the same GET the checker sends, a read until the proxy closes and a
// close, with nothing logged or judged but the answer's length. What it spends is mostly
// the system's work for a connection on loopback (the proxy's side of each handshake and
// close included), which no client can save.
//   quorvantelix-bareprobe --list FILE --at-once AT --url URL --expect BYTES
// Prints "done N, answered M" (M: answers of at least BYTES bytes); exits 1 unless all were.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

struct Conn
{
    std::size_t got = 0;
    bool sent = false;
};

} // namespace

int main(int argc, char** argv)
{
    std::string listPath, url;
    int atOnce = 1;
    std::size_t expect = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--list")
            listPath = argv[i + 1];
        else if (a == "--at-once")
            atOnce = std::atoi(argv[i + 1]);
        else if (a == "--url")
            url = argv[i + 1];
        else if (a == "--expect")
            expect = static_cast<std::size_t>(std::atol(argv[i + 1]));
    }
    if (listPath.empty() || url.empty() || atOnce < 1)
        return 2;
    rlimit lim{};
    ::getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &lim);

    std::vector<sockaddr_in> peers;
    std::ifstream list(listPath);
    for (std::string line; std::getline(list, line);) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        if (::inet_pton(AF_INET, line.substr(0, colon).c_str(), &sa.sin_addr) != 1)
            return 2;
        sa.sin_port = htons(static_cast<std::uint16_t>(std::atoi(line.c_str() + colon + 1)));
        peers.push_back(sa);
    }
    const std::string request = "GET " + url + " HTTP/1.0\r\n\r\n";

    const int epoll = ::epoll_create1(0);
    std::vector<Conn> conns;
    std::size_t next = 0, done = 0, answered = 0;
    const auto start = [&] {
        if (next >= peers.size())
            return;
        const sockaddr_in& peer = peers[next++];
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            ++done;
            return;
        }
        if (static_cast<std::size_t>(fd) >= conns.size())
            conns.resize(static_cast<std::size_t>(fd) * 2 + 1);
        conns[static_cast<std::size_t>(fd)] = Conn{};
        ::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLOUT | EPOLLET;
        ev.data.fd = fd;
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &ev);
    };
    for (int i = 0; i < atOnce; ++i)
        start();

    std::vector<epoll_event> events(1024);
    char buffer[16384];
    while (done < peers.size()) {
        const int n = ::epoll_wait(epoll, events.data(), static_cast<int>(events.size()), -1);
        for (int k = 0; k < n; ++k) {
            const epoll_event& ev = events[static_cast<std::size_t>(k)];
            const int fd = ev.data.fd;
            Conn& c = conns[static_cast<std::size_t>(fd)];
            if (!c.sent && (ev.events & EPOLLOUT)) {
                c.sent = true;
                ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            }
            for (;;) {
                const ssize_t r = ::recv(fd, buffer, sizeof buffer, 0);
                if (r > 0) {
                    c.got += static_cast<std::size_t>(r);
                    continue;
                }
                if (r == 0 || errno != EAGAIN) {
                    answered += c.got >= expect;
                    ::close(fd);
                    ++done;
                    start();
                }
                break;
            }
        }
    }
    std::printf("done %zu, answered %zu\n", done, answered);
    return answered == peers.size() ? 0 : 1;
}
