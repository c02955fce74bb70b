#include "GlobalState.h"
#include "ProbeSupport.h"
#include "ScriptedServer.h"
#include "check/ProbeEntry.h"
#include "check/RunOptions.h"
#include "platform/Tick.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <limits>
#include <mutex>
#include <regex>
#include <utility>
#include <vector>

using namespace testsupport;

namespace {

const std::string kUrl = "http://127.0.0.1:62111/Quorvantelix.zip";

// A proxy whose answer on its n-th connection (from 0) waits until the test has seen n + 1
// probes end, or `longest` has passed. A deadline that a test shortens to nothing then ends
// the probe before any answer can be there, however the threads are scheduled, while a
// probe that waited out its whole (longer) time-out would get the answer and pass.
class AnswerAfterTheProbe
{
public:
    explicit AnswerAfterTheProbe(std::chrono::seconds longest)
        : m_server([this, longest](int connection, const std::string& request) {
              if (!request.empty()) {
                  std::unique_lock<std::mutex> lock(m_mutex);
                  m_ended.wait_for(lock, longest, [&] { return m_probesEnded > connection; });
              }
              return Exchange{.answer = HttpAnswer(TestPayload())};
          })
    {
    }
    ~AnswerAfterTheProbe() { ProbeEnded(); }
    void ProbeEnded()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_probesEnded;
        m_ended.notify_all();
    }
    int port() const { return m_server.port(); }

private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    int m_probesEnded = 0;
    ScriptedServer m_server; // last: it stops before the rest goes
};

class ProbeTest : public ::testing::Test
{
protected:
    // Each test starts as the program does and leaves nothing set for the next.
    testsupport::ProcessStateGuard processState;
    // The settings the probes and runs of the test go by.
    SettingsRecord settings;
    void SetUp() override
    {
        InstallTestPayload();
        settings.dTimeout = 2.0;
        settings.dNgPercent = 50.0;
        settings.dSlowSec = 5.0;
        settings.nGiveUpSec = 50;
        list.Clear();
    }

    // Probes a proxy at 127.0.0.1:port once; returns the result.
    int probe(int port, const std::string& host = "127.0.0.1", const std::string& url = kUrl)
    {
        list.Clear();
        list.Insert(host, port, 0);
        return CheckProxy(list, settings, {}, url, &queue, 2, 0);
    }

    CProxyList list;
    platform::MessageQueue queue;
};

const std::string kRequest = "GET " + kUrl + " HTTP/1.0\r\nPragma: no-cache\r\n\r\n";

TEST_F(ProbeTest, SuccessfulProbeLogsEveryStep)
{
    ScriptedServer proxy(
        [](int, const std::string&) { return Exchange{.answer = HttpAnswer(TestPayload())}; });
    ASSERT_EQ(probe(proxy.port()), 1);
    const std::string expected = "Connecting to 127.0.0.1:" + std::to_string(proxy.port()) +
                                 "\r\nSending request \\[GET " + kUrl +
                                 " HTTP/1.0\\]\r\nSend completed.\r\nWaiting for response.\r\n"
                                 "Response \\[HTTP/1.0 200 OK\\]\r\n"
                                 "OK! \\( time: \\[0\\.[0-9]{3}\\] sec \\)\r\n\r\n";
    EXPECT_TRUE(std::regex_match(list.m_strLog[0], std::regex(expected))) << list.m_strLog[0];
    EXPECT_EQ(list.m_nTry[0], 1);
    EXPECT_EQ(list.m_nSuccess[0], 1);
    EXPECT_EQ(list.m_nStatus[0], STATUS_OK);
    // The time added is the one the log shows, to the millisecond.
    std::smatch shown;
    ASSERT_TRUE(std::regex_search(list.m_strLog[0], shown, std::regex("\\[0\\.(\\d{3})\\] sec")));
    EXPECT_EQ(list.m_dTotalTime[0], std::stoi(shown[1]) / 1000.0);
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests()[0], kRequest);

    // Each message names the list and entry; six of them for a successful probe.
    platform::Message m;
    ASSERT_TRUE(queue.TryTake(m));
    EXPECT_EQ(m.msg, WM_VIEW_UPDATE);
    EXPECT_EQ(m.wParam, 2u);
    EXPECT_EQ(m.lParam, 0);
    EXPECT_EQ(CountViewUpdates(queue), 5);
}

