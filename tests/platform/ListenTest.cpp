#include "ScriptedServer.h"
#include "platform/Socket.h"

#include <gtest/gtest.h>

namespace {

TEST(ListenOnAnyIPv4, APortTakenIsToldInTheSystemsWords)
{
    ASSERT_TRUE(platform::InitSockets());
    const auto port = static_cast<std::uint16_t>(testsupport::ScriptedServer::unusedPort());
    const platform::ListenResult first =
        platform::ListenOnAnyIPv4(port, platform::ListenBacklogMax());
    ASSERT_NE(first.socket, platform::kInvalidSocket) << first.reason;
    EXPECT_FALSE(first.addressInUse);
    EXPECT_EQ(first.reason, "");

    const platform::ListenResult second =
        platform::ListenOnAnyIPv4(port, platform::ListenBacklogMax());
    EXPECT_EQ(second.socket, platform::kInvalidSocket);
    EXPECT_TRUE(second.addressInUse) << second.reason;
    // The system's text, not a code: no digits alone, and no line end of its own.
    EXPECT_FALSE(second.reason.empty());
    EXPECT_EQ(second.reason.find('\n'), std::string::npos) << second.reason;
    EXPECT_NE(second.reason.find_first_not_of("0123456789 "), std::string::npos) << second.reason;

    platform::CloseConnection(first.socket);
    // Once the listener is closed the port is free again at once.
    const platform::ListenResult again =
        platform::ListenOnAnyIPv4(port, platform::ListenBacklogMax());
    ASSERT_NE(again.socket, platform::kInvalidSocket) << again.reason;
    platform::CloseConnection(again.socket);
}

} // namespace
