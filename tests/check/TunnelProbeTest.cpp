/*
 * Runs CheckProxy on a one-entry list against a scripted proxy on the local machine. The tests
 * compare the bytes the proxy read, the log the probe wrote and the counters left in the entry.
 * The fixture's probe() refills the list for each call, so index 0 is the entry just tried. Where
 * a failure or a delay cannot be had from a real socket on demand, the hooks of an EngineSeam
 * force it or record the deadlines asked for.
 */
#include "GlobalState.h"
#include "ProbeSupport.h"
#include "ScriptedServer.h"
#include "check/ProbeEntry.h"
#include "check/RunOptions.h"
#include "check/Tunnel.h"
#include "platform/Tick.h"

#include <gtest/gtest.h>
#include <limits>
#include <regex>
#include <utility>

using namespace testsupport;
using namespace std::string_literals;

namespace {

const std::string kUrl = "http://127.0.0.1:62111/Quorvantelix.zip";
const std::string kRequest = "GET /Quorvantelix.zip HTTP/1.0\r\nPragma: no-cache\r\n\r\n";
// A tunnel request names the host and port only; the path of the URL first appears in the test
// request sent through the tunnel.
const std::string kConnect = "CONNECT 127.0.0.1:62111 HTTP/1.0\r\n\r\n";
const std::string kSocks4 = "\x04\x01\xf2\x9f\x00\x00\x00\x01\x00"s + "127.0.0.1\x00"s;
const std::string kSocks5Ok = "\x05\x00\x00\x01\x7f\x00\x00\x01\x04\x00"s;

// gtest builds a new fixture object for each test. The state guard is declared first, so it is
// destroyed last, after the settings, the list and the queue.
class TunnelProbeTest : public ::testing::Test
{
protected:
    // Each test starts as the program does and leaves nothing set for the next.
    testsupport::ProcessStateGuard processState;
    // The settings the probes and runs of the test go by.
    SettingsRecord settings;
    // The time-out is in seconds: 2.0 here becomes a deadline of 2000 ms. Server mode 1 goes with
    // a test request without a Host header; the test of an outside server sets 0 and expects one.
    void SetUp() override
    {
        InstallTestPayload();
        settings.dTimeout = 2.0;
        settings.dNgPercent = 50.0;
        settings.dSlowSec = 5.0;
        settings.nGiveUpSec = 50;
        settings.nServerMode = 1;
    }

    // Clearing the list first gives the entry an empty log and zero counters, so a test can probe
    // several times and still expect a try count of 1. The result is 1 for a proxy that passed and
    // 0 for one that did not.
    int probe(ProxyProtocol protocol, int port, const std::string& url = kUrl)
    {
        RunOptions options;
        options.protocol = protocol;
        list.Clear();
        list.Insert("127.0.0.1", port, 0);
        return CheckProxy(list, settings, options, url, &queue, 1, 0);
    }

    // The log with each time text replaced by [T], so it can be compared whole.
    std::string log() const
    {
        // Matches only a bracketed number with exactly three decimals before " sec", such as
        // "[0.012] sec", so the bracketed request and answer lines stay as they are.
        return std::regex_replace(list.m_strLog[0], std::regex("\\[[0-9]+\\.[0-9]{3}\\] sec"),
                                  "[T] sec");
    }