struct AnswerRow
{
    const char* name;
    Exchange exchange;
    int result;
    const char* lastLine; // the log's end
    const char* response; // the logged status line, or nullptr when none is logged
    // Another end that is as right: a reset that a system reports as the end of the data
    // (Wine does) leaves a short body instead of a receive error.
    const char* altLastLine = nullptr;
};

TEST_F(ProbeTest, AnswersOfAFakeProxy)
{
    const std::string payload = TestPayload();
    std::string corrupt = payload;
    corrupt[100] ^= 1;
    std::string lastWrong = payload;
    lastWrong.back() ^= 1;
    // Else the buffer's zeros behind a short answer would stand in for the missing byte.
    ASSERT_NE(payload.back(), '\0');
    const AnswerRow rows[] = {
        {"bare LF header",
         {.answer = HttpAnswer(payload, "HTTP/1.0 200 OK", "\n")},
         1,
         "sec )\r\n\r\n",
         "HTTP/1.0 200 OK"},
        {"error status, exact payload",
         {.answer = HttpAnswer(payload, "HTTP/1.1 404 Not Found")},
         1,
         "sec )\r\n\r\n",
         "HTTP/1.1 404 Not Found"},
        {"one byte wrong",
         {.answer = HttpAnswer(corrupt)},
         0,
         "Wrong data.\r\n\r\n",
         "HTTP/1.0 200 OK"},
        {"last byte wrong",
         {.answer = HttpAnswer(lastWrong)},
         0,
         "Wrong data.\r\n\r\n",
         "HTTP/1.0 200 OK"},
        {"one byte short",
         {.answer = HttpAnswer(payload.substr(0, payload.size() - 1))},
         0,
         "Wrong data.\r\n\r\n",
         "HTTP/1.0 200 OK"},
        {"payload cut short",
         {.answer = HttpAnswer(payload.substr(0, 4000))},
         0,
         "Wrong data.\r\n\r\n",
         "HTTP/1.0 200 OK"},
        {"no header end",
         {.answer = "HTTP/1.0 200 OK\r\nX: y\r\n"},
         0,
         "No CRLF data or Too long response-header.\r\n\r\n",
         nullptr},
        {"empty answer",
         {.answer = ""},
         0,
         "No CRLF data or Too long response-header.\r\n\r\n",
         nullptr},
        {"header end only after 10,239 bytes",
         {.answer = "HTTP/1.0 200 OK\r\nX: " + std::string(10300, 'a') + "\r\n\r\n" + payload},
         0,
         "No CRLF data or Too long response-header.\r\n\r\n",
         nullptr},
        {"payload would pass the buffer's end",
         {.answer = "HTTP/1.0 200 OK\r\nX: " + std::string(6000, 'a') + "\r\n\r\n" + payload},
         0,
         "Wrong data.\r\n\r\n",
         "HTTP/1.0 200 OK"},
        {"more than 10,240 bytes: the payload and more",
         {.answer = HttpAnswer(payload) + std::string(20000, 'z')},
         0,
         "Wrong data.\r\n\r\n",
         "HTTP/1.0 200 OK"},
        {"small pieces",
         {.answer = HttpAnswer(payload), .chunkSize = 700, .chunkDelayMs = 5},
         1,
         "sec )\r\n\r\n",
         "HTTP/1.0 200 OK"},
        {"answer before the request is complete",
         {.waitForRequest = false, .answer = HttpAnswer(payload)},
         1,
         "sec )\r\n\r\n",
         "HTTP/1.0 200 OK"},
        {"payload, then kept open",
         {.answer = HttpAnswer(payload), .keepOpen = true},
         0,
         "Waiting for response.\r\nTime out.\r\n\r\n",
         nullptr},
        {"header, then a stall",
         {.answer = "HTTP/1.0 200 OK\r\n", .keepOpen = true},
         0,
         "Time out.\r\n\r\n",
         nullptr},
        {"reset mid-answer",
         {.answer = HttpAnswer(payload.substr(0, 1000)), .reset = true},
         0,
         "Socket error on receiving.\r\n\r\n",
         nullptr,
         "Wrong data.\r\n\r\n"},
    };
    settings.dTimeout = 1.0;
    for (const AnswerRow& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedServer proxy([&](int, const std::string&) { return row.exchange; });
        EXPECT_EQ(probe(proxy.port()), row.result) << list.m_strLog[0];
        const std::string& log = list.m_strLog[0];
        const bool alternative = row.altLastLine && log.ends_with(row.altLastLine);
        EXPECT_TRUE(log.ends_with(row.lastLine) || alternative) << log;
        const bool logged = log.find("Response [") != std::string::npos;
        if (!alternative) {
            EXPECT_EQ(logged, row.response != nullptr) << log;
        }
        if (row.response) {
            EXPECT_NE(log.find("Response [" + std::string(row.response) + "]\r\n"),
                      std::string::npos)
                << log;
        }
        EXPECT_EQ(list.m_nTry[0], 1);
        EXPECT_EQ(list.m_nSuccess[0], row.result);
        EXPECT_EQ(list.m_nStatus[0], row.result == 1 ? STATUS_OK : STATUS_NG);
        if (row.result == 0) {
            EXPECT_EQ(list.m_dTotalTime[0], 0.0);
        }
        CountViewUpdates(queue);
    }
}

