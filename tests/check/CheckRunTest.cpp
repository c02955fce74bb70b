#include "GlobalState.h"
#include "ProbeSupport.h"
#include "ScriptedServer.h"
#include "Socks4aProxy.h"
#include "check/ProtocolDetection.h"
#include "check/RunOptions.h"
#include "platform/Tick.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

using namespace testsupport;

namespace {

class CheckRunTest : public ::testing::Test
{
protected:
    // Each test starts as the program does and leaves nothing set for the next.
    testsupport::ProcessStateGuard processState;
    // The settings the probes and runs of the test go by.
    SettingsRecord settings;
    RunOptions options;
    // The lists a run probes; a run that a failed check left going ends before they go.
    ProxyLists lists;
    void TearDown() override { EndCheckRunsNow(); }
    void SetUp() override
    {
        InstallTestPayload();
        settings = SettingsRecord{};
        ApplyDefaultSettings(settings);
        settings.strTestFile = "Quorvantelix.zip";
        settings.dTimeout = 2.0;
        settings.dNgPercent = 50.0;
    }

    // Entries that all reach 127.0.0.1 under different spellings of the address.
    void addEntries(int list, int count, int port)
    {
        static const char* const spellings[] = {"127.0.0.1",  "127.1",           "127.0.1",
                                                "2130706433", "127.000.000.001", "localhost"};
        for (int i = 0; i < count; ++i)
            ASSERT_NE(lists[list].Insert(spellings[i], port, lists[list].m_nCount), -1);
    }

    // Runs a check and returns every message it posted, up to the one after WM_CHECK_END.
    std::vector<platform::Message> run()
    {
        platform::MessageQueue queue;
        BeginCheckRun(lists, settings, options, &queue);
        std::vector<platform::Message> messages;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        bool ended = false;
        platform::Message m;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!queue.Take(m, 1000))
                continue;
            messages.push_back(m);
            if (ended)
                break;
            ended = m.msg == WM_CHECK_END;
        }
        EXPECT_TRUE(ended) << "the run did not end in time";
        return messages;
    }
};

Exchange delayedPayload(int, const std::string&)
{
    return Exchange{.delayMs = 150, .answer = HttpAnswer(TestPayload())};
}

TEST_F(CheckRunTest, EveryEntryOfEveryListIsProbedWithinTheThreadLimit)
{
    ScriptedServer proxy(delayedPayload);
    addEntries(0, 4, proxy.port());
    addEntries(1, 3, proxy.port());
    addEntries(3, 2, proxy.port());
    settings.nRepeat = 2;
    settings.nMaxThreads = 3;
    settings.nServerMode = 1;
    settings.strHostAddr = "192.0.2.7";
    const auto messages = run();

    EXPECT_EQ(proxy.connections(), 9 * 2);
    EXPECT_LE(proxy.maxConcurrent(), 3);
    EXPECT_GE(proxy.maxConcurrent(), 2);
    for (const std::string& request : proxy.requests())
        EXPECT_TRUE(request.starts_with("GET http://192.0.2.7:62111/Quorvantelix.zip HTTP/1.0\r\n"))
            << request;
    for (int list : {0, 1, 3}) {
        for (int i = 0; i < lists[list].m_nCount; ++i) {
            EXPECT_EQ(lists[list].m_nTry[i], 2);
            EXPECT_EQ(lists[list].m_nSuccess[i], 2);
            EXPECT_EQ(lists[list].m_nStatus[i], STATUS_OK);
        }
    }

    // The run opens with a cleared status text and closes with the end, then (0, 0).
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages.front().msg, WM_STATUS_UPDATE);
    EXPECT_EQ(messages.front().lParam, 0);
    EXPECT_EQ(messages[messages.size() - 2].msg, WM_CHECK_END);
    EXPECT_EQ(messages.back().msg, WM_VIEW_UPDATE);
    EXPECT_EQ(messages.back().wParam, 0u);
    EXPECT_EQ(messages.back().lParam, 0);
    // Six updates per successful probe, each naming an entry in use.
    size_t updates = 0;
    for (size_t i = 1; i + 2 < messages.size(); ++i) {
        EXPECT_EQ(messages[i].msg, WM_VIEW_UPDATE);
        EXPECT_LT(messages[i].lParam, lists[messages[i].wParam].m_nCount);
        ++updates;
    }
    EXPECT_EQ(updates, 9u * 2 * 6);

    // A second run adds to the same figures.
    settings.nRepeat = 1;
    run();
    EXPECT_EQ(lists[1].m_nTry[2], 3);
    EXPECT_EQ(lists[1].m_nSuccess[2], 3);
}

