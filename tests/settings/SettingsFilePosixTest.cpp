// Settings file tests that need POSIX: a file-size limit.
#include "FileSizeLimit.h"
#include "SettingsFileFixture.h"
#include "platform/FileFailure.h"
#include "settings/SettingsFile.h"

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

TEST_F(SettingsFileTest, FailedWritesKeepTheOldFileAndSayWhy)
{
    ApplyDefaultSettings(settings);
    WriteFileBytes(path, "old settings");
    // A directory that does not exist: nothing can be created.
    const std::string nowhere = dir.file("no/such/dir/Quorvantelix.ini");
    platform::FileFailure failure;
    EXPECT_FALSE(SaveSettingsFile(nowhere, settings, lists, &failure));
    EXPECT_EQ(failure.path, nowhere);
    EXPECT_EQ(failure.action, platform::FileFailure::Action::Create);
    {
        testsupport::FileSizeLimit limit(16);
        EXPECT_FALSE(SaveSettingsFile(path, settings, lists, &failure));
    }
    EXPECT_EQ(ReadFileBytes(path), "old settings");
    EXPECT_EQ(failure.path, path);
    EXPECT_EQ(failure.action, platform::FileFailure::Action::Write);
}

} // namespace
