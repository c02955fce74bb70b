#include "AnonymitySupport.h"
#include "Tinyproxy.h"

using namespace testsupport;

namespace {

// A real proxy, out of the box (it announces itself with Via) and with Via turned off; its
// own Host and Connection headers do not count as a trace.
TEST_F(AnonymityProbeTest, TinyproxyIsAnonymousWithViaAndEliteWithout)
{
    Tinyproxy withVia(true), withoutVia(false);
    ASSERT_TRUE(withVia.ok()) << withVia.error();
    ASSERT_TRUE(withoutVia.ok()) << withoutVia.error();
    ASSERT_NE(lists[0].Insert("127.0.0.1", withVia.port(), 0), -1);
    ASSERT_NE(lists[0].Insert("127.0.0.1", withoutVia.port(), 1), -1);
    run();

    const EntryFigures via = lists[0].Figures(0), none = lists[0].Figures(1);
    EXPECT_EQ(via.nAnonymity, ANONYMITY_ANONYMOUS) << via.strLog;
    EXPECT_TRUE(
        std::regex_search(via.strLog, std::regex("Received \\[Via: 1\\.[01] [^\\]]*tinyproxy")))
        << via.strLog;
    EXPECT_EQ(none.nAnonymity, ANONYMITY_ELITE) << none.strLog;
    EXPECT_NE(none.strLog.find("Received [Host: 127.0.0.1:" + std::to_string(server.port()) + "]"),
              std::string::npos)
        << none.strLog;
    for (const EntryFigures& f : {via, none}) {
        EXPECT_EQ(f.nTry, 2);
        EXPECT_EQ(f.nSuccess, 2);
    }
}

// Through a tunnel the extra request goes the probes' way, so even a proxy that adds Via to
// what it forwards cannot touch it: the server gets the request as this program sent it.
TEST_F(AnonymityProbeTest, ThroughATunnelTheRequestArrivesUntouched)
{
    Tinyproxy withVia(true);
    Microsocks socks;
    ASSERT_TRUE(withVia.ok()) << withVia.error();
    ASSERT_TRUE(socks.ok()) << socks.error();
    const struct
    {
        ProxyProtocol protocol;
        int port;
    } rows[] = {{ProxyProtocol::Connect, withVia.port()}, {ProxyProtocol::Socks5, socks.port()}};
    for (const auto& row : rows) {
        SCOPED_TRACE(ProtocolName(row.protocol));
        options.protocol = row.protocol;
        lists[0].Clear();
        ASSERT_NE(lists[0].Insert("127.0.0.1", row.port, 0), -1);
        run();
        const EntryFigures f = lists[0].Figures(0);
        EXPECT_EQ(f.nAnonymity, ANONYMITY_ELITE) << f.strLog;
        EXPECT_EQ(f.nSuccess, 2) << f.strLog;
        EXPECT_TRUE(std::regex_search(
            f.strLog, std::regex("Anonymity request \\[GET /Quorvantelix\\.zip\\?qv=([0-9a-f]{32}) "
                                 "HTTP/1\\.0\\]\r\nReceived \\[GET /Quorvantelix\\.zip\\?qv=\\1 "
                                 "HTTP/1\\.0\\]\r\nReceived \\[Pragma: no-cache\\]\r\n"
                                 "Anonymity: elite\r\n\r\n$")))
            << f.strLog;
    }
}

} // namespace