TEST_F(CheckRunTest, OneThreadProbesStrictlyOneAfterAnother)
{
    ScriptedServer proxy(delayedPayload);
    addEntries(2, 3, proxy.port());
    settings.nRepeat = 1;
    settings.nMaxThreads = 1;
    run();
    EXPECT_EQ(proxy.connections(), 3);
    EXPECT_EQ(proxy.maxConcurrent(), 1);
}

TEST_F(CheckRunTest, AThreadLimitBelowOneStillEnds)
{
    ScriptedServer proxy(delayedPayload);
    addEntries(0, 2, proxy.port());
    settings.nRepeat = 1;
    settings.nMaxThreads = 0;
    run();
    EXPECT_EQ(proxy.connections(), 2);
}

// A run goes by the settings as they were when it began: the user may change them while it
// runs, and the record it was given may go.
TEST_F(CheckRunTest, ARunGoesByTheSettingsAndOptionsItBeganWith)
{
    ScriptedServer proxy(delayedPayload);
    addEntries(0, 2, proxy.port());
    settings.nRepeat = 1;
    settings.nMaxThreads = 1;
    auto given = std::make_unique<SettingsRecord>(settings);
    auto asked = std::make_unique<RunOptions>(options);
    platform::MessageQueue queue;
    BeginCheckRun(lists, *given, *asked, &queue);
    given->nRepeat = 3;
    given->dSlowSec = 0.0; // the 150 ms answers would be SLOW by it
    given.reset();
    // A tunnel the plain HTTP proxy would refuse.
    asked->protocol = ProxyProtocol::Socks5;
    asked.reset();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    platform::Message m;
    while (m.msg != WM_CHECK_END && std::chrono::steady_clock::now() < deadline)
        queue.Take(m, 1000);
    ASSERT_EQ(m.msg, WM_CHECK_END) << "the run did not end in time";
    ASSERT_TRUE(WaitForCheckRunsToReturn(10000));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(lists[0].m_nTry[i], 1) << i;
        EXPECT_EQ(lists[0].m_nStatus[i], STATUS_OK) << lists[0].m_strLog[i];
    }
}

TEST_F(CheckRunTest, AGivenUpEntryIsProbedOnce)
{
    ScriptedServer proxy(delayedPayload);
    const int dead = ScriptedServer::unusedPort();
    lists[0].Insert("127.0.0.1", dead, 0);
    lists[0].Insert("127.0.0.1", proxy.port(), 1);
    settings.nRepeat = 3;
    settings.nGiveUpSec = -1; // any failed connect, however quick, gives up
    run();
    EXPECT_EQ(lists[0].m_nTry[0], 1);
    EXPECT_TRUE(lists[0].m_strLog[0].ends_with("Check end.\r\n\r\n"));
    EXPECT_TRUE(lists[0].Figures(0).bGivenUp);
    EXPECT_EQ(lists[0].m_nTry[1], 3);
    EXPECT_FALSE(lists[0].Figures(1).bGivenUp);
}

size_t occurrences(const std::string& text, const std::string& piece)
{
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos;
         at = text.find(piece, at + piece.size()))
        ++n;
    return n;
}