TEST_F(ProbeTest, MeasuredTimeFollowsTheProxysDelay)
{
    // The proxy's 300 ms count from the moment the probe's clock has started (its answer
    // deadline is set right then): a probe thread that sees its send completed only late
    // would otherwise measure less than the proxy waited.
    EngineSeam seam;
    std::mutex mutex;
    std::condition_variable changed;
    int clocksStarted = 0;
    seam.deadline = [&](ProbeFaults::Step step, std::chrono::milliseconds ms) {
        if (step == ProbeFaults::Step::Answer) {
            std::lock_guard<std::mutex> lock(mutex);
            ++clocksStarted;
            changed.notify_all();
        }
        return ms;
    };
    ScriptedServer proxy([&](int connection, const std::string& request) {
        if (!request.empty()) {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait_for(lock, std::chrono::seconds(30),
                             [&] { return clocksStarted > connection; });
        }
        return Exchange{.delayMs = 300, .answer = HttpAnswer(TestPayload())};
    });
    ASSERT_EQ(probe(proxy.port()), 1);
    EXPECT_GE(list.m_dTotalTime[0], 0.3);
    EXPECT_LT(list.m_dTotalTime[0], 2.0);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(list.m_strLog[0], m, std::regex("\\[(\\d+)\\.(\\d{3})\\] sec")));
    EXPECT_EQ(std::stoi(m[1]) * 1000 + std::stoi(m[2]),
              static_cast<int>(list.m_dTotalTime[0] * 1000.0 + 0.5));

    // Across a wrap of the 32-bit tick the time is still the small difference.
    {
        const platform::ScopedTickOffset wrap(0u - platform::GetTickCount() - 100u);
        ASSERT_EQ(probe(proxy.port()), 1);
    }
    EXPECT_GE(list.m_dTotalTime[0], 0.3);
    EXPECT_LT(list.m_dTotalTime[0], 2.0);
}

