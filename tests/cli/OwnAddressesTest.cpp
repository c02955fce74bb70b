#include "cli/OwnAddresses.h"

#include "platform/Socket.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

bool holds(const std::vector<std::string>& v, const std::string& s)
{
    return std::find(v.begin(), v.end(), s) != v.end();
}

} // namespace

TEST(OwnAddresses, TheGivenAddressWhatItResolvesToAndTheInterfaces)
{
    ASSERT_TRUE(platform::InitSockets());
    const std::vector<std::string> interfaces = InterfaceAddresses();
    EXPECT_TRUE(holds(interfaces, "127.0.0.1")) << testing::PrintToString(interfaces);
    for (const std::string& a : interfaces)
        EXPECT_EQ(a.find('%'), std::string::npos) << a;

    const std::vector<std::string> resolved = ResolvedAddresses("localhost");
    EXPECT_TRUE(holds(resolved, "127.0.0.1")) << testing::PrintToString(resolved);

    const std::vector<std::string> own = OwnAddresses("127.0.0.2");
    ASSERT_FALSE(own.empty());
    SCOPED_TRACE(testing::PrintToString(own));
    EXPECT_EQ(own.front(), "127.0.0.2");
    EXPECT_GE(std::count(own.begin(), own.end(), "127.0.0.2"), 2);
    EXPECT_TRUE(holds(own, "127.0.0.1"));
}
