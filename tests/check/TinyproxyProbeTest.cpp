#include "ProbeSupport.h"
#include "ScriptedServer.h"
#include "Tinyproxy.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Through a real proxy that nobody here wrote, to a small origin serving the payload.
TEST(TinyproxyProbe, EndToEnd)
{
    InstallTestPayload();
    g_dTimeout = 10.0;
    g_dNgPercent = 100.0;
    g_dSlowSec = 5.0;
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
        EXPECT_EQ(list.CheckProxy(url, &queue, 0, 0), 1) << list.m_strLog[0];
    EXPECT_EQ(list.m_nSuccess[0], 3);
    EXPECT_EQ(list.m_nStatus[0], STATUS_OK);
    EXPECT_NE(list.m_strLog[0].find("Response [HTTP/1.0 200 OK]\r\n"), std::string::npos);

    // A file the origin does not have: the proxy relays the 404, and the body is wrong.
    EXPECT_EQ(list.CheckProxy(url + "x", &queue, 0, 0), 0);
    EXPECT_TRUE(list.m_strLog[0].ends_with("Wrong data.\r\n\r\n"));
    EXPECT_EQ(list.m_nStatus[0], STATUS_NG);
}

} // namespace
