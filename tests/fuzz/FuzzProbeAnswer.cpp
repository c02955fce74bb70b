// The probe fed arbitrary answers, in arbitrary pieces, by a fake proxy on loopback that the
// probe reaches through the engine's own sockets. A well-formed answer with the payload must
// pass, and only when nothing follows it. The first byte may also make the connect, the send
// or a read fail, through the engine's fault seam.
#include "FuzzSupport.h"
#include "check/Payload.h"
#include "check/ProbeEngine.h"
#include "check/ProbeEntry.h"
#include "check/RunOptions.h"
#include "platform/Message.h"
#include "settings/Settings.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Answers each connection with the answer of the input under way, in pieces of its size:
// reads the request to its blank line, sends, then closes.
class FakeProxy
{
public:
    // Port 0 in the zeroed address lets the system pick a free port, and getsockname reads back
    // which one. The socket is listening before the thread starts, so a connect made right after
    // construction waits in the backlog and is not refused.
    FakeProxy()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
            ::listen(m_listen, 16) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
            std::abort();
        m_port = ntohs(sa.sin_port);
        // The thread is never joined and works on this object's members, so the object has to
        // outlive its use by the thread.
        std::thread([this] { Serve(); }).detach();
    }

    int Port() const { return m_port; }

    // Both values change under one lock, so Serve can't pair a new answer with an old piece size.
    // Call it before the probe connects. The piece must be above 0, or the sending loop in Serve
    // would not advance.
    void Set(std::string answer, std::size_t piece)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answer = std::move(answer);
        m_piece = piece;
    }

private:
    void Serve()
    {
        for (;;) {
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            std::string answer;
            std::size_t piece = 1;
            {
                // Copies are taken so that the lock is free again before the blocking reads and
                // sends below.
                std::lock_guard<std::mutex> lock(m_mutex);
                answer = m_answer;
                piece = m_piece;
            }
            // Without this the system may join small pieces into larger segments, and the probe
            // would meet fewer of the split points the input asks for.
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::string request;
            char buf[2048];
            // The search runs over all that has been received, so a blank line split between two
            // reads is still found. A close or an error also ends the wait, and the answer is
            // tried anyway.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                request.append(buf, static_cast<std::size_t>(n));
            }
            // The last piece is cut to what is left: 100 bytes in pieces of 42 go out as 42, 42
            // and 16. MSG_NOSIGNAL makes a send to a probe that has already hung up return an
            // error where SIGPIPE would end the process.
            for (std::size_t at = 0; at < answer.size(); at += piece) {
                const std::size_t n = std::min(piece, answer.size() - at);
                if (::send(fd, answer.data() + at, n, MSG_NOSIGNAL) < 0)
                    break;
            }
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
        }
    }

    int m_listen = -1;
    int m_port = 0;
    std::mutex m_mutex;
    std::string m_answer;
    std::size_t m_piece = 1;
};

const std::string& payload()
{
    static const std::string p = [] {
        // The product alone would repeat its low byte every 256 positions; the shifted index
        // breaks that, so a displaced payload doesn't match itself. Index 8 gives 1048 ^ 1 = 1049,
        // stored as 25.
        std::string s(3000, '\0');
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<char>((i * 131) ^ (i >> 3));
        return s;
    }();
    return p;
}

int g_mode = 0; // 0 normal, 1 failed connect, 2 send error, 3 receive error

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    static FakeProxy fake;
    static ProbeFaults faults;
    // The static initializer runs once per process. The hooks read g_mode when they are called, so
    // later inputs change the fault without installing them again.
    static bool installed = [] {
        SetTestPayload(payload().data(), payload().size());
        faults.connect = [] { return g_mode == 1; };
        faults.send = [] { return g_mode == 2; };
        faults.recv = [] { return g_mode == 3; };
        SetProbeFaultsForTesting(&faults);
        return true;
    }();
    (void)installed;
    SettingsRecord settings;
    settings.dTimeout = 10.0;
    settings.dNgPercent = 50.0;
    settings.dSlowSec = 5.0;
    settings.nGiveUpSec = 50;

    // The top bit asks for a well-formed answer and switches faults off; otherwise bits 4 and 5
    // are the mode. 0x20 gives mode 2, a send error, while 0xA0 gives mode 0.
    const bool wellFormed = data[0] & 0x80;
    g_mode = wellFormed ? 0 : (data[0] >> 4) & 3;
    const std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
    fake.Set(wellFormed ? "HTTP/1.0 200 OK\r\n\r\n" + payload() + rest : rest,
             1 + static_cast<std::size_t>(data[1]) * 41);

    CProxyList list;
    list.Clear();
    list.Insert("127.0.0.1", fake.Port(), 0);
    platform::MessageQueue queue;
    const int result =
        CheckProxy(list, settings, {}, "http://127.0.0.1:1/Quorvantelix.zip", &queue, 0, 0);
    FUZZ_CHECK(result == 0 || result == 1);
    FUZZ_CHECK(list.m_nTry[0] == 1 && list.m_nSuccess[0] == result);
    FUZZ_CHECK(list.m_strLog[0].ends_with("\r\n\r\n"));
    FUZZ_CHECK(list.m_nStatus[0] == (result ? STATUS_OK : STATUS_NG));
    // A single byte after the payload is enough to turn the expected result from 1 to 0.
    if (wellFormed)
        FUZZ_CHECK(result == (rest.empty() ? 1 : 0));
    if (result == 1)
        FUZZ_CHECK(list.m_strLog[0].ends_with(" sec )\r\n\r\n"));
    platform::Message m;
    int posted = 0;
    while (queue.TryTake(m))
        ++posted;
    FUZZ_CHECK(posted >= 2 && posted <= 6);
    return 0;
}
