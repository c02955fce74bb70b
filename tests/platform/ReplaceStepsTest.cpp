// The order of a safe replacement's steps, watched through the seam under them.
#include "TempDir.h"
#include "platform/Files.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

using platform::ReplaceStep;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

const char* nameOf(ReplaceStep step)
{
    switch (step) {
    case ReplaceStep::Write:
        return "write";
    case ReplaceStep::Flush:
        return "flush";
    case ReplaceStep::Close:
        return "close";
    case ReplaceStep::Rename:
        return "rename";
    }
    return "?";
}

// Records every step and what the target held at that moment, and fails the one named.
struct StepRecorder
{
    explicit StepRecorder(std::string target, const char* failing = nullptr)
        : m_target(std::move(target)), m_failing(failing),
          m_replacement(platform::ReplaceSteps().Replace(
              [this](ReplaceStep step, const std::function<bool()>& call) {
                  steps.push_back(std::string(nameOf(step)) + ":" + ReadFileBytes(m_target));
                  if (!m_failing || std::string(m_failing) != nameOf(step))
                      return call();
                  // A close that reports an error has closed all the same, or nothing could
                  // remove the file; a rename that failed has not renamed.
                  if (step == ReplaceStep::Close)
                      call();
                  return false;
              }))
    {
    }

    std::vector<std::string> steps;

private:
    std::string m_target;
    const char* m_failing;
    platform::ReplaceStepSeam::Replacement m_replacement;
};

std::vector<std::string> namesIn(const std::string& dir)
{
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    return out;
}

TEST(ReplaceFileContents, FlushesTheNewContentBeforeItTakesTheTargetsPlace)
{
    TempDir dir;
    const std::string path = dir.file("list.txt");
    WriteFileBytes(path, "old");
    bool hookRan = false;
    std::vector<std::string> steps;
    {
        StepRecorder recorder(path);
        const auto hook = [&] {
            // The new content is on disk by now, and the target still the old one.
            steps = recorder.steps;
            hookRan = true;
            return true;
        };
        ASSERT_EQ(platform::ReplaceFileContents(path, "new", hook), platform::ReplaceResult::Ok);
        steps.push_back("then " + recorder.steps.back());
    }
    EXPECT_TRUE(hookRan);
    EXPECT_EQ(steps,
              (std::vector<std::string>{"write:old", "flush:old", "close:old", "then rename:old"}));
    EXPECT_EQ(ReadFileBytes(path), "new");
}

TEST(ReplaceFileContents, AFailedStepOrAHookThatSaysNoLeavesTheTargetAsItWas)
{
    const struct
    {
        const char* failing;
        bool hookRefuses;
        platform::ReplaceResult result;
    } rows[] = {
        {"write", false, platform::ReplaceResult::WriteFailed},
        {"flush", false, platform::ReplaceResult::WriteFailed},
        {"close", false, platform::ReplaceResult::WriteFailed},
        {"rename", false, platform::ReplaceResult::CannotCreate},
        {nullptr, true, platform::ReplaceResult::CannotCreate},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.failing ? row.failing : "hook");
        TempDir dir;
        const std::string path = dir.file("list.txt");
        WriteFileBytes(path, "old");
        StepRecorder recorder(path, row.failing);
        bool hookRan = false;
        const auto hook = [&] {
            hookRan = true;
            return !row.hookRefuses;
        };
        EXPECT_EQ(platform::ReplaceFileContents(path, "new", hook), row.result);
        EXPECT_EQ(ReadFileBytes(path), "old");
        // The hook runs only once the new content is safely written.
        EXPECT_EQ(hookRan, row.hookRefuses || std::string(row.failing) == "rename");
        // No temporary file stays behind.
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"list.txt"});
    }
}

} // namespace
