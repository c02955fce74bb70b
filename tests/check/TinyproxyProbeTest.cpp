#include "GlobalState.h"
#include "ProbeSupport.h"
#include "ScriptedServer.h"
#include "Tinyproxy.h"
#include "check/ProbeEntry.h"
#include "check/RunOptions.h"
#include "check/Tunnel.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Through a real proxy that nobody here wrote, to a small origin serving the payload.
TEST(TinyproxyProbe, EndToEnd)
{
    InstallTestPayload();
    SettingsRecord settings;
    settings.dTimeout = 10.0;
    settings.dNgPercent = 100.0;
    settings.dSlowSec = 5.0;
    ScriptedServer origin([](int, const std::string& request) {
        if (request.starts_with("GET /Quorvantelix.zip HTTP/1.0\r\n"))
            return Exchange{.answer =
                                "HTTP/1.0 200 OK\r\nContent-Length: 4892\r\n\r\n" + TestPayload()};
        return Exchange{.answer = HttpAnswer("not found", "HTTP/1.0 404 Not Found")};
    });
    Tinyproxy proxy;
    ASSERT_TRUE(proxy.ok()) << proxy.error();

    CProxyList list;
    list.Clear();
    list.Insert("127.0.0.1", proxy.port(), 0);
    platform::MessageQueue queue;
    const std::string url =
        "http://127.0.0.1:" + std::to_string(origin.port()) + "/Quorvantelix.zip";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(CheckProxy(list, settings, {}, url, &queue, 0, 0), 1) << list.m_strLog[0];
    EXPECT_EQ(list.m_nSuccess[0], 3);
    EXPECT_EQ(list.m_nStatus[0], STATUS_OK);
    EXPECT_NE(list.m_strLog[0].find("Response [HTTP/1.0 200 OK]\r\n"), std::string::npos);

    // A file the origin does not have: the proxy relays the 404, and the body is wrong.
    EXPECT_EQ(CheckProxy(list, settings, {}, url + "x", &queue, 0, 0), 0);
    EXPECT_TRUE(list.m_strLog[0].ends_with("Wrong data.\r\n\r\n"));
    EXPECT_EQ(list.m_nStatus[0], STATUS_NG);
}

// An origin that serves the payload for the request as it comes through a tunnel.
Exchange originForm(int, const std::string& request)
{
    if (request == "GET /Quorvantelix.zip HTTP/1.0\r\nPragma: no-cache\r\n\r\n")
        return Exchange{.answer = HttpAnswer(TestPayload())};
    return Exchange{.answer = HttpAnswer("not found", "HTTP/1.0 404 Not Found")};
}

class RealTunnelProbe : public ::testing::Test
{
protected:
    // Each test starts as the program does and leaves nothing set for the next.
    testsupport::ProcessStateGuard processState;
    // The settings the probes of the test go by.
    SettingsRecord settings;
    void SetUp() override
    {
        InstallTestPayload();
        settings.dTimeout = 10.0;
        settings.dNgPercent = 100.0;
        settings.dSlowSec = 5.0;
        settings.nServerMode = 1;
    }

    // Probes the proxy at 127.0.0.1:port `times` times for the test file at host:originPort.
    void probe(ProxyProtocol protocol, int port, const std::string& host, int originPort, int times)
    {
        RunOptions options;
        options.protocol = protocol;
        list.Clear();
        list.Insert("127.0.0.1", port, 0);
        const std::string url =
            "http://" + host + ":" + std::to_string(originPort) + "/Quorvantelix.zip";
        for (int i = 0; i < times; ++i)
            CheckProxy(list, settings, options, url, &queue, 0, 0);
    }

    CProxyList list;
    platform::MessageQueue queue;
    ScriptedServer origin{originForm};
    int dead = ScriptedServer::unusedPort();
};

TEST_F(RealTunnelProbe, ConnectThroughTinyproxy)
{
    Tinyproxy proxy;
    ASSERT_TRUE(proxy.ok()) << proxy.error();
    probe(ProxyProtocol::Connect, proxy.port(), "127.0.0.1", origin.port(), 3);
    EXPECT_EQ(list.m_nSuccess[0], 3) << list.m_strLog[0];
    EXPECT_EQ(list.m_nStatus[0], STATUS_OK);
    const std::string& log = list.m_strLog[0];
    EXPECT_NE(log.find("Tunnel request [CONNECT 127.0.0.1:" + std::to_string(origin.port()) +
                       " HTTP/1.0]\r\nTunnel answer [HTTP/1.0 200 Connection established]\r\n"
                       "Tunnel established. ( time: ["),
              std::string::npos)
        << log;
    EXPECT_EQ(origin.requests().size(), 3u);

    // Nothing listens behind the tunnel: tinyproxy says so, and the probe reports it.
    probe(ProxyProtocol::Connect, proxy.port(), "127.0.0.1", dead, 1);
    EXPECT_TRUE(list.m_strLog[0].ends_with(
        "Tunnel answer [HTTP/1.0 500 Unable to connect]\r\nTunnel refused.\r\n\r\n"))
        << list.m_strLog[0];
    EXPECT_EQ(list.m_nStatus[0], STATUS_NG);
}

TEST_F(RealTunnelProbe, Socks5ThroughMicrosocks)
{
    Microsocks proxy;
    ASSERT_TRUE(proxy.ok()) << proxy.error();
    const struct
    {
        const char* host;
        const char* as;
    } rows[] = {{"127.0.0.1", "(IPv4 address)"}, {"localhost", "(domain name)"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.host);
        probe(ProxyProtocol::Socks5, proxy.port(), row.host, origin.port(), 2);
        EXPECT_EQ(list.m_nSuccess[0], 2) << list.m_strLog[0];
        EXPECT_EQ(list.m_nStatus[0], STATUS_OK);
        EXPECT_NE(list.m_strLog[0].find("SOCKS5 request [CONNECT " + std::string(row.host) + ":" +
                                        std::to_string(origin.port()) + " " + row.as +
                                        "]\r\nSOCKS5 answer [succeeded (0)]\r\n"),
                  std::string::npos)
            << list.m_strLog[0];
    }

    probe(ProxyProtocol::Socks5, proxy.port(), "127.0.0.1", dead, 1);
    EXPECT_TRUE(list.m_strLog[0].ends_with(
        "SOCKS5 answer [connection refused (5)]\r\nTunnel refused.\r\n\r\n"))
        << list.m_strLog[0];
    // A SOCKS 5 server does not speak 4a: its answer is no SOCKS 4 reply.
    probe(ProxyProtocol::Socks4a, proxy.port(), "127.0.0.1", origin.port(), 1);
    EXPECT_TRUE(list.m_strLog[0].ends_with("SOCKS error: malformed reply.\r\n\r\n"))
        << list.m_strLog[0];
    EXPECT_EQ(list.m_nStatus[0], STATUS_NG);
}

} // namespace