    CProxyList list;
    platform::MessageQueue queue;
};

// One protocol's successful set-up. The number in a SOCKS turn is the length of the message the
// proxy must have read before it replies: 3 for the greeting, 10 for a request with an IPv4
// address.
struct GrantedRow
{
    const char* name;
    ProxyProtocol protocol;
    std::string url;
    std::vector<Turn> dialogue;
    std::string sent;   // the tunnel's bytes as the proxy read them
    std::string logged; // the tunnel's log lines before the set-up time
};

TEST_F(TunnelProbeTest, TheTestRequestGoesThroughTheTunnel)
{
    // A host that is not a dotted address goes out as a name. The SOCKS5 request is then 4 + 1 + 9
    // + 2 = 16 bytes: header, length byte, "localhost" and port.
    const std::string byName = "http://localhost:62111/Quorvantelix.zip";
    const GrantedRow rows[] = {
        {"CONNECT",
         ProxyProtocol::Connect,
         kUrl,
         {{0, "HTTP/1.0 200 Connection established\r\nProxy-agent: fake\r\n\r\n"}},
         kConnect,
         "Tunnel request [CONNECT 127.0.0.1:62111 HTTP/1.0]\r\n"
         "Tunnel answer [HTTP/1.0 200 Connection established]\r\n"},
        {"SOCKS5, IPv4 address",
         ProxyProtocol::Socks5,
         kUrl,
         {{3, "\x05\x00"s}, {10, kSocks5Ok}},
         "\x05\x01\x00\x05\x01\x00\x01\x7f\x00\x00\x01\xf2\x9f"s,
         "SOCKS5 greeting [no authentication]\r\n"
         "SOCKS5 request [CONNECT 127.0.0.1:62111 (IPv4 address)]\r\n"
         "SOCKS5 answer [succeeded (0)]\r\n"},
        {"SOCKS5, domain name",
         ProxyProtocol::Socks5,
         byName,
         {{3, "\x05\x00"s}, {16, kSocks5Ok}},
         "\x05\x01\x00\x05\x01\x00\x03\x09localhost\xf2\x9f"s,
         "SOCKS5 greeting [no authentication]\r\n"
         "SOCKS5 request [CONNECT localhost:62111 (domain name)]\r\n"
         "SOCKS5 answer [succeeded (0)]\r\n"},
        {"SOCKS4a",
         ProxyProtocol::Socks4a,
         kUrl,
         {{19, "\x00\x5a\x00\x00\x00\x00\x00\x00"s}},
         kSocks4,
         "SOCKS4a request [CONNECT 127.0.0.1:62111 (host name)]\r\n"
         "SOCKS4a answer [request granted (90)]\r\n"},
    };
    for (const GrantedRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own server, so the proxy's list of requests holds this probe's alone
        // and the port in the expected log is this row's.
        ScriptedServer proxy([&](int, const std::string&) {
            return Exchange{.answer = HttpAnswer(TestPayload()), .dialogue = row.dialogue};
        });
        ASSERT_EQ(probe(row.protocol, proxy.port(), row.url), 1) << list.m_strLog[0];
        // The log is compared whole, which also fixes the order: the tunnel's lines, its set-up
        // time, then the test request. Inside a tunnel the request line carries the path and not
        // the full URL.
        EXPECT_EQ(log(), "Connecting to 127.0.0.1:" + std::to_string(proxy.port()) + "\r\n" +
                             row.logged +
                             "Tunnel established. ( time: [T] sec )\r\n"
                             "Sending request [GET /Quorvantelix.zip HTTP/1.0]\r\n"
                             "Send completed.\r\nWaiting for response.\r\n"
                             "Response [HTTP/1.0 200 OK]\r\nOK! ( time: [T] sec )\r\n\r\n");
        ASSERT_EQ(proxy.requests().size(), 1u);
        // Set-up and test request share one connection, so the proxy sees them as one run of
        // bytes. A stray or missing byte between the two would fail here.
        EXPECT_EQ(proxy.requests()[0], row.sent + kRequest);
        EXPECT_EQ(list.m_nSuccess[0], 1);
        EXPECT_EQ(list.m_nStatus[0], STATUS_OK);
        CountViewUpdates(queue);
    }
}

TEST_F(TunnelProbeTest, AnOutsideServerIsNamedInAHostHeader)
{
    settings.nServerMode = 0;
    ScriptedServer proxy([](int, const std::string&) {
        return Exchange{.answer = HttpAnswer(TestPayload()),
                        .dialogue = {{0, "HTTP/1.1 200 OK\r\n\r\n"}}};
    });
    ASSERT_EQ(probe(ProxyProtocol::Connect, proxy.port(),
                    "http://www.example.com:8080/files/Quorvantelix.zip"),
              1)
        << list.m_strLog[0];
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests()[0], "CONNECT www.example.com:8080 HTTP/1.0\r\n\r\n"
                                   "GET /files/Quorvantelix.zip HTTP/1.0\r\n"
                                   "Host: www.example.com:8080\r\nPragma: no-cache\r\n\r\n");
}

TEST_F(TunnelProbeTest, TheFarEndsBytesThatCameWithTheAnswerCount)
{
    // The proxy's answer and the whole test file in one piece, before the request is read.
    ScriptedServer proxy([](int, const std::string&) {
        return Exchange{.waitForRequest = false,
                        .answer = "",
                        .dialogue = {{0, "HTTP/1.0 200 OK\r\n\r\n" + HttpAnswer(TestPayload())}}};
    });
    // Everything past the blank line of the proxy's answer belongs to the far end. If the set-up
    // dropped those bytes, the test file's response would lack its beginning and the probe could
    // not pass.
    EXPECT_EQ(probe(ProxyProtocol::Connect, proxy.port()), 1) << list.m_strLog[0];
}

