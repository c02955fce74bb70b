// The stop command at the document: what it may do when, what it leaves in the entries, and
// that nothing of it holds over into the next run.
#include "ChainFixture.h"
#include "RawClient.h"
#include "check/NetExchange.h"

using namespace testsupport;

namespace {

class StopTest : public ChainTest
{
protected:
    // Takes the run's messages as a window would; true once its end message has come.
    bool ended()
    {
        platform::Message m;
        while (queue.TryTake(m))
            m_ended = m_ended || m.msg == WM_CHECK_END;
        return m_ended;
    }

    // A proxy that fetches the test file from the built-in server, once its port is known.
    ScriptedServer::Script relayToServer()
    {
        return [this](int, const std::string& request) {
            if (request.empty())
                return Exchange{};
            return Exchange{
                .answer =
                    RawExchange(serverPort, {"GET /Quorvantelix.zip HTTP/1.0\r\n\r\n"}).received};
        };
    }

    bool waiting(int entry)
    {
        return lists()[0].Figures(entry).strLog.ends_with("Waiting for response.\r\n");
    }

    platform::MessageQueue queue;

private:
    bool m_ended = false;
};

// A proxy that reads the request and never answers.
Exchange silence(int, const std::string&) { return Exchange{.answer = "", .keepOpen = true}; }

TEST_F(StopTest, TheStopCutsTheProbesUnderWayAndLeavesTheJudgedAsTheyAre)
{
    ScriptedServer relay(relayToServer());
    ScriptedServer judgedBefore(silence), silentB(silence), silentC(silence), notStarted(silence);
    startInServerMode({relay.port(), ScriptedServer::unusedPort(), judgedBefore.port(),
                       silentB.port(), silentC.port(), notStarted.port()});
    settings().nRepeat = 1;
    settings().nMaxThreads = 3;
    // Far longer than the test waits for the end: only the stop can end these probes.
    settings().dTimeout = 100;
    CProxyList& list = lists()[0];
    list.m_nTry[2] = 1;
    list.m_nSuccess[2] = 1;
    list.m_dTotalTime[2] = 0.25;
    list.UpdateVerdict(2, settings());

    EXPECT_FALSE(doc->IsCommandEnabled(ID_CHECK_STOP));
    doc->BeginCheck(&queue);
    EXPECT_TRUE(doc->IsCommandEnabled(ID_CHECK_STOP));
    // Three slots: the working proxy and the refused port are judged, and their slots take
    // the next two; the last entry is never reached.
    ASSERT_TRUE(SpinUntil(
        [&] {
            return list.Figures(0).nStatus == STATUS_OK && list.Figures(1).nStatus == STATUS_NG &&
                   waiting(2) && waiting(3) && waiting(4);
        },
        60))
        << list.Figures(0).strLog << list.Figures(1).strLog;
    EXPECT_FALSE(ended());

    EXPECT_TRUE(doc->OnCommand(ID_CHECK_STOP));
    // Once asked, the stop is off until the run has ended; the other commands stay off.
    EXPECT_FALSE(doc->IsCommandEnabled(ID_CHECK_STOP));
    EXPECT_FALSE(doc->IsCommandEnabled(ID_CHECK_START));
    EXPECT_FALSE(doc->IsIdle());
    ASSERT_TRUE(SpinUntil([&] { return ended(); }, 30)) << "the stop did not end the run";
    EXPECT_STREQ(doc->EndCheck(), kCheckStopped);
    EXPECT_TRUE(doc->IsIdle());
    EXPECT_TRUE(doc->IsCommandEnabled(ID_CHECK_START));
    EXPECT_FALSE(doc->IsCommandEnabled(ID_CHECK_STOP));

    const struct
    {
        const char* name;
        int entry, status, tries, successes;
        const char* logEnd;
    } rows[] = {
        {"judged in this run, OK", 0, STATUS_OK, 1, 1, " sec )\r\n\r\n"},
        {"judged in this run, NG", 1, STATUS_NG, 1, 0, "\r\n\r\n"},
        {"judged before, cut", 2, STATUS_OK, 1, 1, "Interrupted.\r\n\r\n"},
        {"cut", 3, STATUS_UNCHECKED, 0, 0, "Interrupted.\r\n\r\n"},
        {"cut", 4, STATUS_UNCHECKED, 0, 0, "Interrupted.\r\n\r\n"},
        {"never reached", 5, STATUS_UNCHECKED, 0, 0, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name + std::string(" ") + std::to_string(row.entry));
        const EntryFigures f = list.Figures(row.entry);
        EXPECT_EQ(f.nStatus, row.status);
        EXPECT_EQ(f.nTry, row.tries);
        EXPECT_EQ(f.nSuccess, row.successes);
        EXPECT_TRUE(f.strLog.ends_with(row.logEnd)) << f.strLog;
    }
    EXPECT_EQ(notStarted.connections(), 0);
    ASSERT_TRUE(WaitForCheckRunsToReturn(30000));
}

TEST_F(StopTest, AStopThatComesAsTheRunEndsDoesNotHoldOver)
{
    ScriptedServer relay(relayToServer());
    startInServerMode({relay.port()});
    settings().nRepeat = 1;
    settings().dTimeout = 10;

    // The run has ended by itself, and the stop is given while its end message is on the
    // way: it is still on, as the window has not yet heard of the end.
    doc->BeginCheck(&queue);
    ASSERT_TRUE(SpinUntil([&] { return ended(); }, 60));
    ASSERT_TRUE(WaitForCheckRunsToReturn(30000));
    ASSERT_TRUE(doc->IsCommandEnabled(ID_CHECK_STOP));
    doc->OnCommand(ID_CHECK_STOP);
    doc->EndCheck();
    EXPECT_FALSE(CheckStopRequested());
    EXPECT_FALSE(ProbeStop().Stopped());

    // The next run probes as any other.
    runCheck();
    const EntryFigures f = lists()[0].Figures(0);
    EXPECT_EQ(f.nTry, 2);
    EXPECT_EQ(f.nSuccess, 2) << f.strLog;
    EXPECT_EQ(f.nStatus, STATUS_OK);
}

} // namespace
