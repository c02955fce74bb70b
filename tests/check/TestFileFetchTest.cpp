#include "check/TestFileFetch.h"
#include "GlobalState.h"
#include "ProbeSupport.h"
#include "ScriptedServer.h"
#include "check/NetExchange.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using namespace testsupport;

namespace {

// Waits (at most 10 s) until `done` holds.
template <class F> bool waitFor(F done)
{
    for (int i = 0; i < 1000 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

class TestFileFetchTest : public ::testing::Test
{
protected:
    // Each test starts as the program does and leaves nothing set for the next.
    testsupport::ProcessStateGuard processState;
    void SetUp() override { InstallTestPayload(); }

    std::string url(int port)
    {
        return "http://127.0.0.1:" + std::to_string(port) + "/Quorvantelix.zip";
    }

    TestFileFetch fetch(const Exchange& answer, double timeout = 5.0)
    {
        ScriptedServer origin([&](int, const std::string&) { return answer; });
        TestFileFetch f = FetchTestFile(url(origin.port()), timeout, false, stop);
        requests = origin.requests();
        return f;
    }

    ExchangeStop stop;
    std::vector<std::string> requests;
};

TEST_F(TestFileFetchTest, WhatCameBackIsNamed)
{
    const std::string p = TestPayload();
    std::string lastWrong = p;
    lastWrong.back() ^= 1;
    const std::string size = std::to_string(p.size());
    const std::string longHeader = "HTTP/1.0 200 OK\r\nX: " + std::string(6000, 'a') + "\r\n\r\n";
    const struct
    {
        const char* name;
        Exchange answer;
        TestFileFetch::Outcome outcome;
        std::string english;
        std::string japanese; // a part of the box's text
    } rows[] = {
        {"the test file", {.answer = HttpAnswer(p)}, TestFileFetch::Outcome::Fetched, "", ""},
        {"its last byte missing",
         {.answer = HttpAnswer(p.substr(0, p.size() - 1))},
         TestFileFetch::Outcome::Answered,
         "the server answered \"HTTP/1.0 200 OK\" with only the first " +
             std::to_string(p.size() - 1) + " of the test file's " + size + " bytes",
         "本体はテストファイル（" + size + " バイト）の先頭 " + std::to_string(p.size() - 1) +
             " バイトしかありません"},
        {"its last byte wrong",
         {.answer = HttpAnswer(lastWrong)},
         TestFileFetch::Outcome::Answered,
         "with " + size + " bytes that are not the test file (" + size +
             " bytes; they differ from offset " + std::to_string(p.size() - 1) + ")",
         "（" + size + " バイト目から異なります）"},
        {"40 bytes after it",
         {.answer = HttpAnswer(p + std::string(40, '+')), .keepOpen = true},
         TestFileFetch::Outcome::Answered,
         "the server answered \"HTTP/1.0 200 OK\" with the test file and 40 bytes more after it",
         "余分なデータが 40 バイト"},
        {"zeros, longer than the test file",
         {.answer = HttpAnswer(std::string(p.size() + 40, '\0'))},
         TestFileFetch::Outcome::Answered,
         "with " + std::to_string(p.size() + 40) + " bytes that are not the test file (" + size +
             " bytes; they differ from offset 0)",
         "（1 バイト目から異なります）"},
        {"pushed past the buffer by a long header",
         {.answer = longHeader + p},
         TestFileFetch::Outcome::Answered,
         "with a header of " + std::to_string(longHeader.size()) +
             " bytes, which push the test file past the 10240 bytes a probe reads",
         "ヘッダーが " + std::to_string(longHeader.size()) + " バイトと長すぎる"},
        {"not found",
         {.answer = HttpAnswer("no such file", "HTTP/1.1 404 Not Found")},
         TestFileFetch::Outcome::Answered,
         "the server answered \"HTTP/1.1 404 Not Found\" with 12 bytes that are not the test file",
         "サーバーの応答は「HTTP/1.1 404 Not Found」で"},
        {"no header end",
         {.answer = "HTTP/1.0 200 OK\r\n"},
         TestFileFetch::Outcome::Answered,
         "an answer of 17 bytes without the blank line that ends its header",
         "ヘッダーの終わりがありません"},
        {"closed at once",
         {.refuse = true, .answer = ""},
         TestFileFetch::Outcome::Answered,
         "the server closed the connection without an answer",
         "何も返さずに接続を切りました"},
        {"silent",
         {.answer = "", .keepOpen = true},
         TestFileFetch::Outcome::NoAnswer,
         "no complete answer within 0.5 s",
         "0.5 秒以内に応答が最後まで届きませんでした"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const TestFileFetch f = fetch(row.answer, 0.5);
        EXPECT_EQ(f.outcome, row.outcome);
        EXPECT_EQ(f.Ok(), row.english.empty());
        const std::string english = DescribeFetchProblem(f);
        EXPECT_NE(english.find(row.english), std::string::npos) << english;
        EXPECT_EQ(english.empty(), row.english.empty());
        const std::string question = TestFileQuestionText(f);
        EXPECT_NE(question.find(row.japanese), std::string::npos) << question;
    }
}

TEST_F(TestFileFetchTest, TheRequestIsTheOneAProxySendsOn)
{
    ScriptedServer origin(
        [](int, const std::string&) { return Exchange{.answer = HttpAnswer(TestPayload())}; });
    const std::string u = url(origin.port());
    ASSERT_TRUE(FetchTestFile(u, 5.0, false, stop).Ok());
    ASSERT_EQ(origin.requests().size(), 1u);
    EXPECT_EQ(origin.requests()[0],
              "GET /Quorvantelix.zip HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(origin.port()) +
                  "\r\nPragma: no-cache\r\n\r\n");
}

TEST_F(TestFileFetchTest, NoServerThere)
{
    SocketSeam seam;
    seam.resolve = [](const std::string&, std::uint32_t&) { return false; };
    const struct
    {
        const char* name;
        std::string url;
        TestFileFetch::Outcome outcome;
        const char* english;
        const char* japanese;
    } rows[] = {
        {"nothing listens", url(ScriptedServer::unusedPort()), TestFileFetch::Outcome::Refused,
         "connection refused", "接続を拒否されました"},
        {"a name that does not resolve", "http://no-such-host.test/Quorvantelix.zip",
         TestFileFetch::Outcome::HostNotFound, "host not found",
         "サーバー「no-such-host.test」が見つかりません"},
        // The first start's outside server has no address yet.
        {"no server address", "http:///Quorvantelix.zip", TestFileFetch::Outcome::BadAddress,
         "that is no address a proxy could fetch", "アドレスが正しくありません"},
        {"a time-out already over", url(ScriptedServer::unusedPort()),
         TestFileFetch::Outcome::NoConnection, "no connection within -1 s", "-1 秒以内"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const TestFileFetch f = FetchTestFile(
            row.url, row.outcome == TestFileFetch::Outcome::NoConnection ? -1 : 5, false, stop);
        EXPECT_EQ(f.outcome, row.outcome);
        EXPECT_EQ(DescribeFetchProblem(f), row.english);
        const std::string question = TestFileQuestionText(f);
        EXPECT_NE(question.find(row.japanese), std::string::npos) << question;
        EXPECT_TRUE(
            question.starts_with("テストファイルを取得できませんでした。\n" + row.url + "\n"))
            << question;
        EXPECT_TRUE(question.ends_with("それでもチェックを開始しますか？")) << question;
    }
}

TEST_F(TestFileFetchTest, AStopEndsAFetchAtOnce)
{
    std::future<TestFileFetch> result;
    ScriptedServer silent(
        [](int, const std::string&) { return Exchange{.answer = "", .keepOpen = true}; });
    const auto start = std::chrono::steady_clock::now();
    result = std::async(std::launch::async,
                        [&] { return FetchTestFile(url(silent.port()), 60.0, false, stop); });
    ASSERT_TRUE(waitFor([&] { return silent.connections() >= 1; }));
    stop.Stop();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(result.get().outcome, TestFileFetch::Outcome::Interrupted);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // Stopped is stopped until reset: the next one ends before it connects.
    EXPECT_EQ(FetchTestFile(url(silent.port()), 60.0, false, stop).outcome,
              TestFileFetch::Outcome::Interrupted);
    stop.Reset();
}

} // namespace
