#include "check/PoolRun.h"
#include "GlobalState.h"
#include "ProbeSupport.h"
#include "ScriptedServer.h"
#include "Socks4aProxy.h"
#include "check/ProtocolDetection.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace testsupport;

namespace {

class PoolRunTest : public ::testing::Test
{
protected:
    // Each test starts as the program does and leaves nothing set for the next.
    testsupport::ProcessStateGuard processState;
    // The settings the probes and runs of the test go by.
    SettingsRecord settings;
    void SetUp() override
    {
        InstallTestPayload();
        settings = SettingsRecord{};
        ApplyDefaultSettings(settings);
        settings.dTimeout = 2.0;
        settings.nGiveUpSec = 1000; // a failed connect never gives an entry up here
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

// Eleven slots, thirteen entries. The first ten proxies hold their answer until the test
// lets them go; the eleventh is refused at once. Its slot must go on with the twelfth and
// then the thirteenth entry, while the other ten still hang: no look at a counter, no
// waiting for the others.
TEST_F(PoolRunTest, ASlotTakesTheNextEntryTheMomentItsProbeEnds)
{
    settings.dTimeout = 100.0; // the held probes wait for the test, not for the time-out
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    int hanging = 0;
    std::vector<std::size_t> finished;

    ScriptedServer held([&](int, const std::string& request) {
        if (request.empty())
            return Exchange{};
        std::unique_lock<std::mutex> lock(mutex);
        ++hanging;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        return Exchange{.answer = HttpAnswer(TestPayload())};
    });
    std::vector<RunEntry> list = entries(13);
    const int refused = ScriptedServer::unusedPort();
    for (std::size_t i = 0; i < list.size(); ++i)
        list[i].port = i < 10 ? held.port() : refused;

    settings.nRepeat = 1;
    PoolRun pool(list, 11, settings, "http://127.0.0.1:1/Quorvantelix.zip", [&](std::size_t i) {
        std::lock_guard<std::mutex> lock(mutex);
        finished.push_back(i);
        changed.notify_all();
    });
    std::thread run([&] { pool.Run(); });
    {
        std::unique_lock<std::mutex> lock(mutex);
        const bool reached = changed.wait_for(
            lock, std::chrono::seconds(60), [&] { return finished.size() == 3 && hanging == 10; });
        EXPECT_TRUE(reached) << "the thirteenth entry was not probed while ten probes hung";
        // Ten slots hold their entries, so the one slot left did all three.
        std::vector<std::size_t> done = finished;
        std::sort(done.begin(), done.end());
        EXPECT_EQ(done, (std::vector<std::size_t>{10, 11, 12}));
        EXPECT_EQ(hanging, 10);
        release = true;
        changed.notify_all();
    }
    run.join();

    EXPECT_GE(pool.PeakInFlight(), 10);
    EXPECT_LE(pool.PeakInFlight(), 11);
    EXPECT_EQ(pool.Done(), 13u);
    EXPECT_EQ(pool.Probes(), 13u);
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        const RunEntry& e = list[i];
        EXPECT_EQ(e.tries, 1);
        if (i < 10) {
            EXPECT_EQ(e.status, STATUS_OK) << e.log;
        } else {
            EXPECT_EQ(e.status, STATUS_NG);
            EXPECT_NE(e.log.find("Connect error.\r\n\r\n"), std::string::npos) << e.log;
        }
    }
}

// The probes of a run share their engine's deadlines. A short deadline set after a long one
// still ends its probe at its own time, and the long one, taken back when its answer came,
// cuts nothing: of two probes held by their proxy, the second to wait for its answer is
// given 50 ms and times out while the first waits on; released, the first is OK.
TEST_F(PoolRunTest, ALaterShorterDeadlineEndsItsProbeFirst)
{
    settings.dTimeout = 100.0; // the connect and the send have the bound every connect has
    EngineSeam seam;
    std::atomic<int> answersAwaited{0};
    seam.deadline = [&](ProbeFaults::Step step, std::chrono::milliseconds ms) {
        if (step == ProbeFaults::Step::Answer && answersAwaited.fetch_add(1) == 1)
            return std::chrono::milliseconds(50);
        return ms;
    };
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    std::vector<std::size_t> finished;
    ScriptedServer held([&](int, const std::string& request) {
        if (request.empty())
            return Exchange{};
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(60), [&] { return release; });
        return Exchange{.answer = HttpAnswer(TestPayload())};
    });
    std::vector<RunEntry> list = entries(2);
    for (RunEntry& e : list)
        e.port = held.port();

