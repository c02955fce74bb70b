// Settings file tests that need POSIX: a file-size limit.
#include "FileSizeLimit.h"
#include "SettingsFileFixture.h"
#include "settings/SettingsFile.h"

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

TEST_F(SettingsFileTest, FailedWritesKeepTheOldFile)
{
    ApplyDefaultSettings();
    WriteFileBytes(path, "old settings");
    // A directory that does not exist: nothing can be created, nothing is shown.
    EXPECT_FALSE(SaveSettingsFile(dir.file("no/such/dir/Quorvantelix.ini"), lists));
    EXPECT_TRUE(boxes.boxes.empty());
    {
        testsupport::FileSizeLimit limit(16);
        EXPECT_FALSE(SaveSettingsFile(path, lists));
    }
    EXPECT_EQ(ReadFileBytes(path), "old settings");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, path + "の書きこみに失敗しました。");
}

} // namespace