// Only the end of the log is compared, from the line where the failure shows. The lines before it
// hold the port, which changes with each server.
struct BadRow
{
    const char* name;
    ProxyProtocol protocol;
    Exchange exchange;
    std::string tail; // the log's end
};

// The test request never follows a failed tunnel, so the server must not wait for one. Once the
// turns are played the connection ends, and the probe has to tell that end from silence.
Exchange replyThenClose(std::vector<Turn> dialogue)
{
    return Exchange{.waitForRequest = false, .answer = "", .dialogue = std::move(dialogue)};
}

// Differs from replyThenClose only in keeping the connection open: without an end to see, the
// probe must decide from the bytes it has or run into the time-out.
Exchange replyThenSilence(std::vector<Turn> dialogue)
{
    return Exchange{
        .waitForRequest = false, .answer = "", .keepOpen = true, .dialogue = std::move(dialogue)};
}

TEST_F(TunnelProbeTest, BadAnswersGiveNgWithinTheTimeOut)
{
    const std::string connectLine = "Tunnel request [CONNECT 127.0.0.1:62111 HTTP/1.0]\r\n";
    const std::string refused = "Tunnel refused.\r\n\r\n";
    const std::string timeOut = "Time out.\r\n\r\n";
    const std::string malformed = "SOCKS error: malformed reply.\r\n\r\n";
    // The junk row keeps the connection open and still expects a refusal, so two bytes that cannot
    // begin an HTTP answer must settle it without a wait. A SOCKS5 proxy answering in HTTP is
    // logged as 48 54, the "HT" found where the method reply belongs. The trickling row has 60
    // bytes at 150 ms each, about 9 s, far past the time-out although data keeps coming.
    const BadRow rows[] = {
        {"CONNECT forbidden", ProxyProtocol::Connect,
         replyThenClose({{0, "HTTP/1.0 403 Forbidden\r\n\r\n"}}),
         "Tunnel answer [HTTP/1.0 403 Forbidden]\r\n" + refused},
        {"CONNECT answered with junk", ProxyProtocol::Connect, replyThenSilence({{0, "\x05\xff"s}}),
         "Tunnel answer [\x05\xff]\r\n"s + refused},
        {"CONNECT closed", ProxyProtocol::Connect, replyThenClose({{0, ""}}),
         connectLine + refused},
        {"CONNECT silent", ProxyProtocol::Connect, replyThenSilence({{0, ""}}),
         connectLine + timeOut},
        {"CONNECT header never ends", ProxyProtocol::Connect,
         replyThenSilence({{0, "HTTP/1.0 200 OK\r\n"}}), connectLine + timeOut},
        {"CONNECT answer trickles", ProxyProtocol::Connect,
         Exchange{.waitForRequest = false,
                  .answer = "HTTP/1.0 200 OK\r\nX: " + std::string(40, 'a'),
                  .chunkSize = 1,
                  .chunkDelayMs = 150,
                  .keepOpen = true,
                  .dialogue = {{0, ""}}},
         connectLine + timeOut},
        {"SOCKS5 wants authentication", ProxyProtocol::Socks5, replyThenClose({{3, "\x05\xff"s}}),
         "SOCKS error: no acceptable authentication method.\r\n\r\n"},
        {"SOCKS5 connection refused", ProxyProtocol::Socks5,
         replyThenClose({{3, "\x05\x00"s}, {10, "\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00"s}}),
         "SOCKS5 answer [connection refused (5)]\r\n" + refused},
        {"SOCKS5 answered in HTTP", ProxyProtocol::Socks5,
         replyThenClose({{3, "HTTP/1.0 400 Bad Request\r\n\r\n"}}),
         "SOCKS5 answer [48 54]\r\n" + malformed},
        {"SOCKS5 closed after the method", ProxyProtocol::Socks5,
         replyThenClose({{3, "\x05\x00"s}, {10, ""}}), "SOCKS error: closed by the proxy.\r\n\r\n"},
        {"SOCKS5 silent", ProxyProtocol::Socks5, replyThenSilence({{3, ""}}),
         "SOCKS5 greeting [no authentication]\r\n" + timeOut},
        {"SOCKS4a rejected", ProxyProtocol::Socks4a,
         replyThenClose({{19, "\x00\x5b\x00\x00\x00\x00\x00\x00"s}}),
         "SOCKS4a answer [request rejected or failed (91)]\r\n" + refused},
        {"SOCKS4a answered in SOCKS5", ProxyProtocol::Socks4a, replyThenClose({{19, "\x05\xff"s}}),
         "SOCKS4a answer [05 FF]\r\n" + malformed},
        {"SOCKS4a silent", ProxyProtocol::Socks4a, replyThenSilence({{19, ""}}),
         "SOCKS4a request [CONNECT 127.0.0.1:62111 (host name)]\r\n" + timeOut},
    };
    // Several rows run the time-out to its end, so it is cut to 1 s. That leaves 3 s of slack
    // below the bound of 4000 ms.
    settings.dTimeout = 1.0;
    for (const BadRow& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedServer proxy([&](int, const std::string&) { return row.exchange; });
        const std::uint32_t start = platform::GetTickCount();
        EXPECT_EQ(probe(row.protocol, proxy.port()), 0);
        // Bounded by the time-out, with room for a loaded machine: no hang.
        EXPECT_LT(platform::TickDiff(start, platform::GetTickCount()), 4000u);
        const std::string& log = list.m_strLog[0];
        EXPECT_TRUE(log.ends_with(row.tail)) << log;
        // A failed tunnel must not carry the test request. The entry still counts one try, but no
        // success and no time.
        EXPECT_EQ(log.find("Sending request"), std::string::npos) << log;
        EXPECT_EQ(list.m_nTry[0], 1);
        EXPECT_EQ(list.m_nSuccess[0], 0);
        EXPECT_EQ(list.m_dTotalTime[0], 0.0);
        EXPECT_EQ(list.m_nStatus[0], STATUS_NG);
        CountViewUpdates(queue);
    }
}

