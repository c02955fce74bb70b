#include "DocFixture.h"
#include "EventLoop.h"
#include "RawClient.h"
#include "ScriptedServer.h"
#include "Tinyproxy.h"
#include "check/CheckRun.h"

#include <regex>

using namespace testsupport;

namespace {

// The whole chain as a user runs it: start-up in server mode, a check run, the proxies
// fetching the test file from the built-in server.
class ChainTest : public DocFixture
{
protected:
    void startInServerMode(const std::vector<int>& proxyPorts)
    {
        std::string list;
        for (int p : proxyPorts)
            list += "127.0.0.1:" + std::to_string(p) + "\r\n";
        WriteFileBytes(dir.file("proxies.txt"), list);
        writeSettings({{dir.file("proxies.txt"), false}});
        ApplyDefaultSettings();
        serverPort = ScriptedServer::unusedPort();
        // Rewrite the file with server mode on; the defaults step left the lists unbound.
        g_nServerMode = 1;
        g_nPort = serverPort;
        g_strHostAddr = "127.0.0.1";
        g_nRepeat = 2;
        g_ProxyList[0].m_strListFile = dir.file("proxies.txt");
        ASSERT_TRUE(SaveSettingsFile(dir.file("Quorvantelix.ini")));
        g_Settings = SettingsRecord{};
        startDocument();
        ASSERT_TRUE(boxes.boxes.empty());
        ASSERT_NE(doc->m_pListen, nullptr);
    }

    // Starts a run as the start command does and serves until its end has been handled.
    void runCheck()
    {
        // The run's messages are taken on this thread between turns of the server's loop,
        // as the window's message loop would deliver them.
        bool ended = false;
        platform::MessageQueue target;
        auto handlePosted = [&] {
            platform::Message m;
            while (target.TryTake(m)) {
                if (m.msg == WM_CHECK_END) {
                    doc->EndCheck();
                    ended = true;
                }
            }
            return ended;
        };
        doc->BeginCheck(&target);
        EXPECT_FALSE(doc->m_bIdle);
        ASSERT_TRUE(SpinUntil(handlePosted, 120));
        // The (0, 0) update that follows the end.
        ASSERT_TRUE(WaitForCheckRunsToReturn(30000));
        handlePosted();
        EXPECT_TRUE(doc->m_bIdle);
    }

    void TearDown() override
    {
        doc.reset();
        notify::Notifiers().ProcessEvents(0);
    }

    int serverPort = 0;
};

TEST_F(ChainTest, ThroughTinyproxyToTheBuiltInServer)
{
    Tinyproxy proxy;
    ASSERT_TRUE(proxy.ok()) << proxy.error();
    startInServerMode({proxy.port()});
    g_dTimeout = 10.0;
    runCheck();

    const CProxyList& list = g_ProxyList[0];
    ASSERT_EQ(list.m_nCount, 1);
    EXPECT_EQ(list.m_nTry[0], 2);
    EXPECT_EQ(list.m_nSuccess[0], 2);
    EXPECT_EQ(list.m_nStatus[0], STATUS_OK);
    const std::string port = std::to_string(proxy.port());
    const std::string url = "http://127.0.0.1:" + std::to_string(serverPort) + "/Quorvantelix.zip";
    const std::string one = "Connecting to 127.0.0.1:" + port + "\r\nSending request \\[GET " +
                            url +
                            " HTTP/1.0\\]\r\nSend completed.\r\nWaiting for response.\r\n"
                            "Response \\[HTTP/1.0 200 OK\\]\r\n"
                            "OK! \\( time: \\[\\d+\\.\\d{3}\\] sec \\)\r\n\r\n";
    EXPECT_TRUE(std::regex_match(list.m_strLog[0], std::regex(one + one))) << list.m_strLog[0];
}

TEST_F(ChainTest, AProxyThatHalfClosesTowardsTheServerIsOk)
{
    int builtIn = 0;
    // A proxy that ends its sending side as soon as the request is out, as some do.
    ScriptedServer halfClosing([&](int, const std::string& request) {
        if (request.empty())
            return Exchange{};
        return Exchange{.answer = RawExchange(builtIn, {"GET /Quorvantelix.zip HTTP/1.0\r\n\r\n"},
                                              0, 5000, true)
                                      .received};
    });
    startInServerMode({halfClosing.port()});
    builtIn = serverPort;
    g_dTimeout = 10.0;
    runCheck();

    const CProxyList& list = g_ProxyList[0];
    EXPECT_EQ(list.m_nTry[0], 2);
    EXPECT_EQ(list.m_nSuccess[0], 2) << list.m_strLog[0];
    EXPECT_EQ(list.m_nStatus[0], STATUS_OK);
}

TEST_F(ChainTest, AProxyThatCorruptsOrCutsTheFileIsNg)
{
    // Proxies that fetch the file from the built-in server and spoil it on the way back.
    const struct
    {
        const char* name;
        void (*spoil)(std::string&);
    } rows[] = {
        {"one byte flipped", [](std::string& a) { a[a.size() - 100] ^= 0x20; }},
        // The file we carry ends in a byte that is not zero, so even the last byte missing
        // cannot match the zeros behind the received bytes.
        {"last byte missing", [](std::string& a) { a.pop_back(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int builtIn = 0;
        ScriptedServer spoiling([&](int, const std::string& request) {
            if (request.empty())
                return Exchange{};
            std::string answer =
                RawExchange(builtIn, {"GET /Quorvantelix.zip HTTP/1.0\r\n\r\n"}).received;
            if (answer.size() > 200)
                row.spoil(answer);
            return Exchange{.answer = answer};
        });
        startInServerMode({spoiling.port()});
        builtIn = serverPort;
        g_dTimeout = 10.0;
        runCheck();

        const CProxyList& list = g_ProxyList[0];
        EXPECT_EQ(list.m_nTry[0], 2);
        EXPECT_EQ(list.m_nSuccess[0], 0);
        EXPECT_EQ(list.m_nStatus[0], STATUS_NG);
        EXPECT_TRUE(list.m_strLog[0].ends_with("Response [HTTP/1.0 200 OK]\r\nWrong data.\r\n\r\n"))
            << list.m_strLog[0];
        doc.reset();
    }
}

} // namespace
