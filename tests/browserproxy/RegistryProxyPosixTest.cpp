// The registry steps with the file-backed stand-in of the registry: what cannot be made to
// fail in the registry of Windows.
#include "FileSizeLimit.h"
#include "TempDir.h"
#include "browserproxy/RegistryProxy.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

namespace {

TEST(RegistryProxy, ValuesThatCannotBeWrittenAreBothTriedAndBothShown)
{
    testsupport::TempDir dir;
    const platform::ScopedRegistryStore store(dir.file("registry.ini"));
    platform::RecordingMessageBoxHandler boxes;
    {
        testsupport::FileSizeLimit limit(8);
        EXPECT_FALSE(SetRegistryProxy("proxyhost02", 81));
    }
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].text, "設定に失敗しました(RegSetValueEx)");
    EXPECT_EQ(boxes.boxes[1].text, "設定に失敗しました(RegSetValueEx)");
    platform::RegistryValue value;
    EXPECT_FALSE(platform::ReadRegistryValue(platform::kInternetSettingsKey, "ProxyServer", value));
}

} // namespace