TEST_F(ProbeTest, AddressFailures)
{
    SocketSeam seam;
    seam.resolve = [](const std::string&, std::uint32_t&) { return false; };
    const struct
    {
        const char* host;
        const char* line;
    } rows[] = {
        {"255.255.255.255", "Host name number format error or Firewall error.\r\n\r\n"},
        {"1.2.3.999", "Host name number format error or Firewall error.\r\n\r\n"},
        {"no-such-host.test", "Host name error or Firewall error.\r\n\r\n"},
        {"1.2.3.4a", "Host name error or Firewall error.\r\n\r\n"},
        {"\xE3\x81\x82.1.2", "Host name error or Firewall error.\r\n\r\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.host);
        EXPECT_EQ(probe(80, row.host), 0);
        EXPECT_EQ(list.m_strLog[0], row.line);
        EXPECT_EQ(list.m_nTry[0], 1);
        EXPECT_EQ(list.m_nStatus[0], STATUS_NG);
        EXPECT_EQ(CountViewUpdates(queue), 2);
    }
}

TEST_F(ProbeTest, HostNamesAreResolved)
{
    ScriptedServer proxy(
        [](int, const std::string&) { return Exchange{.answer = HttpAnswer(TestPayload())}; });
    EXPECT_EQ(probe(proxy.port(), "localhost"), 1) << list.m_strLog[0];
}

TEST_F(ProbeTest, SocketFailures)
{
    EngineSeam seam;
    seam.open = [] { return EMFILE; };
    EXPECT_EQ(probe(80), 0);
    // The window's run keeps a machine's shortage as the failure it always was.
    EXPECT_EQ(list.m_strLog[0], "Socket creation error.\r\n\r\n");
    seam.open = nullptr;

    ScriptedServer proxy(
        [](int, const std::string&) { return Exchange{.answer = HttpAnswer(TestPayload())}; });
    seam.recv = [] { return true; };
    EXPECT_EQ(probe(proxy.port()), 0);
    EXPECT_TRUE(
        list.m_strLog[0].ends_with("Waiting for response.\r\nSocket error on receiving.\r\n\r\n"))
        << list.m_strLog[0];
    seam.recv = nullptr;

    seam.send = [] { return true; };
    EXPECT_EQ(probe(proxy.port()), 0);
    EXPECT_TRUE(list.m_strLog[0].ends_with(" HTTP/1.0]\r\nSend error.\r\n\r\n"))
        << list.m_strLog[0];
}

// Every step's deadline is the time-out, to the millisecond; the answer's ends the probe.
TEST_F(ProbeTest, TheDeadlinesAreTheTimeOut)
{
    EngineSeam seam;
    std::vector<std::pair<ProbeFaults::Step, long long>> seen;
    seam.deadline = [&](ProbeFaults::Step step, std::chrono::milliseconds ms) {
        seen.emplace_back(step, ms.count());
        return step == ProbeFaults::Step::Answer ? std::chrono::milliseconds(0) : ms;
    };
    // Every wait is shorter than the bound of a connect; the answer comes well before.
    AnswerAfterTheProbe proxy(std::chrono::seconds(15));
    settings.dTimeout = 20.5;
    EXPECT_EQ(probe(proxy.port()), 0);
    proxy.ProbeEnded();
    const std::vector<std::pair<ProbeFaults::Step, long long>> expected = {
        {ProbeFaults::Step::Connect, 20500},
        {ProbeFaults::Step::Send, 20500},
        {ProbeFaults::Step::Answer, 20500}};
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(list.m_strLog[0].ends_with("Waiting for response.\r\nTime out.\r\n\r\n"))
        << list.m_strLog[0];

    // A connect is never given longer than the bound every connect has.
    seen.clear();
    settings.dTimeout = 30.0;
    EXPECT_EQ(probe(proxy.port()), 0);
    proxy.ProbeEnded();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), std::make_pair(ProbeFaults::Step::Connect,
                                           static_cast<long long>(platform::kConnectTimeoutMs)));
}

