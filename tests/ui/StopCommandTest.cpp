// The stop command in the window: from its toolbar button to the document, and what the
// window shows once the run has ended.
#include "ForwardingProxy.h"
#include "ScriptedServer.h"
#include "UiFixture.h"

#include <QToolBar>
#include <QToolButton>

using namespace testsupport;

namespace {

class StopCommandTest : public UiFixture
{
};

// One proxy that answers and two that do not are probed side by side, so a single stop shows both
// outcomes: a finished verdict is kept, and an unfinished probe goes back to unchecked.
TEST_F(StopCommandTest, TheStopButtonEndsARunOfSilentProxies)
{
    // The same port goes to the good proxy and, through bindLists, to the document's own server,
    // so the run needs no outside server.
    const int serverPort = ScriptedServer::unusedPort();
    ForwardingProxy good(serverPort, [](const std::string& r) { return r; });
    // Proxies that read the request and never answer.
    auto silence = [](int, const std::string&) { return Exchange{.answer = "", .keepOpen = true}; };
    ScriptedServer silentA(silence), silentB(silence);
    std::string lines;
    for (int port : {good.port(), silentA.port(), silentB.port()})
        lines += "127.0.0.1:" + std::to_string(port) + "\r\n";
    bindLists({{"a.txt", lines}}, serverPort);
    openWindow();
    settings().nRepeat = 1;
    // One thread for each entry. A single thread would be held by the first silent proxy for 100
    // seconds, past the 60 the test waits, and the second would not be reached in time.
    settings().nMaxThreads = 3;
    // Far longer than the test waits: only the stop can end these probes.
    settings().dTimeout = 100;
    auto* stop =
        qobject_cast<QToolButton*>(frame->ToolBar().widgetForAction(frame->Action(ID_CHECK_STOP)));
    ASSERT_NE(stop, nullptr);
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_FALSE(frame->Action(ID_CHECK_STOP)->icon().isNull());

    frame->Action(ID_CHECK_START)->trigger();
    // While the run is on, the test looks at entries through Figures; it reads the lists' fields
    // directly only once the document is idle.
    const auto waiting = [&](int i) {
        return lists()[0].Figures(i).strLog.ends_with("Waiting for response.\r\n");
    };
    ASSERT_TRUE(SpinUntil(
        [&] { return lists()[0].Figures(0).nStatus == STATUS_OK && waiting(1) && waiting(2); }, 60))
        << lists()[0].Figures(0).strLog;
    QCoreApplication::processEvents();
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_FALSE(frame->Action(ID_CHECK_START)->isEnabled());
    EXPECT_TRUE(item(0, 1)->text(0).startsWith("[検査中] "));

    QTest::mouseClick(stop, Qt::LeftButton);
    ASSERT_TRUE(SpinUntil([&] { return doc->IsIdle(); }, 30)) << "the stop did not end the run";
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->MessageText(), "チェックを中止しました");
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_TRUE(frame->Action(ID_CHECK_START)->isEnabled());
    EXPECT_TRUE(frame->Action(ID_DELETE_NG)->isEnabled());
    EXPECT_EQ(lists()[0].m_nStatus[0], STATUS_OK);
    EXPECT_TRUE(item(0, 0)->text(0).contains("秒] ")) << item(0, 0)->text(0).toStdString();
    // A stopped probe must not count as a failure, or deleting the NG entries would remove proxies
    // that were not judged.
    for (int i : {1, 2}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lists()[0].m_nStatus[i], STATUS_UNCHECKED) << lists()[0].m_strLog[i];
        EXPECT_TRUE(item(0, i)->text(0).startsWith("[未検査] "))
            << item(0, i)->text(0).toStdString();
    }
}

} // namespace
