#include "check/PoolRun.h"
#include "GlobalState.h"
#include "ProbeSupport.h"
#include "ScriptedServer.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <thread>

using namespace testsupport;

namespace {

class PoolRunTest : public ::testing::Test
{
protected:
    // Each test starts as the program does and leaves nothing set for the next.
    testsupport::ProcessStateGuard processState;
    void SetUp() override
    {
        InstallTestPayload();
        g_Settings = SettingsRecord{};
        ApplyDefaultSettings();
        g_dTimeout = 2.0;
        g_nGiveUpSec = 1000; // a failed connect never gives an entry up here
    }

    static std::vector<RunEntry> entries(int count)
    {
        std::vector<RunEntry> out(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            out[static_cast<std::size_t>(i)].host = "127.0.0.1";
            out[static_cast<std::size_t>(i)].port = i + 1;
        }
        return out;
    }
};

// Eleven slots, thirteen entries. The connects of the first ten hang until the test lets
// them go; the eleventh fails once all ten hang. Its slot must go on with the twelfth and
// then the thirteenth entry itself, while the other ten still hang: no look at a counter,
// no new thread, no waiting for the others. The entries above ten wait for the tenth
// hanging connect, or a slot that starts late could find the eleventh slot already done.
TEST_F(PoolRunTest, ASlotTakesTheNextEntryTheMomentItsProbeEnds)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    int hanging = 0, inFlight = 0, mostInFlight = 0;
    std::map<int, std::thread::id> connectedOn;

    SocketSeam seam;
    seam.connect = [&](platform::SocketHandle, std::uint32_t, std::uint16_t port) {
        std::unique_lock<std::mutex> lock(mutex);
        connectedOn[port] = std::this_thread::get_id();
        mostInFlight = std::max(mostInFlight, ++inFlight);
        changed.notify_all();
        if (port <= 10) {
            ++hanging;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
            --hanging;
        } else {
            changed.wait(lock, [&] { return hanging == 10 || release; });
        }
        --inFlight;
        return false;
    };

    std::vector<RunEntry> list = entries(13);
    PoolRun pool(list, 11, 1, "http://127.0.0.1:1/Quorvantelix.zip");
    std::thread run([&] { pool.Run(); });
    {
        std::unique_lock<std::mutex> lock(mutex);
        const bool reached = changed.wait_for(lock, std::chrono::seconds(30),
                                              [&] { return connectedOn.count(13) > 0; });
        EXPECT_TRUE(reached) << "the thirteenth entry was not probed while ten probes hung";
        EXPECT_EQ(hanging, 10);
        if (reached) {
            EXPECT_EQ(connectedOn[12], connectedOn[11]);
            EXPECT_EQ(connectedOn[13], connectedOn[11]);
        }
        release = true;
        changed.notify_all();
    }
    run.join();

    EXPECT_EQ(mostInFlight, 11);
    EXPECT_EQ(pool.Done(), 13u);
    EXPECT_EQ(pool.Probes(), 13u);
    for (const RunEntry& e : list) {
        SCOPED_TRACE(e.port);
        EXPECT_EQ(e.tries, 1);
        EXPECT_EQ(e.status, STATUS_NG);
        EXPECT_NE(e.log.find("Connect error.\r\n\r\n"), std::string::npos) << e.log;
    }
}

// Each entry has its repeats on its slot, one after another, and a give-up ends them.
TEST_F(PoolRunTest, EveryEntryHasItsRepeatsUnlessGivenUp)
{
    ScriptedServer proxy(
        [](int, const std::string&) { return Exchange{.answer = HttpAnswer(TestPayload())}; });
    std::vector<RunEntry> list(40);
    for (RunEntry& e : list) {
        e.host = "127.0.0.1";
        e.port = proxy.port();
    }
    const int dead = ScriptedServer::unusedPort();
    list[7].port = dead;
    g_nGiveUpSec = -1; // any failed connect gives up
    std::vector<std::size_t> finished;
    PoolRun pool(list, 16, 3, "http://127.0.0.1:1/Quorvantelix.zip",
                 [&](std::size_t i) { finished.push_back(i); });
    pool.Run();

    EXPECT_EQ(finished.size(), list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        const RunEntry& e = list[i];
        if (i == 7) {
            EXPECT_EQ(e.tries, 1);
            EXPECT_TRUE(e.givenUp);
            EXPECT_NE(e.log.find("Check end.\r\n\r\n"), std::string::npos) << e.log;
            continue;
        }
        EXPECT_EQ(e.tries, 3);
        EXPECT_EQ(e.successes, 3);
        EXPECT_EQ(e.status, STATUS_OK);
        EXPECT_FALSE(e.givenUp);
    }
    EXPECT_EQ(pool.Ok(), list.size() - 1);
    EXPECT_LE(pool.PeakInFlight(), 16);
}

} // namespace