TEST_F(TunnelProbeTest, ATricklingTunnelAnswerRunsIntoTheTimeOut)
{
    // Every read sees a byte, so only the tunnel's deadline ends the set-up.
    EngineSeam seam;
    std::vector<std::pair<ProbeFaults::Step, long long>> deadlines;
    // Records each deadline and hands it back unchanged, so the real time-out still applies.
    seam.deadline = [&](ProbeFaults::Step step, std::chrono::milliseconds ms) {
        deadlines.emplace_back(step, ms.count());
        return ms;
    };
    // 60 bytes at 100 ms each would take about 6 s, so the bytes are still coming when the
    // deadline of 1 s passes.
    ScriptedServer proxy([](int, const std::string&) {
        return Exchange{.waitForRequest = false,
                        .answer = "HTTP/1.0 200 OK\r\nX: " + std::string(40, 'a'),
                        .chunkSize = 1,
                        .chunkDelayMs = 100,
                        .keepOpen = true,
                        .dialogue = {{0, ""}}};
    });
    settings.dTimeout = 1.0;
    EXPECT_EQ(probe(ProxyProtocol::Connect, proxy.port()), 0);
    EXPECT_TRUE(list.m_strLog[0].ends_with("Time out.\r\n\r\n")) << list.m_strLog[0];
    // The status line has long arrived in full, but an accepting one is logged only once the
    // header has ended.
    EXPECT_TRUE(list.m_strLog[0].find("Tunnel answer") == std::string::npos) << list.m_strLog[0];
    // Exactly one deadline for connecting and one for the whole set-up. A deadline asked for anew
    // at each read would add entries here, and would let a trickling proxy hold the probe.
    const std::vector<std::pair<ProbeFaults::Step, long long>> expected = {
        {ProbeFaults::Step::Connect, 1000}, {ProbeFaults::Step::Tunnel, 1000}};
    EXPECT_EQ(deadlines, expected);
}

TEST_F(TunnelProbeTest, AnEndSeenOnlyAfterTheTimeOutIsNoAnswerInTime)
{
    // The answer comes at once, but the wait that sees the connection's end returns only
    // after the whole time-out has gone (a loaded machine): that answer did not end in time.
    EngineSeam seam;
    const platform::ScopedTickOffset restore(0);
    int waits = 0;
    // Returning false lets the read go on as usual. The second wait moves the clock by 2.0 * 1000
    // + 500 = 2500 ms, past the time-out of 2 s, without the test having to sleep.
    seam.recv = [&] {
        if (++waits == 2)
            platform::SetTickOffsetForTesting(static_cast<std::uint32_t>(settings.dTimeout * 1000) +
                                              500);
        return false;
    };
    ScriptedServer proxy(
        [](int, const std::string&) { return Exchange{.answer = HttpAnswer(TestPayload())}; });
    EXPECT_EQ(probe(ProxyProtocol::Http, proxy.port()), 0);
    // Shows that the clock did jump; without the second wait, the failure would have had another
    // cause.
    EXPECT_GE(waits, 2);
    EXPECT_EQ(list.m_nStatus[0], STATUS_NG);
    EXPECT_TRUE(list.m_strLog[0].ends_with("Time out.\r\n\r\n")) << list.m_strLog[0];
}

