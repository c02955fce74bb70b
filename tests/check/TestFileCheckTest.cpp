#include "check/TestFileCheck.h"
#include "ProbeSupport.h"
#include "ScriptedServer.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// The start command's look at the test file as any window drives it: Begin, the posted
// message, then Finish on the window's thread, which gives what came back for the document
// to judge.
TEST(TestFileCheck, GivesWhatTheFetchFound)
{
    InstallTestPayload();
    ScriptedServer good(
        [](int, const std::string&) { return Exchange{.answer = HttpAnswer(TestPayload())}; });
    ScriptedServer wrong([](int, const std::string&) {
        return Exchange{.answer = HttpAnswer("x", "HTTP/1.0 403 Forbidden")};
    });
    const struct
    {
        const char* name;
        int port;
        bool ok;
    } rows[] = {
        {"the test file", good.port(), true},
        {"another answer", wrong.port(), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        platform::MessageQueue window;
        CTestFileCheck check;
        check.Begin("http://127.0.0.1:" + std::to_string(row.port) + "/Quorvantelix.zip", 5.0,
                    false, &window);
        EXPECT_TRUE(check.Busy());
        platform::Message m;
        ASSERT_TRUE(window.Take(m, 10000));
        EXPECT_EQ(m.msg, WM_TEST_FILE_CHECKED);
        const TestFileFetch& found = check.Finish();
        EXPECT_FALSE(check.Busy());
        EXPECT_EQ(&found, &check.Result());
        EXPECT_EQ(found.Ok(), row.ok);
        if (!row.ok) {
            EXPECT_EQ(found.outcome, TestFileFetch::Outcome::Answered);
            EXPECT_NE(TestFileQuestionText(found).find("「HTTP/1.0 403 Forbidden」"),
                      std::string::npos);
        }
    }
}

} // namespace
