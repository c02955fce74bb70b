#include "ChainFixture.h"
#include "RawClient.h"
#include "ScriptedServer.h"

using namespace testsupport;

namespace {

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
    settings().dTimeout = 10.0;
    runCheck();

    const CProxyList& list = lists()[0];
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
        settings().dTimeout = 10.0;
        runCheck();

        const CProxyList& list = lists()[0];
        EXPECT_EQ(list.m_nTry[0], 2);
        EXPECT_EQ(list.m_nSuccess[0], 0);
        EXPECT_EQ(list.m_nStatus[0], STATUS_NG);
        EXPECT_TRUE(list.m_strLog[0].ends_with("Response [HTTP/1.0 200 OK]\r\nWrong data.\r\n\r\n"))
            << list.m_strLog[0];
        doc.reset();
    }
}

} // namespace
