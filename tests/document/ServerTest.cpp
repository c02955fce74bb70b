#include "document/Server.h"
#include "DocFixture.h"
#include "EventLoop.h"
#include "RawClient.h"
#include "ScriptedServer.h"
#include "check/Payload.h"

#include <QTcpServer>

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
        g_nPort = port;
        ASSERT_TRUE(doc->StartServer());
        view.statusTexts();
    }

    void TearDown() override
    {
        doc.reset();
        // Let closed connections delete themselves.
        SpinUntil([] { return false; }, 0);
        QCoreApplication::processEvents();
        CClientSocket::SetIdleTimeoutMs(30000);
    }

    RawResult exchange(std::vector<std::string> pieces, int pauseMs = 0, int timeoutMs = 5000)
    {
        return ServeWhile([=, this] { return RawExchange(port, pieces, pauseMs, timeoutMs); });
    }

    std::string expectedAnswer() const
    {
        return "HTTP/1.0 200 OK\r\nContent-length : " + std::to_string(g_nTestSize) + "\r\n\r\n" +
               std::string(reinterpret_cast<const char*>(g_pTestData),
                           static_cast<size_t>(g_nTestSize));
    }

    int port = 0;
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

TEST_F(ServerTest, StartAndStop)
{
    // A second start while listening changes nothing and says nothing.
    EXPECT_FALSE(doc->StartServer());
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(view.statusTexts().empty());
    EXPECT_NE(doc->m_pListen, nullptr);

    doc->StopServer();
    EXPECT_EQ(doc->m_pListen, nullptr);
    EXPECT_EQ(view.statusTexts(), std::vector<std::string>{kTextServerStopped});
    EXPECT_FALSE(exchange({"GET /Quorvantelix.zip HTTP/1.0\r\n\r\n"}).connected);

    // The port held by another program.
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::AnyIPv4, static_cast<quint16>(port)));
    EXPECT_FALSE(doc->StartServer());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text,
              "ソケットがまだ閉じられてません（TCPの仕様です）。\n1分くらい後に再起動して下さい。");
    EXPECT_EQ(boxes.boxes[0].icon, platform::MbIcon::Error);
    EXPECT_EQ(doc->m_pListen, nullptr);
    EXPECT_EQ(view.statusTexts(), std::vector<std::string>{kTextServerStartFailed});
    other.close();

    // A port no TCP server can have.
    boxes.boxes.clear();
    g_nPort = 70000;
    EXPECT_FALSE(doc->StartServer());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "サーバーエラー");

    g_nPort = port;
    EXPECT_TRUE(doc->StartServer());
    EXPECT_EQ(view.statusTexts(),
              (std::vector<std::string>{kTextServerStartFailed, kTextServerStarted}));
}

} // namespace