// A proxy that never answers the connect is NG after the time-out, not after the system's
// own connect time.
TEST_F(ProbeTest, TheTimeOutCoversTheConnect)
{
    EngineSeam seam;
    seam.delay = [](ProbeFaults::Step step) {
        return std::chrono::milliseconds(step == ProbeFaults::Step::Connect ? 60000 : 0);
    };
    seam.deadline = [](ProbeFaults::Step step, std::chrono::milliseconds ms) {
        return step == ProbeFaults::Step::Connect ? std::chrono::milliseconds(0) : ms;
    };
    ScriptedServer proxy(
        [](int, const std::string&) { return Exchange{.answer = HttpAnswer(TestPayload())}; });
    EXPECT_EQ(probe(proxy.port()), 0);
    EXPECT_EQ(list.m_strLog[0],
              "Connecting to 127.0.0.1:" + std::to_string(proxy.port()) + "\r\nTime out.\r\n\r\n");
    EXPECT_EQ(proxy.connections(), 0);
}

TEST_F(ProbeTest, ATricklingProxyRunsIntoTheTotalTimeOut)
{
    // Every single wait sees a byte, so only the total time-out ends the probe.
    settings.dTimeout = 1.0;
    std::future<int> result;
    ScriptedServer proxy([](int, const std::string&) {
        return Exchange{.answer = HttpAnswer(TestPayload()), .chunkSize = 1, .chunkDelayMs = 400};
    });
    const auto start = std::chrono::steady_clock::now();
    result = std::async(std::launch::async, [&] { return probe(proxy.port()); });
    // Should this fail, the proxy goes first at the end of the scope and ends the probe.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.get(), 0);
    EXPECT_TRUE(list.m_strLog[0].ends_with("Waiting for response.\r\nTime out.\r\n\r\n"))
        << list.m_strLog[0];
    EXPECT_GE(took, std::chrono::seconds(1));
}

TEST_F(ProbeTest, TheClockStartsWhenTheRequestIsSent)
{
    // A slow connect and a slow send count neither in the measured time nor against the
    // answer's time-out: together they take longer than the whole time-out.
    EngineSeam seam;
    seam.delay = [](ProbeFaults::Step step) {
        return std::chrono::milliseconds(
            step == ProbeFaults::Step::Connect || step == ProbeFaults::Step::Send ? 300 : 0);
    };
    ScriptedServer proxy(
        [](int, const std::string&) { return Exchange{.answer = HttpAnswer(TestPayload())}; });
    settings.dTimeout = 0.5;
    ASSERT_EQ(probe(proxy.port()), 1) << list.m_strLog[0];
    EXPECT_LT(list.m_dTotalTime[0], 0.25);
}

TEST_F(ProbeTest, TimeOutsNoWaitCanHoldAreTakenAs100Seconds)
{
    EngineSeam seam;
    long long seenMs = -1;
    seam.deadline = [&](ProbeFaults::Step step, std::chrono::milliseconds ms) {
        if (step != ProbeFaults::Step::Answer)
            return ms;
        seenMs = ms.count();
        return std::chrono::milliseconds(0);
    };
    AnswerAfterTheProbe proxy(std::chrono::seconds(60));
    const struct
    {
        const char* name;
        double timeout;
        long long ms;
    } rows[] = {
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 100000},
        {"infinite", std::numeric_limits<double>::infinity(), 100000},
        {"minus infinite", -std::numeric_limits<double>::infinity(), 100000},
        {"1e300", 1e300, 100000},
        {"-1e300", -1e300, 100000},
        {"2^31 s", 2147483648.0, 100000},
        // Finite values that a wait holds stay as they are, in the dialog's range or not.
        {"2^31 - 1 s", 2147483647.0, 2147483647000},
        {"250.25 s", 250.25, 250250},
        {"5 s", 5.0, 5000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        settings.dTimeout = row.timeout;
        seenMs = -1;
        EXPECT_EQ(probe(proxy.port()), 0);
        proxy.ProbeEnded();
        EXPECT_EQ(seenMs, row.ms);
        EXPECT_TRUE(list.m_strLog[0].ends_with("Time out.\r\n\r\n")) << list.m_strLog[0];
        // The setting itself is left as it was.
        EXPECT_TRUE(settings.dTimeout == row.timeout ||
                    (std::isnan(row.timeout) && std::isnan(settings.dTimeout)));
    }
}

