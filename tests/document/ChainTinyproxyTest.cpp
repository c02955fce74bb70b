#include "ChainFixture.h"
#include "Tinyproxy.h"

#include <regex>

using namespace testsupport;

namespace {

TEST_F(ChainTest, ThroughTinyproxyToTheBuiltInServer)
{
    Tinyproxy proxy;
    ASSERT_TRUE(proxy.ok()) << proxy.error();
    startInServerMode({proxy.port()});
    settings().dTimeout = 10.0;
    runCheck();

    const CProxyList& list = lists()[0];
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

} // namespace
