// What a list name can stand for besides a file on Windows: a device such as NUL or CON,
// which opens like a file and never ends or never answers.
#include "platform/Files.h"

#include <gtest/gtest.h>

namespace {

TEST(OpenRegularFile, ADeviceIsNoListFile)
{
    for (const char* device : {"NUL", "CON", "\\\\.\\NUL"}) {
        SCOPED_TRACE(device);
        std::string why;
        EXPECT_EQ(platform::OpenRegularFile(device, &why), nullptr);
        EXPECT_FALSE(why.empty());
        EXPECT_NE(why, "no such file");
    }
}

} // namespace
