// quorvantelix-wineprobe.exe: what the probes of bench/wine-big-run cost a Windows program
// that makes nothing but them: the same requests to the same loopback proxies, each answer
// read to the proxy's close and compared with the one expected, by the probe's own Winsock
// calls and no other.
//   quorvantelix-wineprobe --count N --at-once M --port P --request FILE --answer FILE
//       [--mode iocp|skip|threads] [--threads T]
//   quorvantelix-wineprobe --mode calls
// Proxy i is 127.1.(i / 250).(i % 250 + 1):P, as quorvantelix-bigproxy numbers them.
//   iocp     the checker's way: overlapped sockets on one completion port, T threads on it
//            (default 4); each probe: WSASocket, the port, bind, ConnectEx, WSASend, WSARecv
//            until the end, closesocket, and no other call
//   skip     the same, with FILE_SKIP_COMPLETION_PORT_ON_SUCCESS: what finishes at once
//            queues no completion
//   threads  one thread per probe at once, blocking calls: socket, connect, send, recv until
//            the end, closesocket
//   calls    no probes: the time of single calls that each go to the Wine server, one
//            thread, one after another (a completion posted and taken; a socket made and
//            closed; a socket made, put on a port, bound and closed)
// Prints the probing time (the first socket to the last close) and how many answers were
// the one expected; exits 1 when one was not.
// Winsock 2 before windows.h, which would bring in the first Winsock's names.
#include <winsock2.h>

#include <mswsock.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string g_request, g_answer;
int g_count = 0, g_port = 0;
std::atomic<int> g_next{0}, g_ok{0}, g_done{0};

sockaddr_in proxyAddress(int i)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<u_short>(g_port));
    a.sin_addr.s_addr = htonl((127u << 24) | (1u << 16) | (static_cast<unsigned>(i / 250) << 8) |
                              static_cast<unsigned>(i % 250 + 1));
    return a;
}

bool readFile(const char* path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    out.assign(std::istreambuf_iterator<char>(in), {});
    return in.good() || in.eof();
}

void tally(const std::string& got)
{
    if (got == g_answer)
        g_ok.fetch_add(1);
    g_done.fetch_add(1);
}

// One probe through a completion port.
struct Probe
{
    enum class Step { Connect, Send, Recv } step = Step::Connect;
    OVERLAPPED overlapped{};
    SOCKET s = INVALID_SOCKET;
    std::string got;
    char buffer[16384];
};

HANDLE g_port_handle = nullptr;
LPFN_CONNECTEX g_connectEx = nullptr;
bool g_skip = false;

// Starts the next probe in `p`; false when none is left.
bool begin(Probe& p);

// Carries the probe on after one of its calls ended with `ok` and `bytes`; loops while a
// call finishes at once and queues nothing (skip mode).
void advance(Probe& p, bool ok, DWORD bytes)
{
    for (;;) {
        if (!ok) {
            closesocket(p.s);
            tally("");
            begin(p);
            return;
        }
        int rc = 0;
        DWORD n = 0, flags = 0;
        WSABUF buf;
        std::memset(&p.overlapped, 0, sizeof p.overlapped);
        switch (p.step) {
        case Probe::Step::Connect:
            setsockopt(p.s, SOL_SOCKET, SO_UPDATE_CONNECT_CONTEXT, nullptr, 0);
            p.step = Probe::Step::Send;
            buf.buf = g_request.data();
            buf.len = static_cast<ULONG>(g_request.size());
            rc = WSASend(p.s, &buf, 1, &n, 0, &p.overlapped, nullptr);
            break;
        case Probe::Step::Send:
        case Probe::Step::Recv:
            if (p.step == Probe::Step::Recv) {
                if (bytes == 0) {
                    closesocket(p.s);
                    tally(p.got);
                    begin(p);
                    return;
                }
                p.got.append(p.buffer, bytes);
            }
            p.step = Probe::Step::Recv;
            buf.buf = p.buffer;
            buf.len = sizeof p.buffer;
            rc = WSARecv(p.s, &buf, 1, &n, &flags, &p.overlapped, nullptr);
            break;
        }
        if (rc == 0 && g_skip) {
            bytes = n;
            continue;
        }
        if (rc != 0 && WSAGetLastError() != WSA_IO_PENDING) {
            ok = false;
            continue;
        }
        return;
    }
}

bool begin(Probe& p)
{
    const int i = g_next.fetch_add(1);
    if (i >= g_count)
        return false;
    p = {};
    p.s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    CreateIoCompletionPort(reinterpret_cast<HANDLE>(p.s), g_port_handle, 0, 0);
    if (g_skip)
        SetFileCompletionNotificationModes(reinterpret_cast<HANDLE>(p.s),
                                           FILE_SKIP_COMPLETION_PORT_ON_SUCCESS);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    bind(p.s, reinterpret_cast<sockaddr*>(&any), sizeof any);
    const sockaddr_in to = proxyAddress(i);
    DWORD n = 0;
    if (g_connectEx(p.s, reinterpret_cast<const sockaddr*>(&to), sizeof to, nullptr, 0, &n,
                    &p.overlapped)) {
        if (g_skip)
            advance(p, true, 0);
    } else if (WSAGetLastError() != ERROR_IO_PENDING) {
        advance(p, false, 0);
    }
    return true;
}