TEST_F(TunnelProbeTest, ATimeOutThatIsNoNumberIsTheLongest)
{
    EngineSeam seam;
    // Starts at -1 so that a hook that was never called fails the range check below.
    long long waitedMs = -1;
    seam.deadline = [&](ProbeFaults::Step step, std::chrono::milliseconds ms) {
        if (step != ProbeFaults::Step::Tunnel)
            return ms;
        waitedMs = ms.count();
        // A deadline of zero ends the set-up at once; otherwise the test would sit out the longest
        // time-out, 100 s.
        return std::chrono::milliseconds(0);
    };
    ScriptedServer proxy([](int, const std::string&) { return replyThenSilence({{0, ""}}); });
    // Comparisons with NaN are false, so a range check written as comparisons can let it through.
    // The probe must still arrive at a finite wait.
    settings.dTimeout = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(probe(ProxyProtocol::Connect, proxy.port()), 0);
    EXPECT_TRUE(list.m_strLog[0].ends_with("Time out.\r\n\r\n")) << list.m_strLog[0];
    EXPECT_GT(waitedMs, 99000);
    EXPECT_LE(waitedMs, 100000);
}

TEST_F(TunnelProbeTest, SocketFailuresInTheTunnel)
{
    // This proxy never answers, so the send error below can only come from the hook.
    ScriptedServer proxy([](int, const std::string&) {
        return replyThenSilence({{0, ""}, {1, ""}});
    });
    EngineSeam seam;
    const std::string request = "Tunnel request [CONNECT 127.0.0.1:62111 HTTP/1.0]\r\n";

    // A hook that returns true makes the step fail. It is set back to nullptr before the next
    // probe, whose greeting has to go out for the read to be reached.
    seam.send = [] { return true; };
    EXPECT_EQ(probe(ProxyProtocol::Connect, proxy.port()), 0);
    EXPECT_TRUE(list.m_strLog[0].ends_with(request + "Send error.\r\n\r\n")) << list.m_strLog[0];
    seam.send = nullptr;

    // A proxy that answers the greeting: the read that brings it fails.
    ScriptedServer socks([](int, const std::string&) {
        // The explicit length keeps the NUL, which would end the string if it were built from the
        // bare literal.
        return replyThenSilence({{3, std::string("\x05\x00", 2)}});
    });
    seam.recv = [] { return true; };
    EXPECT_EQ(probe(ProxyProtocol::Socks5, socks.port()), 0);
    EXPECT_TRUE(list.m_strLog[0].ends_with("SOCKS5 greeting [no authentication]\r\n"
                                           "Socket error on receiving.\r\n\r\n"))
        << list.m_strLog[0];
    seam.recv = nullptr;

    // A test URL that names no server cannot be tunnelled to.
    EXPECT_EQ(probe(ProxyProtocol::Socks4a, proxy.port(), "http://:80/Quorvantelix.zip"), 0);
    // The log shows that the probe connects first and finds the URL unusable after that, before a
    // tunnel request is logged. With no time in it, the text can be compared unmasked.
    EXPECT_EQ(list.m_strLog[0], "Connecting to 127.0.0.1:" + std::to_string(proxy.port()) +
                                    "\r\nTest URL error.\r\n\r\n");
    EXPECT_EQ(list.m_nStatus[0], STATUS_NG);
}

TEST_F(TunnelProbeTest, PlainHttpAsksTheProxyForTheUrlItself)
{
    ScriptedServer proxy(
        [](int, const std::string&) { return Exchange{.answer = HttpAnswer(TestPayload())}; });
    ASSERT_EQ(probe(ProxyProtocol::Http, proxy.port()), 1) << list.m_strLog[0];
    ASSERT_EQ(proxy.requests().size(), 1u);
    // Without a tunnel the proxy needs the absolute URL in the request line to know where to fetch
    // from, unlike kRequest with its bare path.
    EXPECT_EQ(proxy.requests()[0], "GET " + kUrl + " HTTP/1.0\r\nPragma: no-cache\r\n\r\n");
    EXPECT_EQ(log(), "Connecting to 127.0.0.1:" + std::to_string(proxy.port()) +
                         "\r\nSending request [GET " + kUrl +
                         " HTTP/1.0]\r\nSend completed.\r\nWaiting for response.\r\n"
                         "Response [HTTP/1.0 200 OK]\r\nOK! ( time: [T] sec )\r\n\r\n");
}

} // namespace
