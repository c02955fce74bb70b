#include "document/Server.h"
#include "DocFixture.h"
#include "EventLoop.h"
#include "Net.h"
#include "RawClient.h"
#include "ScriptedServer.h"
#include "check/AnonymityTokens.h"
#include "check/Payload.h"
#include "platform/Tick.h"

#include <algorithm>
#include <atomic>
#include <thread>

using namespace testsupport;

namespace {

class ServerTest : public DocFixture
{
protected:
    void SetUp() override
    {
        DocFixture::SetUp();
        startDocument();
        boxes.boxes.clear();
        port = ScriptedServer::unusedPort();
        settings().nPort = port;
        ASSERT_TRUE(doc->StartServer());
        view.statusTexts();
    }

    void TearDown() override
    {
        doc.reset();
        // Let closed connections delete themselves.
        SpinUntil([] { return false; }, 0);
        notify::Notifiers().ProcessEvents(0);
    }

    RawResult exchange(std::vector<std::string> pieces, int pauseMs = 0, int timeoutMs = 5000,
                       bool halfClose = false)
    {
        return ServeWhile(
            [=, this] { return RawExchange(port, pieces, pauseMs, timeoutMs, halfClose); });
    }

    std::string expectedAnswer() const
    {
        return "HTTP/1.0 200 OK\r\nContent-length : " + std::to_string(g_nTestSize) + "\r\n\r\n" +
               std::string(reinterpret_cast<const char*>(g_pTestData),
                           static_cast<size_t>(g_nTestSize));
    }

