#include "ScriptedServer.h"
#include "UiFixture.h"
#include "check/Payload.h"

#include <QTimer>
#include <future>

using namespace testsupport;

namespace {

// The start command fetches the test file first and, when it does not come, asks.
class TestFileCheckTest : public UiFixture
{
protected:
    // One list with a fake proxy that answers with the test file, and the outside server
    // at `serverUrl`.
    void openWith(const std::string& serverUrl)
    {
        bindLists({{"a.txt", "127.0.0.1:" + std::to_string(proxy.port()) + "\r\n"}});
        openWindow();
        settings().nServerMode = 0;
        settings().strServerURL = serverUrl;
        settings().nRepeat = 1;
        settings().dTimeout = 1.0;
    }

    // Gives the start command and waits until the window is idle again.
    void start()
    {
        frame->Action(ID_CHECK_START)->trigger();
        QCoreApplication::processEvents();
        ASSERT_TRUE(SpinUntil([&] { return doc->IsIdle(); }, 30));
        QCoreApplication::processEvents();
    }

    std::string payload()
    {
        return std::string(reinterpret_cast<const char*>(g_pTestData), g_nTestSize);
    }

    ScriptedServer proxy{
        [this](int, const std::string&) { return Exchange{.answer = HttpAnswer(payload())}; }};
};

TEST_F(TestFileCheckTest, WhenTheTestFileDoesNotComeTheUserIsAsked)
{
    const std::string p = [] {
        LoadTestPayload();
        return std::string(reinterpret_cast<const char*>(g_pTestData), g_nTestSize);
    }();
    const struct
    {
        const char* name;
        Exchange origin; // refuse with no answer: nothing listens
        bool listening;
        std::string says; // a part of the box's text
    } rows[] = {
        {"nothing listens", {}, false, "サーバーに接続を拒否されました。"},
        {"a status line",
         {.answer = HttpAnswer("no", "HTTP/1.1 404 Not Found")},
         true,
         "サーバーの応答は「HTTP/1.1 404 Not Found」で"},
        {"a short body",
         {.answer = HttpAnswer(p.substr(0, 100))},
         true,
         "先頭 100 バイトしかありません"},
        {"a silent server",
         {.answer = "", .keepOpen = true},
         true,
         "1 秒以内に応答が最後まで届きませんでした"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedServer origin([&](int, const std::string&) { return row.origin; });
        const int port = row.listening ? origin.port() : ScriptedServer::unusedPort();
        openWith("127.0.0.1:" + std::to_string(port));
        boxes.boxes.clear();
        boxes.SetNextAnswers({platform::MbResult::No});
        start();
        ASSERT_EQ(boxes.boxes.size(), 1u);
        const auto& box = boxes.boxes[0];
        EXPECT_EQ(box.buttons, platform::MbButtons::YesNoDefaultNo);
        EXPECT_NE(box.text.find("http://127.0.0.1:" + std::to_string(port) + "/Quorvantelix.zip"),
                  std::string::npos)
            << box.text;
        EXPECT_NE(box.text.find(row.says), std::string::npos) << box.text;
        EXPECT_NE(box.text.find("すべてのプロキシがNGになります"), std::string::npos) << box.text;
        // No: nothing starts, nothing is probed, the commands are back.
        EXPECT_EQ(proxy.connections(), 0);
        EXPECT_EQ(lists()[0].m_nStatus[0], STATUS_UNCHECKED);
        EXPECT_TRUE(frame->Action(ID_CHECK_START)->isEnabled());
        EXPECT_TRUE(frame->Action(ID_SETTING)->isEnabled());
        frame.reset();
        doc.reset();
    }
}

TEST_F(TestFileCheckTest, YesChecksAllTheSame)
{
    // The first start's outside server has no address yet.
    openWith("");
    boxes.SetNextAnswers({platform::MbResult::Yes});
    start();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].text.find("アドレスが正しくありません"), std::string::npos)
        << boxes.boxes[0].text;
    EXPECT_EQ(proxy.connections(), 1);
    EXPECT_EQ(lists()[0].m_nTry[0], 1);
    EXPECT_EQ(frame->MessageText(), "チェック完了");
}

TEST_F(TestFileCheckTest, TheTestFileThatComesStartsTheRunWithoutAQuestion)
{
    ScriptedServer origin(
        [&](int, const std::string&) { return Exchange{.answer = HttpAnswer(payload())}; });
    openWith("127.0.0.1:" + std::to_string(origin.port()));
    start();
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(lists()[0].m_nStatus[0], STATUS_OK) << lists()[0].m_strLog[0];
    // Fetched once, by the window: the fake proxy answers the probe itself.
    EXPECT_EQ(origin.connections(), 1);
}

TEST_F(TestFileCheckTest, TheWindowGoesOnWhileTheTestFileIsFetched)
{
    // A server that answers only when the test lets it: meanwhile the event loop turns, the
    // commands are disabled and the status bar says what is going on. The time-out is far
    // off, so that only the test decides when the answer comes.
    std::promise<void> letGo;
    const std::shared_future<void> answer = letGo.get_future().share();
    ScriptedServer origin([&](int, const std::string& request) {
        if (!request.empty())
            answer.wait_for(std::chrono::seconds(30));
        return Exchange{.answer = HttpAnswer(payload())};
    });
    openWith("127.0.0.1:" + std::to_string(origin.port()));
    settings().dTimeout = 60.0;
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    frame->Action(ID_CHECK_START)->trigger();
    EXPECT_FALSE(doc->IsIdle());
    EXPECT_EQ(frame->MessageText(), QString::fromUtf8(kTextCheckingTestFile));
    ASSERT_TRUE(SpinUntil([&] { return origin.connections() >= 1; }, 10));
    ASSERT_TRUE(SpinUntil([&] { return ticks >= 10; }, 10));
    EXPECT_EQ(proxy.connections(), 0);
    frame->UpdateCommandUI();
    for (int id : {ID_CHECK_START, ID_SETTING, ID_DELETE_NG, ID_PASTE_URL})
        EXPECT_FALSE(frame->Action(id)->isEnabled()) << id;
    letGo.set_value();
    ASSERT_TRUE(SpinUntil([&] { return doc->IsIdle(); }, 30));
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(proxy.connections(), 1);
}

TEST_F(TestFileCheckTest, ClosingTheWindowDuringTheFetchEndsIt)
{
    ScriptedServer origin(
        [](int, const std::string&) { return Exchange{.answer = "", .keepOpen = true}; });
    openWith("127.0.0.1:" + std::to_string(origin.port()));
    settings().dTimeout = 100.0;
    frame->Action(ID_CHECK_START)->trigger();
    ASSERT_TRUE(SpinUntil([&] { return origin.connections() >= 1; }, 10));
    const auto before = std::chrono::steady_clock::now();
    doc->EndCheck();
    frame.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    EXPECT_TRUE(boxes.boxes.empty());
}

} // namespace
