#include "check/TestFileCheck.h"
#include "ProbeSupport.h"
#include "ScriptedServer.h"
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// The start command's look at the test file as any window drives it: Begin, the posted
// message, then OnChecked on the window's thread.
TEST(TestFileCheck, AsksOnlyWhenTheTestFileDoesNotCome)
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
        std::vector<platform::MbResult> answers;
        bool starts;
        size_t boxes;
    } rows[] = {
        {"the test file", good.port(), {}, true, 0},
        {"another answer, No", wrong.port(), {platform::MbResult::No}, false, 1},
        {"another answer, Yes", wrong.port(), {platform::MbResult::Yes}, true, 1},
        // A box closed without a choice is no Yes.
        {"another answer, closed", wrong.port(), {platform::MbResult::Cancel}, false, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        platform::RecordingMessageBoxHandler boxes;
        boxes.SetNextAnswers(row.answers);
        platform::MessageQueue window;
        CTestFileCheck check;
        check.Begin("http://127.0.0.1:" + std::to_string(row.port) + "/Quorvantelix.zip", 5.0,
                    &window);
        EXPECT_TRUE(check.Busy());
        platform::Message m;
        ASSERT_TRUE(window.Take(m, 10000));
        EXPECT_EQ(m.msg, WM_TEST_FILE_CHECKED);
        EXPECT_EQ(check.OnChecked(), row.starts);
        EXPECT_FALSE(check.Busy());
        ASSERT_EQ(boxes.boxes.size(), row.boxes);
        if (row.boxes) {
            EXPECT_EQ(boxes.boxes[0].buttons, platform::MbButtons::YesNoDefaultNo);
            EXPECT_NE(boxes.boxes[0].text.find("「HTTP/1.0 403 Forbidden」"), std::string::npos)
                << boxes.boxes[0].text;
        }
    }
}

} // namespace