// Every copy that Figures hands out while workers write is one whole state of the entry:
// the status is "checking" or the verdict of the figures beside it, the successes are the
// log's OK lines, the finished probes are its blank lines, and the log only ever grows.
TEST_F(CheckRunTest, FiguresAreAWholeStateWhileARunWrites)
{
    ScriptedServer good(delayedPayload);
    std::string corrupt = TestPayload();
    corrupt[7] ^= 1;
    ScriptedServer bad([&](int, const std::string&) {
        return Exchange{.delayMs = 100, .answer = HttpAnswer(corrupt)};
    });
    addEntries(0, 3, good.port());
    addEntries(2, 2, bad.port());
    settings.nRepeat = 3;
    settings.nMaxThreads = 4;

    const std::pair<int, int> entries[] = {{0, 0}, {0, 1}, {0, 2}, {2, 0}, {2, 1}};
    std::atomic<bool> done{false};
    std::vector<std::string> faults;
    int checkingSeen = 0;
    std::thread reader([&] {
        std::string lastLog[std::size(entries)];
        CProxyList judge;
        judge.Clear();
        judge.Insert("judge.example", 80, 0);
        while (!done.load()) {
            for (size_t e = 0; e < std::size(entries); ++e) {
                const auto [list, index] = entries[e];
                const EntryFigures f = lists[list].Figures(index);
                const bool checking = f.nStatus == STATUS_CHECKING;
                checkingSeen += checking;
                judge.m_nTry[0] = f.nTry;
                judge.m_nSuccess[0] = f.nSuccess;
                judge.m_dTotalTime[0] = f.dTotalTime;
                judge.UpdateVerdict(0, settings);
                const std::string where = std::to_string(list) + "/" + std::to_string(index) + ": ";
                if (!checking && judge.m_nStatus[0] != f.nStatus)
                    faults.push_back(where + "status " + std::to_string(f.nStatus));
                if (occurrences(f.strLog, "OK! ( time: ") != static_cast<size_t>(f.nSuccess))
                    faults.push_back(where + "successes " + std::to_string(f.nSuccess));
                if (occurrences(f.strLog, "\r\n\r\n") != static_cast<size_t>(f.nTry - checking))
                    faults.push_back(where + "tries " + std::to_string(f.nTry));
                if (f.nSuccess == 0 && f.dTotalTime != 0.0)
                    faults.push_back(where + "time without a success");
                if (!f.strLog.starts_with(lastLog[e]))
                    faults.push_back(where + "log shrank");
                lastLog[e] = f.strLog;
            }
        }
    });
    run();
    done.store(true);
    reader.join();

    EXPECT_TRUE(faults.empty()) << faults.size() << " torn copies, first " << faults.front();
    EXPECT_GT(checkingSeen, 0) << "the reader never overlapped a probe";
    const EntryFigures ok = lists[0].Figures(1);
    EXPECT_EQ(ok.nStatus, STATUS_OK);
    EXPECT_EQ(ok.nTry, 3);
    EXPECT_EQ(ok.nSuccess, 3);
    EXPECT_EQ(ok.dTotalTime, lists[0].m_dTotalTime[1]);
    EXPECT_EQ(ok.strLog, lists[0].m_strLog[1]);
    EXPECT_FALSE(ok.bGivenUp);
    const EntryFigures ng = lists[2].Figures(0);
    EXPECT_EQ(ng.nStatus, STATUS_NG);
    EXPECT_EQ(ng.nTry, 3);
    EXPECT_EQ(ng.nSuccess, 0);
    EXPECT_TRUE(ng.strLog.ends_with("Wrong data.\r\n\r\n"));
}