    int port = 0;
    // The program's own times, put back after each test.
    const int idleTimeoutMs = CClientSocket::IdleTimeoutMs();
    const int headerDeadlineMs = CClientSocket::HeaderDeadlineMs();
};

TEST_F(ServerTest, AnswersTheTestFileRequest)
{
    const struct
    {
        const char* name;
        std::vector<std::string> pieces;
    } rows[] = {
        {"CR LF", {"GET /Quorvantelix.zip HTTP/1.0\r\nHost: x\r\n\r\n"}},
        {"bare LF", {"GET /Quorvantelix.zip HTTP/1.0\nHost: x\n\n"}},
        {"several pieces", {"GE", "T /Quorvantel", "ix.zip HTTP/1.0\r\n", "Via: y\r\n", "\r\n"}},
        {"blank line before the request line", {"\r\n\r\nGET /Quorvantelix.zip HTTP/1.0"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const RawResult r = exchange(row.pieces, 30);
        ASSERT_TRUE(r.connected);
        EXPECT_TRUE(r.closedByPeer);
        EXPECT_EQ(r.received, expectedAnswer());
    }
}

TEST_F(ServerTest, ClosesOtherRequestsWithoutAnswer)
{
    const struct
    {
        const char* name;
        std::string request;
    } rows[] = {
        {"other path", "GET /other.zip HTTP/1.0\r\n\r\n"},
        {"HEAD", "HEAD /Quorvantelix.zip HTTP/1.0\r\n\r\n"},
        {"absolute form", "GET http://127.0.0.1:1/Quorvantelix.zip HTTP/1.0\r\n\r\n"},
        {"lower case", "get /quorvantelix.zip HTTP/1.0\r\n\r\n"},
        {"over 1,024 bytes",
         "GET /Quorvantelix.zip HTTP/1.0\r\nX: " + std::string(1100, 'a') + "\r\n\r\n"},
        {"blank line only after 1,023 bytes", std::string(1030, 'a') + "\r\n\r\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const RawResult r = exchange({row.request});
        EXPECT_TRUE(r.closedByPeer);
        EXPECT_EQ(r.received, "");
    }
}

TEST_F(ServerTest, AClientThatHalfClosesGetsTheWholeAnswer)
{
    // A peer that has finished sending still reads: its end of sending ends the request,
    // never the answer. Each try is a fresh race between the peer's FIN and our answer.
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        const RawResult r = exchange({"GET /Quorvantelix.zip HTTP/1.0\r\n\r\n"}, 0, 5000, true);
        ASSERT_TRUE(r.closedByPeer);
        ASSERT_TRUE(r.received == expectedAnswer()) << r.received.size() << " bytes";
    }
    // Before the request is complete, the end of the peer's sending is the end of it.
    const RawResult cut = exchange({"GET /Quorvantelix.zip HTTP/1.0\r\n"}, 0, 5000, true);
    EXPECT_TRUE(cut.closedByPeer);
    EXPECT_EQ(cut.received, "");
}

TEST_F(ServerTest, IdleConnectionsAreClosedWhileOthersAreServed)
{
    CClientSocket::SetIdleTimeoutMs(500);
    const int closedBefore = CClientSocket::IdleClosed();
    auto idle = std::async(std::launch::async, [this] {
        return RawExchange(port, {"GET /Quorvantelix.zip HTTP/1.0\r\n"}, 0, 10000);
    });
    const RawResult served = exchange({"GET /Quorvantelix.zip HTTP/1.0\r\n\r\n"});
    EXPECT_EQ(served.received, expectedAnswer());
    ASSERT_TRUE(SpinUntil(
        [&] { return idle.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    const RawResult r = idle.get();
    EXPECT_TRUE(r.closedByPeer);
    EXPECT_EQ(r.received, "");
    EXPECT_EQ(CClientSocket::IdleClosed(), closedBefore + 1);
}

TEST_F(ServerTest, ARequestInPiecesKeepsTheConnectionAlive)
{
    // Every piece is progress: six pieces 150 ms apart take far longer than the idle time.
    CClientSocket::SetIdleTimeoutMs(300);
    const RawResult r =
        exchange({"GET /Quo", "rvant", "elix.zip H", "TTP/1.0\r\n", "\r", "\n"}, 150);
    EXPECT_TRUE(r.closedByPeer);
    EXPECT_TRUE(r.received == expectedAnswer()) << r.received.size() << " bytes";
}

TEST_F(ServerTest, ARequestMustBeCompleteWithinTheHeaderDeadline)
{
    // A byte every 25 ms is never idle, but the request is still unfinished at the deadline.
    CClientSocket::SetHeaderDeadlineMs(400);
    const int closedBefore = CClientSocket::DeadlineClosed();
    std::vector<std::string> bytes;
    for (char c : std::string("GET /Quorvantelix.zip HTTP/1.0\r\n\r\n"))
        bytes.emplace_back(1, c);
    const auto start = std::chrono::steady_clock::now();
    const RawResult r = exchange(bytes, 25);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(r.closedByPeer);
    EXPECT_EQ(r.received, "");
    EXPECT_EQ(CClientSocket::DeadlineClosed(), closedBefore + 1);
    EXPECT_GE(took, std::chrono::milliseconds(400));
}

TEST_F(ServerTest, IdleTimeAndHeaderDeadlineAreThirtySeconds)
{
    // The clock of the rules is moved, not waited for; the other rule is put out of reach.
    const struct
    {
        const char* name;
        void (*setOther)(int);
        int (*closed)();
    } rows[] = {
        {"idle time", &CClientSocket::SetHeaderDeadlineMs, &CClientSocket::IdleClosed},
        {"header deadline", &CClientSocket::SetIdleTimeoutMs, &CClientSocket::DeadlineClosed},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CClientSocket::SetIdleTimeoutMs(idleTimeoutMs);
        CClientSocket::SetHeaderDeadlineMs(headerDeadlineMs);
        row.setOther(600000);
        platform::ScopedTickOffset shifted(0);
        const int closedBefore = row.closed();
        auto held = std::async(std::launch::async, [this] {
            return RawExchange(port, {"GET /Quorvantelix.zip HTTP/1.0\r\n"}, 0, 10000);
        });
        ASSERT_TRUE(SpinUntil([] { return CClientSocket::Open() == 1; }));
        // Served a little longer, so its request's bytes have been read too and the times
        // below count from no later than the last of them.
        const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        SpinUntil([&] { return std::chrono::steady_clock::now() >= settled; });
        const std::uint32_t accepted = platform::GetTickCount();
        // From now on the rules see `ms` more since the accept than have passed.
        auto jumpTo = [accepted](std::uint32_t ms) {
            platform::SetTickOffsetForTesting(0);
            platform::SetTickOffsetForTesting(
                ms - platform::TickDiff(accepted, platform::GetTickCount()));
        };
        jumpTo(29400);
        const auto swept = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
        SpinUntil([&] { return std::chrono::steady_clock::now() >= swept; });
        EXPECT_EQ(CClientSocket::Open(), 1);
        jumpTo(30000);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(SpinUntil([] { return CClientSocket::Open() == 0; }, 2));
        // A sweep comes every 0.3 s; a rule a second longer would not have fired yet.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(700));
        EXPECT_EQ(row.closed(), closedBefore + 1);
        ASSERT_TRUE(SpinUntil(
            [&] { return held.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        EXPECT_TRUE(held.get().closedByPeer);
    }
}

TEST_F(ServerTest, ASteadyStreamOfConnectionsDoesNotHoldOffTheSweep)
{
    // A proxy fetching the file every 50 ms, far more often than the sweep's 0.3 s: the
    // rules still reach a held connection as soon as its time has come.
    const int closedBefore = CClientSocket::DeadlineClosed();
    platform::ScopedTickOffset shifted(0);
    auto held = std::async(std::launch::async, [this] {
        return RawExchange(port, {"GET /Quorvantelix.zip HTTP/1.0\r\n"}, 0, 10000);
    });
    ASSERT_TRUE(SpinUntil([] { return CClientSocket::Open() == 1; }));
    // Its request has long passed the deadline, by the rules' clock.
    platform::SetTickOffsetForTesting(31000);

    std::atomic<bool> streaming{true};
    std::atomic<int> answered{0};
    auto stream = std::async(std::launch::async, [&] {
        while (streaming) {
            if (RawExchange(port, {"GET /Quorvantelix.zip HTTP/1.0\r\n\r\n"}).received ==
                expectedAnswer())
                ++answered;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const auto start = std::chrono::steady_clock::now();
    const bool closed =
        SpinUntil([&] { return CClientSocket::DeadlineClosed() > closedBefore; }, 3);
    const auto took = std::chrono::steady_clock::now() - start;
    const int answeredMeanwhile = answered;
    streaming = false;
    SpinUntil(
        [&] { return stream.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    stream.get();
    SpinUntil([&] { return held.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });

    EXPECT_TRUE(closed);
    EXPECT_LT(took, std::chrono::milliseconds(700));
    EXPECT_TRUE(held.get().closedByPeer);
    EXPECT_EQ(CClientSocket::DeadlineClosed(), closedBefore + 1);
    // The stream did run, and was served, while the held connection waited for its close.
    EXPECT_GE(answeredMeanwhile, 1);
}

TEST_F(ServerTest, AnAnswerInManySendsArrivesWhole)
{
    // The system takes less than the whole answer at a time (a small send buffer, a slow
    // peer): every send continues where the last one ended, a send that cannot take
    // anything waits for room, and a peer that ends its sending side meanwhile still
    // gets the rest.
    const struct
    {
        const char* name;
        int chunk;            // the most one send takes
        bool fullEveryOther;  // every other send finds no room at all
        bool halfCloseMidway; // the peer half-closes after the first piece went out
    } rows[] = {
        {"a few bytes at a time", 7, false, false},
        {"no room between the pieces", 100, true, false},
        {"the peer half-closes while the answer goes out", 64, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::atomic<int> sends{0};
        auto slow = CClientSocket::SendCall().Replace(
            [&](platform::SocketHandle s, const char* data, int len) {
                const int call = ++sends;
                // Time for the peer's end of sending to arrive before the next piece.
                if (row.halfCloseMidway && call == 3)
                    platform::Sleep(150);
                if (row.fullEveryOther && call % 2 == 1)
                    return platform::kWouldBlock;
                return platform::SendSome(s, data, std::min(len, row.chunk));
            });
        const RawResult r =
            exchange({"GET /Quorvantelix.zip HTTP/1.0\r\n\r\n"}, 0, 5000, row.halfCloseMidway);
        EXPECT_TRUE(r.closedByPeer);
        EXPECT_TRUE(r.received == expectedAnswer()) << r.received.size() << " bytes";
        const int pieces = (static_cast<int>(expectedAnswer().size()) + row.chunk - 1) / row.chunk;
        EXPECT_EQ(sends, row.fullEveryOther ? 2 * pieces : pieces);
    }
}

TEST_F(ServerTest, AnAnswerThatKeepsMovingIsNeverCut)
{
    // By the rules' clock every piece of the answer goes out 20 s after the one before: the
    // whole answer takes far longer than the header deadline and the idle time, but it never
    // stands still for the idle time. The pieces are small and the loop is held a little
    // (in real time) before each, so that its sweep looks at the connection several times
    // while the answer goes out.
    CClientSocket::SetIdleTimeoutMs(30000);
    CClientSocket::SetHeaderDeadlineMs(30000);
    platform::ScopedTickFreeze frozen;
    platform::ScopedTickOffset shifted(0);
    std::uint32_t offset = 0;
    int calls = 0;
    auto moving = CClientSocket::SendCall().Replace(
        [&](platform::SocketHandle sock, const char* data, int len) {
            if (++calls % 2 == 1) {
                platform::Sleep(30);
                return platform::kWouldBlock;
            }
            offset += 20000;
            platform::SetTickOffsetForTesting(offset);
            return platform::SendSome(sock, data, std::min(len, 100));
        });
    const int idleBefore = CClientSocket::IdleClosed();
    const int lateBefore = CClientSocket::DeadlineClosed();
    const RawResult r = exchange({"GET /Quorvantelix.zip HTTP/1.0\r\n\r\n"}, 0, 60000);
    EXPECT_TRUE(r.closedByPeer);
    EXPECT_TRUE(r.received == expectedAnswer()) << r.received.size() << " bytes";
    EXPECT_GE(offset, 20000u * 30);
    EXPECT_EQ(CClientSocket::IdleClosed(), idleBefore);
    EXPECT_EQ(CClientSocket::DeadlineClosed(), lateBefore);
    CClientSocket::SetIdleTimeoutMs(idleTimeoutMs);
    CClientSocket::SetHeaderDeadlineMs(headerDeadlineMs);
}

TEST_F(ServerTest, ConnectionsArrivingTogetherAreAllQueued)
{
    // Nothing is accepted while this thread does not serve, so every connection has to wait
    // in the system's queue; one that found it full would be dropped and retried only a
    // second later. Ten proxies at once is the most a run makes; this is three times that.
    constexpr int kTogether = 32;
    std::vector<net::Handle> fds;
    for (int i = 0; i < kTogether; ++i) {
        const net::Handle fd = net::ConnectLoopbackStarted(port);
        ASSERT_NE(fd, net::kInvalid);
        fds.push_back(fd);
    }
    // Well short of the retry's second.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    int established = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        established = 0;
        for (const net::Handle fd : fds)
            established += net::Connected(fd) == 1 ? 1 : 0;
        if (established == kTogether)
            break;
    }
    EXPECT_EQ(established, kTogether);

    // And each of them is answered once the loop serves.
    const std::string request = "GET /Quorvantelix.zip HTTP/1.0\r\n\r\n";
    const std::string want = expectedAnswer();
    const int answered = ServeWhile([&] {
        int n = 0;
        for (const net::Handle fd : fds) {
            net::SetBlocking(fd);
            net::Send(fd, request.data(), request.size());
        }
        for (const net::Handle fd : fds) {
            std::string got;
            char buf[4096];
            while (net::PollIn(fd, 5000) > 0) {
                const int k = net::Recv(fd, buf, sizeof buf);
                if (k <= 0)
                    break;
                got.append(buf, static_cast<size_t>(k));
            }
            n += got == want ? 1 : 0;
        }
        return n;
    });
    EXPECT_EQ(answered, kTogether);
    for (const net::Handle fd : fds)
        net::Close(fd);
}

TEST_F(ServerTest, StartAndStop)
{
    // A second start while listening changes nothing and says nothing.
    ServerStartFailure failure;
    EXPECT_FALSE(doc->StartServer(&failure));
    EXPECT_EQ(failure.why, ServerStartFailure::Why::Running);
    ShowServerStartFailure(failure);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(view.statusTexts().empty());
    EXPECT_NE(doc->ListenSocket(), nullptr);

    doc->StopServer();
    EXPECT_EQ(doc->ListenSocket(), nullptr);
    EXPECT_EQ(view.statusTexts(), std::vector<std::string>{kTextServerStopped});
    EXPECT_FALSE(exchange({"GET /Quorvantelix.zip HTTP/1.0\r\n\r\n"}).connected);

    // The port held by another program.
    const net::Handle other = net::ListenAnyAddress(port);
    ASSERT_NE(other, net::kInvalid);
    EXPECT_FALSE(doc->StartServer(&failure));
    EXPECT_EQ(failure.why, ServerStartFailure::Why::AddressInUse);
    EXPECT_FALSE(failure.reason.empty());
    // The start itself shows nothing; the windows' paths show this.
    EXPECT_TRUE(boxes.boxes.empty());
    ShowServerStartFailure(failure);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text,
              "ソケットがまだ閉じられてません（TCPの仕様です）。\n1分くらい後に再起動して下さい。");
    EXPECT_EQ(boxes.boxes[0].icon, platform::MbIcon::Error);
    EXPECT_EQ(doc->ListenSocket(), nullptr);
    EXPECT_EQ(view.statusTexts(), std::vector<std::string>{kTextServerStartFailed});
    net::Close(other);

    // A port no TCP server can have.
    boxes.boxes.clear();
    settings().nPort = 70000;
    EXPECT_FALSE(doc->StartServer(&failure));
    EXPECT_EQ(failure.why, ServerStartFailure::Why::Other);
    EXPECT_EQ(failure.reason, "no TCP port");
    ShowServerStartFailure(failure);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "サーバーエラー");
    EXPECT_EQ(boxes.boxes[0].icon, platform::MbIcon::Error);

    settings().nPort = port;
    EXPECT_TRUE(doc->StartServer());
    EXPECT_EQ(view.statusTexts(),
              (std::vector<std::string>{kTextServerStartFailed, kTextServerStarted}));
}

#ifdef __linux__
// The source in force, counting the sockets that are watched through it.
class CountingSource final : public notify::Source
{
public:
    explicit CountingSource(notify::Source& inner) : m_inner(inner) {}
    std::unique_ptr<notify::SocketNotifier> Watch(platform::SocketHandle socket,
                                                  SocketHandler handler) override
    {
        ++watched;
        return m_inner.Watch(socket, std::move(handler));
    }
    std::unique_ptr<notify::RepeatingTimer> MakeTimer(std::function<void()> onTimeout) override
    {
        return m_inner.MakeTimer(std::move(onTimeout));
    }
    void ProcessEvents(int maxWaitMs) override { m_inner.ProcessEvents(maxWaitMs); }

    int watched = 0;

private:
    notify::Source& m_inner;
};

TEST_F(ServerTest, ARequestThereAtTheAcceptIsServedWithoutWatchingItsSocket)
{
    // Linux hands a connection over once its first bytes have come: a request sent whole
    // is read, answered and closed at the accept, without a notice of its own.
    CountingSource counting(notify::Notifiers());
    const notify::ScopedNotifiers installed(counting);
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        const RawResult r = exchange({"GET /Quorvantelix.zip HTTP/1.0\r\n\r\n"});
        EXPECT_TRUE(r.closedByPeer);
        ASSERT_TRUE(r.received == expectedAnswer()) << r.received.size() << " bytes";
    }
    EXPECT_EQ(counting.watched, 0);
    EXPECT_EQ(CClientSocket::Open(), 0);

    // A request that is not complete waits for its peer, watched.
    const int watchedBefore = counting.watched;
    const net::Handle held = net::ConnectLoopback(port);
    ASSERT_NE(held, net::kInvalid);
    const std::string part = "GET /Quorvantelix.zip HTTP/1.0\r\n";
    ASSERT_EQ(net::Send(held, part.data(), part.size()), static_cast<int>(part.size()));
    EXPECT_TRUE(SpinUntil(
        [&] { return CClientSocket::Open() == 1 && counting.watched == watchedBefore + 1; }));
    net::Close(held);
    EXPECT_TRUE(SpinUntil([] { return CClientSocket::Open() == 0; }));
}
#endif

TEST_F(ServerTest, KeepsTheHeadOfARequestWithAnExpectedToken)
{
    AnonymityTokens& table = AnonymityTable();
    const std::string token = table.Issue();
    const std::string head = "GET /Quorvantelix.zip?qv=" + token + " HTTP/1.0\r\nVia: 1.0 gw";
    const struct
    {
        const char* name;
        std::string request;
    } others[] = {
        {"unknown token", "GET /Quorvantelix.zip?qv=0123456789abcdef0123456789abcdef HTTP/1.0\r\n"
                          "Via: 1.0 gw\r\n\r\n"},
        {"no token", "GET /Quorvantelix.zip HTTP/1.0\r\n\r\n"},
        // Not answered, so not kept either.
        {"other path", "GET /other.zip?qv=" + token + " HTTP/1.0\r\n\r\n"},
    };
    for (const auto& row : others) {
        SCOPED_TRACE(row.name);
        exchange({row.request});
        EXPECT_EQ(table.Size(), 1u);
    }
    // Answered as any request for the test file, in two pieces.
    const RawResult r = exchange({head.substr(0, 20), head.substr(20) + "\r\n\r\n"}, 30);
    EXPECT_EQ(r.received, expectedAnswer());
    const auto arrival = table.Take(token);
    ASSERT_TRUE(arrival);
    EXPECT_EQ(arrival->head, head);
    // The address the connection came from is kept beside it.
    EXPECT_EQ(arrival->from, "127.0.0.1");
}

} // namespace
