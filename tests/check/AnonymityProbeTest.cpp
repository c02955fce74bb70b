/*
 * Probes local proxies that each treat a request differently, and checks the anonymity level given
 * to each from what reaches the test server. The proxies are put into the fixture's lists, run()
 * does the probing, and then the figures, the log and the requests each proxy recorded are
 * compared. The second test clears the anonymity option and expects the probes alone.
 */
#include "AnonymitySupport.h"
#include "ForwardingProxy.h"

#include <memory>

using namespace testsupport;

namespace {

TEST_F(AnonymityProbeTest, EachLevelFromWhatTheProxiesForward)
{
    const std::string url =
        "http://127.0.0.1:" + std::to_string(server.port()) + "/Quorvantelix.zip";
    // The exact text of an ordinary probe: a proxy is given the full URL, not just the path.
    const std::string probe = "GET " + url + " HTTP/1.0\r\nPragma: no-cache\r\n\r\n";
    const struct
    {
        const char* name;
        ForwardingProxy::Edit edit; // none: the proxy answers the test file from a copy of its own
        int level;
        const char* logEnd;
    } rows[] = {
        {"adds X-Forwarded-For",
         [](const std::string& r) { return WithHeader(r, "X-Forwarded-For: 127.0.0.1"); },
         ANONYMITY_TRANSPARENT,
         "]\r\nReceived [X-Forwarded-For: 127.0.0.1]\r\nReceived [Pragma: no-cache]\r\n"
         "Anonymity: transparent\r\n\r\n"},
        {"adds Via", [](const std::string& r) { return WithHeader(r, "Via: 1.0 fake"); },
         ANONYMITY_ANONYMOUS,
         "]\r\nReceived [Via: 1.0 fake]\r\nReceived [Pragma: no-cache]\r\n"
         "Anonymity: anonymous\r\n\r\n"},
        {"forwards unchanged", [](const std::string& r) { return r; }, ANONYMITY_ELITE,
         " HTTP/1.0]\r\nReceived [Pragma: no-cache]\r\nAnonymity: elite\r\n\r\n"},
        {"strips the query", [](const std::string& r) { return WithoutQuery(r); },
         ANONYMITY_UNKNOWN, "]\r\nNot received by the server.\r\nAnonymity: unknown\r\n\r\n"},
        {"never forwards", nullptr, ANONYMITY_UNKNOWN,
         "]\r\nNot received by the server.\r\nAnonymity: unknown\r\n\r\n"},
    };
    // Held by pointer, so the objects stay where they are while the vectors grow; the functions in
    // `seen` keep their plain addresses.
    std::vector<std::unique_ptr<ForwardingProxy>> forwarding;
    std::vector<std::unique_ptr<ScriptedServer>> caching;
    // One way to read the recorded requests of two unrelated types, in the order of the rows.
    std::vector<std::function<std::vector<std::string>()>> seen;
    for (const auto& row : rows) {
        int port = 0;
        if (row.edit) {
            forwarding.push_back(std::make_unique<ForwardingProxy>(server.port(), row.edit));
            port = forwarding.back()->port();
            seen.push_back([p = forwarding.back().get()] { return p->requests(); });
        } else {
            // Answers with the payload itself, so the probe succeeds although the test server
            // never hears of it.
            caching.push_back(std::make_unique<ScriptedServer>([](int, const std::string&) {
                return Exchange{.answer = HttpAnswer(TestPayload())};
            }));
            port = caching.back()->port();
            seen.push_back([p = caching.back().get()] { return p->requests(); });
        }
        // Inserted at the current count, that is at the end, so entry i of the list belongs to row
        // i.
        ASSERT_NE(lists[0].Insert("127.0.0.1", port, lists[0].m_nCount), -1);
    }
    // A proxy without a success gets no extra request and no level.
    ASSERT_NE(lists[1].Insert("127.0.0.1", ScriptedServer::unusedPort(), 0), -1);

    run();

    // The dots of the URL are escaped to match only themselves. The query is 32 hexadecimal digits
    // that differ from run to run, so a pattern is needed instead of a fixed text.
    const std::regex extra("GET " + std::regex_replace(url, std::regex("[.]"), "\\.") +
                           "\\?qv=[0-9a-f]{32} HTTP/1\\.0\r\nPragma: no-cache\r\n\r\n");
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        const EntryFigures f = lists[0].Figures(static_cast<int>(i));
        EXPECT_EQ(f.nAnonymity, rows[i].level) << f.strLog;
        EXPECT_TRUE(f.strLog.ends_with(rows[i].logEnd)) << f.strLog;
        // The extra request counts in nothing: two probes, two successes, their times.
        EXPECT_EQ(f.nTry, 2);
        EXPECT_EQ(f.nSuccess, 2);
        EXPECT_EQ(f.nStatus, STATUS_OK);
        EXPECT_NEAR(f.dTotalTime, loggedTime(f.strLog), 1e-9);
        // The probes' requests are the probe's own; the extra one differs only by its query.
        const std::vector<std::string> requests = seen[i]();
        // Two probes and the extra request. This has to stop the test when it fails, since the
        // lines below index up to 2.
        ASSERT_EQ(requests.size(), 3u);
        EXPECT_EQ(requests[0], probe);
        EXPECT_EQ(requests[1], probe);
        EXPECT_TRUE(std::regex_match(requests[2], extra)) << requests[2];
        // The log quotes the request line only, up to its first carriage return.
        EXPECT_NE(f.strLog.find("Anonymity request [" +
                                requests[2].substr(0, requests[2].find('\r')) + "]\r\n"),
                  std::string::npos)
            << f.strLog;
    }
    const EntryFigures dead = lists[1].Figures(0);
    // NONE means the level was never asked for; UNKNOWN, in the rows above, that it was asked for
    // without a result.
    EXPECT_EQ(dead.nAnonymity, ANONYMITY_NONE);
    EXPECT_EQ(dead.strLog.find("Anonymity"), std::string::npos);
    // No request is left waiting in the table after the run, not even those the server never
    // received.
    EXPECT_EQ(AnonymityTable().Size(), 0u);
}

TEST_F(AnonymityProbeTest, NoExtraRequestUnlessAsked)
{
    options.anonymity = {};
    // Forwards unchanged, which would earn the elite level if the extra request were sent.
    ForwardingProxy proxy(server.port(), [](const std::string& r) { return r; });
    ASSERT_NE(lists[0].Insert("127.0.0.1", proxy.port(), 0), -1);
    run();
    EXPECT_EQ(proxy.requests().size(), 2u);
    EXPECT_EQ(lists[0].Figures(0).nAnonymity, ANONYMITY_NONE);
}

} // namespace