TEST_F(CheckRunTest, AStoppedRunEndsEarlyAndTheNextStartsAfresh)
{
    // The first answer is held back until the stop has been asked for.
    std::atomic<bool> stopped{false};
    ScriptedServer proxy([&](int, const std::string& request) {
        for (int waited = 0; !request.empty() && !stopped.load() && waited < 10000; waited += 10)
            platform::Sleep(10);
        return Exchange{.answer = HttpAnswer(TestPayload())};
    });
    addEntries(0, 4, proxy.port());
    settings.nRepeat = 2;
    settings.nMaxThreads = 1;

    platform::MessageQueue queue;
    BeginCheckRun(lists, settings, options, &queue);
    platform::Message m;
    bool ended = false;
    for (int waited = 0; !ended && waited < 60; ++waited) {
        while (!ended && queue.Take(m, 1000)) {
            if (m.msg == WM_VIEW_UPDATE && !stopped.load()) {
                RequestCheckStop();
                stopped.store(true);
            }
            ended = m.msg == WM_CHECK_END;
        }
    }
    ASSERT_TRUE(ended) << "the stopped run did not end";
    ASSERT_TRUE(WaitForCheckRunsToReturn(10000));
    // The probe under way finished; no other was begun.
    EXPECT_EQ(lists[0].m_nTry[0], 1);
    EXPECT_EQ(lists[0].m_nSuccess[0], 1);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(lists[0].m_nTry[i], 0) << i;
    EXPECT_FALSE(CheckStopRequested());

    settings.nMaxThreads = 4;
    run();
    EXPECT_EQ(lists[0].m_nTry[0], 3);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(lists[0].m_nTry[i], 2) << i;
}

TEST_F(CheckRunTest, FourEmptyListsEndAtOnce)
{
    const auto messages = run();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].msg, WM_STATUS_UPDATE);
    EXPECT_EQ(messages[1].msg, WM_CHECK_END);
    EXPECT_EQ(messages[2].msg, WM_VIEW_UPDATE);
}

TEST_F(CheckRunTest, TestUrlForms)
{
    settings.nServerMode = 1;
    settings.strHostAddr = "A";
    settings.nPort = 62111;
    EXPECT_EQ(TestUrl(settings), "http://A:62111/Quorvantelix.zip");
    settings.nServerMode = 0;
    settings.strServerURL = "www.example.test/dir/";
    EXPECT_EQ(TestUrl(settings), "http://www.example.test/dir//Quorvantelix.zip");
}

// The checker's --protocol auto in a run of the window's kind: each entry's detection, then
// its own probes by the protocol found, written into the lists under the result lock.
TEST_F(CheckRunTest, AnEntryWithoutASchemeIsProbedByTheProtocolFoundForIt)
{
    ScriptedServer origin([](int, const std::string& request) {
        return request.empty() ? Exchange{} : Exchange{.answer = HttpAnswer(TestPayload())};
    });
    Socks4aProxy socks4a;
    ASSERT_TRUE(socks4a.ok());
    addEntries(0, 2, socks4a.port());
    addEntries(1, 1, ScriptedServer::unusedPort());
    settings.nRepeat = 2;
    settings.nMaxThreads = 3;
    settings.nServerMode = 1;
    settings.strHostAddr = "127.0.0.1";
    settings.nPort = origin.port();
    options.detectProtocol = true;
    run();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const EntryFigures f = lists[0].Figures(i);
        EXPECT_EQ(f.detection.found, ProxyScheme::Socks4a) << f.strLog;
        EXPECT_EQ(f.nTry, 2) << f.strLog;
        EXPECT_EQ(f.nSuccess, 2) << f.strLog;
        EXPECT_EQ(f.nStatus, STATUS_OK);
        EXPECT_EQ(DetectedForm(lists[0].m_form[i], f.detection).scheme, ProxyScheme::Socks4a);
    }
    const EntryFigures dead = lists[1].Figures(0);
    EXPECT_EQ(dead.detection.found, ProxyScheme::None);
    EXPECT_EQ(dead.nTry, 1) << dead.strLog;
    EXPECT_TRUE(dead.bGivenUp);
    EXPECT_EQ(dead.nStatus, STATUS_NG);
    // The line as read stays: a save writes it so unless told otherwise.
    EXPECT_EQ(lists[0].Line(0), "127.0.0.1:" + std::to_string(socks4a.port()));
}

} // namespace