void runPort(int atOnce, int threads)
{
    g_port_handle = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
    SOCKET probe = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    GUID guid = WSAID_CONNECTEX;
    DWORD n = 0;
    WSAIoctl(probe, SIO_GET_EXTENSION_FUNCTION_POINTER, &guid, sizeof guid, &g_connectEx,
             sizeof g_connectEx, &n, nullptr, nullptr);
    closesocket(probe);
    if (!g_connectEx) {
        std::fprintf(stderr, "no ConnectEx: error %d\n", WSAGetLastError());
        std::exit(2);
    }
    std::vector<std::unique_ptr<Probe>> probes;
    for (int i = 0; i < atOnce; ++i)
        probes.push_back(std::make_unique<Probe>());
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([] {
            while (g_done.load() < g_count) {
                DWORD bytes = 0;
                ULONG_PTR key = 0;
                OVERLAPPED* o = nullptr;
                const BOOL ok = GetQueuedCompletionStatus(g_port_handle, &bytes, &key, &o, 100);
                if (!o)
                    continue;
                Probe& p = *CONTAINING_RECORD(o, Probe, overlapped);
                advance(p, ok != FALSE, bytes);
            }
        });
    for (auto& p : probes)
        begin(*p);
    for (auto& w : workers)
        w.join();
}

void runThreads(int atOnce)
{
    std::vector<std::thread> workers;
    for (int t = 0; t < atOnce; ++t)
        workers.emplace_back([] {
            std::vector<char> buffer(16384);
            for (int i; (i = g_next.fetch_add(1)) < g_count;) {
                SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
                const sockaddr_in to = proxyAddress(i);
                std::string got;
                if (connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
                    send(s, g_request.data(), static_cast<int>(g_request.size()), 0) ==
                        static_cast<int>(g_request.size())) {
                    for (int n;
                         (n = recv(s, buffer.data(), static_cast<int>(buffer.size()), 0)) > 0;)
                        got.append(buffer.data(), static_cast<std::size_t>(n));
                }
                closesocket(s);
                tally(got);
            }
        });
    for (auto& w : workers)
        w.join();
}

// Each call's time, the mean of many in a row.
void timeCalls()
{
    const auto time = [](const char* what, int n, auto&& call) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i)
            call();
        const double us =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count();
        std::printf("%s: %.1f us\n", what, us / n);
    };
    HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    time("completion posted and taken", 20000, [port] {
        PostQueuedCompletionStatus(port, 0, 0, nullptr);
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* o = nullptr;
        GetQueuedCompletionStatus(port, &bytes, &key, &o, 0);
    });
    time("socket made and closed", 2000, [] {
        closesocket(WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED));
    });
    time("socket made, on a port, bound, closed", 2000, [port] {
        const SOCKET s =
            WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
        CreateIoCompletionPort(reinterpret_cast<HANDLE>(s), port, 0, 0);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        bind(s, reinterpret_cast<sockaddr*>(&any), sizeof any);
        closesocket(s);
    });
    CloseHandle(port);
}

} // namespace

int main(int argc, char** argv)
{
    int atOnce = 500, threads = 4;
    std::string mode = "iocp";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--count")
            g_count = std::atoi(argv[i + 1]);
        else if (a == "--at-once")
            atOnce = std::atoi(argv[i + 1]);
        else if (a == "--port")
            g_port = std::atoi(argv[i + 1]);
        else if (a == "--threads")
            threads = std::atoi(argv[i + 1]);
        else if (a == "--mode")
            mode = argv[i + 1];
        else if (a == "--request" && !readFile(argv[i + 1], g_request))
            return 2;
        else if (a == "--answer" && !readFile(argv[i + 1], g_answer))
            return 2;
    }
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    if (mode == "calls") {
        timeCalls();
        return 0;
    }
    if (g_count < 1 || atOnce < 1 || threads < 1 || g_port < 1 || g_request.empty() ||
        (mode != "iocp" && mode != "skip" && mode != "threads"))
        return 2;
    const auto start = std::chrono::steady_clock::now();
    if (mode == "threads") {
        runThreads(atOnce < g_count ? atOnce : g_count);
    } else {
        g_skip = mode == "skip";
        runPort(atOnce < g_count ? atOnce : g_count, threads);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: %d probes, %d at once: %.3f s, %d answers as expected\n", mode.c_str(),
                g_count, atOnce, seconds, g_ok.load());
    return g_ok.load() == g_count ? 0 : 1;
}