    settings.nRepeat = 1;
    PoolRun pool(list, 2, settings, "http://127.0.0.1:1/Quorvantelix.zip", [&](std::size_t i) {
        std::lock_guard<std::mutex> lock(mutex);
        finished.push_back(i);
        changed.notify_all();
    });
    std::thread run([&] { pool.Run(); });
    std::size_t timedOut = 0;
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The long deadline is 100 s, and every other one 21 s: far beyond this wait.
        const bool ended =
            changed.wait_for(lock, std::chrono::seconds(15), [&] { return !finished.empty(); });
        EXPECT_TRUE(ended) << "the 50 ms deadline waited behind the longer ones";
        if (ended) {
            timedOut = finished.front();
            EXPECT_EQ(finished.size(), 1u);
        }
        release = true;
        changed.notify_all();
    }
    run.join();

    ASSERT_EQ(finished.size(), 2u);
    EXPECT_EQ(answersAwaited.load(), 2);
    EXPECT_TRUE(list[timedOut].log.ends_with("Waiting for response.\r\nTime out.\r\n\r\n"))
        << list[timedOut].log;
    EXPECT_EQ(list[timedOut].status, STATUS_NG);
    const RunEntry& answered = list[1 - timedOut];
    EXPECT_EQ(answered.status, STATUS_OK) << answered.log;
    EXPECT_EQ(answered.successes, 1);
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
    settings.nGiveUpSec = -1; // any failed connect gives up
    std::vector<std::size_t> finished;
    settings.nRepeat = 3;
    PoolRun pool(list, 16, settings, "http://127.0.0.1:1/Quorvantelix.zip",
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

// With detection, an entry is probed by each protocol in turn until one delivers, then by
// that one as often as asked; where nothing listens it is NG after one probe. Slots side by
// side on the engine's threads, as in a big run.
TEST_F(PoolRunTest, AnEntryWithoutASchemeIsProbedByTheProtocolFoundForIt)
{
    ScriptedServer origin([](int, const std::string& request) {
        return request.empty() ? Exchange{} : Exchange{.answer = HttpAnswer(TestPayload())};
    });
    Socks4aProxy socks4a;
    ASSERT_TRUE(socks4a.ok());
    std::vector<RunEntry> list = entries(4);
    const int refused = ScriptedServer::unusedPort();
    for (std::size_t i = 0; i < list.size(); ++i)
        list[i].port = i % 2 == 0 ? socks4a.port() : refused;
    RunOptions options;
    options.detectProtocol = true;
    settings.nRepeat = 2;
    PoolRun pool(list, 4, settings,
                 "http://127.0.0.1:" + std::to_string(origin.port()) + "/Quorvantelix.zip", {},
                 nullptr, options);
    pool.Run();
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        const RunEntry& e = list[i];
        if (i % 2 == 0) {
            EXPECT_EQ(e.detection.found, ProxyScheme::Socks4a) << e.log;
            EXPECT_EQ(e.detection.answered, SchemeDetection::SchemeBit(ProxyScheme::Socks4a));
            EXPECT_EQ(e.tries, 2) << e.log;
            EXPECT_EQ(e.successes, 2) << e.log;
            EXPECT_EQ(e.status, STATUS_OK) << e.log;
        } else {
            EXPECT_EQ(e.detection.found, ProxyScheme::None) << e.log;
            EXPECT_EQ(e.detection.tried, SchemeDetection::SchemeBit(ProxyScheme::Http));
            EXPECT_EQ(e.tries, 1) << e.log;
            EXPECT_TRUE(e.givenUp);
            EXPECT_EQ(e.status, STATUS_NG) << e.log;
        }
    }
    // Two entries, each once by GET, CONNECT and SOCKS 5 before SOCKS 4a.
    EXPECT_EQ(socks4a.refusedOtherProtocol(), 6);
    EXPECT_EQ(socks4a.granted(), 2 * (1 + 2));
}

} // namespace
