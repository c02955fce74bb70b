// quorvantelix-benchproxy: N HTTP proxies on loopback, each answering after a set delay,
// for the benchmarks. Prints one port per line, then serves until stdin closes, and then
// prints on stderr how many answers it sent.
//   quorvantelix-benchproxy [--count N] [--delay MS] [--spread MS] [--wrong N] [--direct FILE]
// By default a proxy fetches the asked URL from its server and passes the answer on. With
// --direct it answers every request itself with FILE as the body, the way the built-in
// server would, so no server's own timing enters the measured time. --spread gives the
// proxies different delays (from the delay up to the delay plus MS, in a scattered order
// over the ports) and --wrong makes the last N proxies change the body's last byte.
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::string g_direct; // the whole answer when the proxies answer themselves
std::atomic<long> g_answered{0};

struct Behaviour
{
    int delayMs;
    bool wrong;
};

bool sendAll(int fd, const char* p, size_t n)
{
    while (n > 0) {
        const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
        if (k <= 0)
            return false;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

// Reads until the peer closes (or 10 s pass).
std::string readAll(int fd)
{
    std::string out;
    char buf[16384];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0)
            break;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

bool readFile(const char* path, std::string& out)
{
    std::FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    char buf[16384];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    return !out.empty();
}

void serve(int fd, Behaviour how)
{
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 8192) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            break;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        request.append(buf, static_cast<size_t>(n));
    }
    const auto received = std::chrono::steady_clock::now();
    // GET http://host:port/path HTTP/1.x
    std::string answer = "HTTP/1.0 502 Bad Gateway\r\n\r\n";
    const size_t s = request.find("http://");
    const size_t e = request.find(' ', s == std::string::npos ? 0 : s);
    if (!g_direct.empty() && request.starts_with("GET ")) {
        answer = g_direct;
    } else if (request.starts_with("GET ") && s == 4 && e != std::string::npos) {
        const std::string url = request.substr(s + 7, e - s - 7);
        const size_t slash = url.find('/');
        const std::string hostPort = url.substr(0, slash);
        const std::string path = slash == std::string::npos ? "/" : url.substr(slash);
        const size_t colon = hostPort.find(':');
        const int port = colon == std::string::npos ? 80 : std::atoi(hostPort.c_str() + colon + 1);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(port));
        sa.sin_addr.s_addr = ::inet_addr(hostPort.substr(0, colon).c_str());
        const int up = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(up, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
            const std::string forward = "GET " + path + " HTTP/1.0\r\n\r\n";
            sendAll(up, forward.data(), forward.size());
            answer = readAll(up);
        }
        ::close(up);
    }
    if (how.wrong && answer.size() > 1)
        answer.back() = static_cast<char>(answer.back() ^ 0x01);
    std::this_thread::sleep_until(received + std::chrono::milliseconds(how.delayMs));
    if (sendAll(fd, answer.data(), answer.size()))
        g_answered.fetch_add(1);
    ::shutdown(fd, SHUT_WR);
    readAll(fd);
    ::close(fd);
}

} // namespace

int main(int argc, char** argv)
{
    int count = 10, delayMs = 200, spreadMs = 0, wrong = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--count") == 0)
            count = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--delay") == 0)
            delayMs = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--spread") == 0)
            spreadMs = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--wrong") == 0)
            wrong = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--direct") == 0 && !readFile(argv[i + 1], g_direct))
            return 1;
    }
    if (!g_direct.empty())
        g_direct = "HTTP/1.0 200 OK\r\nContent-length : " + std::to_string(g_direct.size()) +
                   "\r\n\r\n" + g_direct;
    std::vector<Behaviour> behaviour;
    for (int i = 0; i < count; ++i) {
        // 37 shares no factor with the usual counts, so neighbouring ports get unrelated delays.
        const int extra = count > 0 ? spreadMs * ((i * 37) % count) / count : 0;
        behaviour.push_back({delayMs + extra, i >= count - wrong});
    }
    std::vector<pollfd> fds;
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 128) != 0)
            return 1;
        socklen_t len = sizeof sa;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
        std::printf("%d\n", ntohs(sa.sin_port));
        fds.push_back({fd, POLLIN, 0});
    }
    std::fflush(stdout);
    fds.push_back({STDIN_FILENO, POLLIN, 0});
    for (;;) {
        if (::poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds.back().revents) {
            char c;
            if (::read(STDIN_FILENO, &c, 1) <= 0) {
                std::fprintf(stderr, "quorvantelix-benchproxy: answered %ld requests\n",
                             g_answered.load());
                return 0;
            }
        }
        for (size_t i = 0; i + 1 < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            const int c = ::accept(fds[i].fd, nullptr, nullptr);
            if (c >= 0)
                std::thread(serve, c, behaviour[i]).detach();
        }
    }
}
