#include "check/AnswerJudge.h"
#include "GlobalState.h"
#include "ProbeSupport.h"
#include "ScriptedServer.h"
#include "check/ProbeEntry.h"
#include "check/RunOptions.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

AnswerJudgement judge(const std::string& bytes, bool closed, const std::string& payload)
{
    // A copy of exactly the bytes given: reading past them is a fault the sanitizer sees.
    const std::vector<char> exact(bytes.begin(), bytes.end());
    return JudgeAnswer(exact.data(), exact.size(), closed,
                       reinterpret_cast<const unsigned char*>(payload.data()), payload.size());
}

TEST(AnswerJudge, VerdictsOfWholeAnswers)
{
    const std::string p = "PAYLOAD-BYTES-END";
    const struct
    {
        const char* name;
        std::string answer;
        AnswerVerdict verdict;
        BodyFault fault;
        std::string status;
    } rows[] = {
        {"exact", "HTTP/1.0 200 OK\r\n\r\n" + p, AnswerVerdict::Ok, BodyFault::None,
         "HTTP/1.0 200 OK"},
        {"bare LF header", "HTTP/1.0 200 OK\nX: y\n\n" + p, AnswerVerdict::Ok, BodyFault::None,
         "HTTP/1.0 200 OK"},
        {"error status, exact body", "HTTP/1.1 404 Not Found\r\n\r\n" + p, AnswerVerdict::Ok,
         BodyFault::None, "HTTP/1.1 404 Not Found"},
        {"one byte appended", "S\r\n\r\n" + p + "x", AnswerVerdict::WrongData, BodyFault::Longer,
         "S"},
        {"twice", "S\r\n\r\n" + p + p, AnswerVerdict::WrongData, BodyFault::Longer, "S"},
        {"longer, but not the payload first", "S\r\n\r\n" + std::string(p.size() + 9, '\0'),
         AnswerVerdict::WrongData, BodyFault::Differs, "S"},
        {"last byte missing", "S\r\n\r\n" + p.substr(0, p.size() - 1), AnswerVerdict::WrongData,
         BodyFault::Short, "S"},
        {"no body", "S\r\n\r\n", AnswerVerdict::WrongData, BodyFault::Short, "S"},
        {"last byte wrong", "S\r\n\r\n" + p.substr(0, p.size() - 1) + "?", AnswerVerdict::WrongData,
         BodyFault::Differs, "S"},
        {"no header end", "HTTP/1.0 200 OK\r\n" + p, AnswerVerdict::NoHeaderEnd, BodyFault::None,
         ""},
        {"empty", "", AnswerVerdict::NoHeaderEnd, BodyFault::None, ""},
        {"a NUL before the header end", std::string("S\0\r\n\r\n", 6) + p,
         AnswerVerdict::NoHeaderEnd, BodyFault::None, ""},
        // The first CR LF CR LF wins over an earlier LF LF.
        {"LF LF, then CR LF CR LF", "S\n\nJUNK\r\n\r\n" + p, AnswerVerdict::Ok, BodyFault::None,
         "S"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const AnswerJudgement j = judge(row.answer, true, p);
        EXPECT_EQ(j.verdict, row.verdict);
        EXPECT_EQ(j.fault, row.fault);
        EXPECT_EQ(j.statusLine, row.status);
    }
    EXPECT_EQ(judge("S\r\n\r\n" + p.substr(0, 5) + "?", true, p).differ, 5u);
    EXPECT_EQ(judge("S\r\n\r\n" + p.substr(0, 5) + "?" + p, false, p).differ, 5u);
    EXPECT_EQ(judge("S\r\n\r\n" + p + "abc", true, p).bodySize, p.size() + 3);
}

TEST(AnswerJudge, BytesPastThePayloadAreWrongAsSoonAsTheyArrive)
{
    const std::string p = "PAYLOAD";
    const struct
    {
        const char* name;
        std::string sofar;
        AnswerVerdict verdict;
    } rows[] = {
        {"the payload, the connection still open", "S\r\n\r\n" + p, AnswerVerdict::Pending},
        {"a byte more", "S\r\n\r\n" + p + "!", AnswerVerdict::WrongData},
        // A wrong byte inside the payload waits for the end, as the whole answer is judged.
        {"a wrong byte inside", "S\r\n\r\nPAY?", AnswerVerdict::Pending},
        {"no header end yet", "HTTP/1.0 200 OK\r\n", AnswerVerdict::Pending},
        // A CR LF CR LF that may still come would move the body's start.
        {"LF LF, more than the payload behind it", "S\n\n" + p + "!!", AnswerVerdict::Pending},
        // ... unless a NUL has ended the text in which the header end is searched.
        {"LF LF, a NUL behind it", std::string("S\n\n\0", 4) + p, AnswerVerdict::WrongData},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(judge(row.sofar, false, p).verdict, row.verdict);
    }
}

TEST(AnswerJudge, TheBufferEndAtTheCriticalHeaderLengths)
{
    // A header so long that the payload ends exactly at the last judged byte, at the
    // buffer's last byte (which stands for the end of the text), and one past the buffer.
    const std::string p = TestPayload();
    const struct
    {
        const char* name;
        std::size_t end; // where the payload would end
        AnswerVerdict verdict;
        BodyFault fault;
    } rows[] = {
        {"ends at 10,239", kAnswerBufferSize - 1, AnswerVerdict::Ok, BodyFault::None},
        {"ends at 10,240", kAnswerBufferSize, AnswerVerdict::WrongData, BodyFault::PastBuffer},
        {"ends at 10,241", kAnswerBufferSize + 1, AnswerVerdict::WrongData, BodyFault::PastBuffer},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t header = row.end - p.size();
        const std::string head = "S\r\nX: " + std::string(header - 3 - 3 - 4, 'a') + "\r\n\r\n";
        ASSERT_EQ(head.size(), header);
        // What a probe holds: never more than its buffer.
        const std::string held = (head + p).substr(0, kAnswerBufferSize);
        const AnswerJudgement j = judge(held, false, p);
        EXPECT_EQ(j.verdict, row.end >= kAnswerBufferSize ? row.verdict : AnswerVerdict::Pending);
        EXPECT_EQ(judge(held, true, p).verdict, row.verdict);
        EXPECT_EQ(judge(held, true, p).fault, row.fault);
    }
}

// The probe against proxies that deliver the payload with something after it.
class ProbeBodyTest : public ::testing::Test
{
protected:
    // Each test starts as the program does and leaves nothing set for the next.
    testsupport::ProcessStateGuard processState;
    // The settings the probes and runs of the test go by.
    SettingsRecord settings;
    void SetUp() override
    {
        InstallTestPayload();
        settings.dTimeout = 5.0;
        settings.dNgPercent = 50.0;
        settings.dSlowSec = 5.0;
        settings.nGiveUpSec = 50;
    }

    int probe(int port)
    {
        list.Clear();
        list.Insert("127.0.0.1", port, 0);
        return CheckProxy(list, settings, {}, "http://127.0.0.1:62111/Quorvantelix.zip", &queue, 0,
                          0);
    }

    CProxyList list;
    platform::MessageQueue queue;
};

TEST_F(ProbeBodyTest, AnythingAfterThePayloadIsWrongDataAtOnce)
{
    const std::string payload = TestPayload();
    const struct
    {
        const char* name;
        std::string answer;
    } rows[] = {
        {"40 bytes appended", HttpAnswer(payload) + std::string(40, '+')},
        {"the payload twice", HttpAnswer(payload + payload)},
        {"a long body beginning with the payload", HttpAnswer(payload + std::string(1 << 20, 'z'))},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The proxy keeps the connection open: only the bytes past the payload can end the
        // probe before its time-out.
        ScriptedServer proxy([&](int, const std::string&) {
            return Exchange{.answer = row.answer, .chunkSize = 4096, .keepOpen = true};
        });
        const auto start = std::chrono::steady_clock::now();
        auto result = std::async(std::launch::async, [&] { return probe(proxy.port()); });
        ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(result.get(), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_TRUE(list.m_strLog[0].ends_with("Response [HTTP/1.0 200 OK]\r\nWrong data.\r\n\r\n"))
            << list.m_strLog[0];
        EXPECT_EQ(list.m_nSuccess[0], 0);
        CountViewUpdates(queue);
    }
}

TEST_F(ProbeBodyTest, AStallAfterATrickleEndsAtTheTimeOut)
{
    // Bytes at 0, 0.3 and 0.6 s, then nothing: a wait for the whole time-out after the last
    // byte would end the probe at 1.6 s; each wait is for what is left of it.
    settings.dTimeout = 1.0;
    std::future<int> result;
    ScriptedServer proxy([](int, const std::string&) {
        return Exchange{.answer = "HTT", .chunkSize = 1, .chunkDelayMs = 300, .keepOpen = true};
    });
    const auto start = std::chrono::steady_clock::now();
    result = std::async(std::launch::async, [&] { return probe(proxy.port()); });
    ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.get(), 0);
    EXPECT_TRUE(list.m_strLog[0].ends_with("Waiting for response.\r\nTime out.\r\n\r\n"))
        << list.m_strLog[0];
    EXPECT_GE(took, std::chrono::milliseconds(1000));
    EXPECT_LT(took, std::chrono::milliseconds(1400));
}

TEST_F(ProbeBodyTest, AHeaderOfTheCriticalLength)
{
    const std::string payload = TestPayload();
    const struct
    {
        const char* name;
        std::size_t end; // where the payload ends in the answer
        int result;
    } rows[] = {
        {"payload ends at 10,239", kAnswerBufferSize - 1, 1},
        {"payload ends at the buffer's last byte", kAnswerBufferSize, 0},
        {"payload ends one past the buffer", kAnswerBufferSize + 1, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string head =
            "HTTP/1.0 200 OK\r\nX: " + std::string(row.end - payload.size() - 17 - 3 - 4, 'a') +
            "\r\n\r\n";
        ASSERT_EQ(head.size() + payload.size(), row.end);
        ScriptedServer proxy(
            [&](int, const std::string&) { return Exchange{.answer = head + payload}; });
        EXPECT_EQ(probe(proxy.port()), row.result) << list.m_strLog[0];
        EXPECT_TRUE(
            list.m_strLog[0].ends_with(row.result ? " sec )\r\n\r\n" : "Wrong data.\r\n\r\n"))
            << list.m_strLog[0];
        CountViewUpdates(queue);
    }
}

} // namespace
