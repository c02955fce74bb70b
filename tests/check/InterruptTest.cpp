#include "GlobalState.h"
#include "ProbeSupport.h"
#include "ScriptedServer.h"
#include "check/NetExchange.h"
#include "check/ProbeEntry.h"
#include "check/RunOptions.h"
#include "check/Tunnel.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using namespace testsupport;

namespace {

// A probe that the check run's stop cuts short: it ends at once, says so, and its try is
// not counted, whatever the time-out and wherever it waits.
class ProbeInterruptTest : public ::testing::Test
{
protected:
    // Each test starts as the program does and leaves nothing set for the next.
    testsupport::ProcessStateGuard processState;
    // The settings the probes and runs of the test go by.
    SettingsRecord settings;
    void SetUp() override
    {
        InstallTestPayload();
        settings.dTimeout = 100.0;
        settings.dNgPercent = 50.0;
        settings.dSlowSec = 5.0;
        settings.nGiveUpSec = 50;
    }

    CProxyList list;
    platform::MessageQueue queue;
};

TEST_F(ProbeInterruptTest, TheStopCutsAProbeThatWaits)
{
    const struct
    {
        const char* name;
        ProxyProtocol protocol;
        Exchange proxy;
        const char* before; // the log line before the cut
    } rows[] = {
        {"for the answer",
         ProxyProtocol::Http,
         {.answer = "", .keepOpen = true},
         "Waiting for response.\r\n"},
        {"for half an answer",
         ProxyProtocol::Http,
         {.answer = "HTTP/1.0 200 OK\r\n", .keepOpen = true},
         "Waiting for response.\r\n"},
        {"for the tunnel",
         ProxyProtocol::Connect,
         {.waitForRequest = false, .answer = "", .keepOpen = true},
         "Tunnel request [CONNECT 127.0.0.1:62111 HTTP/1.0]\r\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Should the stop fail, the proxy goes first at the end of the scope and ends the probe.
        std::future<int> result;
        ScriptedServer silent([&](int, const std::string&) { return row.proxy; });
        RunOptions options;
        options.protocol = row.protocol;
        list.Clear();
        list.Insert("127.0.0.1", silent.port(), 0);
        // An earlier, counted try stays as it was.
        list.m_nTry[0] = 1;
        list.m_nSuccess[0] = 1;
        list.m_dTotalTime[0] = 0.5;
        list.UpdateVerdict(0, settings);
        const auto start = std::chrono::steady_clock::now();
        result = std::async(std::launch::async, [&] {
            return CheckProxy(list, settings, options, "http://127.0.0.1:62111/Quorvantelix.zip",
                              &queue, 0, 0);
        });
        for (int i = 0; i < 500 && list.Figures(0).strLog.find(row.before) == std::string::npos;
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ProbeStop().Stop();
        ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        EXPECT_EQ(result.get(), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        const EntryFigures f = list.Figures(0);
        EXPECT_TRUE(f.strLog.ends_with(std::string(row.before) + "Interrupted.\r\n\r\n"))
            << f.strLog;
        EXPECT_EQ(f.nTry, 1);
        EXPECT_EQ(f.nSuccess, 1);
        EXPECT_EQ(f.nStatus, STATUS_OK);
        CountViewUpdates(queue);
        ProbeStop().Reset();
    }
}

TEST_F(ProbeInterruptTest, AfterTheStopNoProbeBegins)
{
    ScriptedServer proxy(
        [](int, const std::string&) { return Exchange{.answer = HttpAnswer(TestPayload())}; });
    list.Clear();
    list.Insert("127.0.0.1", proxy.port(), 0);
    ProbeStop().Stop();
    EXPECT_EQ(
        CheckProxy(list, settings, {}, "http://127.0.0.1:62111/Quorvantelix.zip", &queue, 0, 0), 0);
    EXPECT_EQ(proxy.connections(), 0);
    const EntryFigures f = list.Figures(0);
    EXPECT_EQ(f.nTry, 0);
    EXPECT_EQ(f.nStatus, STATUS_UNCHECKED);
    EXPECT_TRUE(f.strLog.ends_with("Interrupted.\r\n\r\n")) << f.strLog;
    // Reset, the probes go on as before.
    ProbeStop().Reset();
    EXPECT_EQ(
        CheckProxy(list, settings, {}, "http://127.0.0.1:62111/Quorvantelix.zip", &queue, 0, 0), 1)
        << list.Figures(0).strLog;
}

} // namespace