TEST_F(ProbeTest, TheGiveUpRuleAtItsBoundaries)
{
    // With the tick frozen, the failed connect lasts exactly as long as the row says.
    platform::ScopedTickFreeze frozen;
    platform::ScopedTickOffset shifted(0);
    EngineSeam seam;
    std::uint32_t lasts = 0;
    seam.connect = [&] {
        platform::SetTickOffsetForTesting(lasts);
        return true;
    };
    const struct
    {
        const char* name;
        int giveUpSec;
        std::uint32_t connectMs;
        int result;
    } rows[] = {
        {"0 s, within the same tick", 0, 0, 0},
        {"0 s, one tick later", 0, 1, -1},
        {"50 s, a connect of 60 ms", 50, 60, 0},
        {"50 s, a connect of exactly 50 s", 50, 50000, 0},
        {"50 s, a connect of 50.001 s", 50, 50001, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        settings.nGiveUpSec = row.giveUpSec;
        lasts = row.connectMs;
        platform::SetTickOffsetForTesting(0);
        EXPECT_EQ(probe(80), row.result);
        EXPECT_EQ(list.m_strLog[0].ends_with("Connect error.\r\n\r\nCheck end.\r\n\r\n"),
                  row.result == -1)
            << list.m_strLog[0];
        EXPECT_TRUE(list.m_strLog[0].find("Connect error.\r\n\r\n") != std::string::npos);
        EXPECT_EQ(list.m_nStatus[0], STATUS_NG);
    }
}

TEST_F(ProbeTest, RefusedConnectAndTheGiveUpRule)
{
    const int port = ScriptedServer::unusedPort();
    settings.nGiveUpSec = 50;
    EXPECT_EQ(probe(port), 0);
    EXPECT_EQ(list.m_strLog[0],
              "Connecting to 127.0.0.1:" + std::to_string(port) + "\r\nConnect error.\r\n\r\n");
    EXPECT_EQ(list.m_nStatus[0], STATUS_NG);
    EXPECT_FALSE(list.Figures(0).bGivenUp);
    EXPECT_EQ(CountViewUpdates(queue), 2);

    // A failed connect that lasted longer than settings.nGiveUpSec gives the entry up.
    settings.nGiveUpSec = -1;
    EXPECT_EQ(probe(port), -1);
    EXPECT_TRUE(list.m_strLog[0].ends_with("Connect error.\r\n\r\nCheck end.\r\n\r\n"));
    EXPECT_TRUE(list.Figures(0).bGivenUp);
    EXPECT_EQ(list.m_nTry[0], 1);
    EXPECT_EQ(CountViewUpdates(queue), 2);
}

TEST_F(ProbeTest, LongHostAndUrlAreCut)
{
    SocketSeam seam;
    seam.resolve = [](const std::string&, std::uint32_t& a) {
        a = platform::SocketApi().InetAddr("127.0.0.1");
        return true;
    };
    ScriptedServer proxy(
        [](int, const std::string&) { return Exchange{.answer = HttpAnswer(TestPayload())}; });
    const std::string host(400, 'h');
    const std::string url = "http://127.0.0.1:1/" + std::string(2000, 'u');
    EXPECT_EQ(probe(proxy.port(), host, url), 1);
    const std::string& log = list.m_strLog[0];
    const std::string first = log.substr(0, log.find("\r\n") + 2);
    EXPECT_EQ(first.size(), 255u);
    EXPECT_TRUE(first.starts_with("Connecting to hhhh"));
    ASSERT_EQ(proxy.requests().size(), 1u);
    const std::string request = proxy.requests()[0];
    EXPECT_EQ(request.find("\r\n"), 1023u);
    EXPECT_TRUE(request.ends_with("\r\nPragma: no-cache\r\n\r\n"));
}

} // namespace
