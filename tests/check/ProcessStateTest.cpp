#include "GlobalState.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Sets every piece of process-wide state away from its value at start, to `n`'s marks.
void setEverything(int n)
{
    Switches().protocol.store(n % 2 ? ProxyProtocol::Socks5 : ProxyProtocol::Connect);
    Switches().anonymity = {true, {"192.0.2." + std::to_string(n)}};
    Switches().stopRequested.store(true);
    Switches().interrupted.store(true);
    Switches().server.idleTimeoutMs = 100 + n;
    Switches().server.headerDeadlineMs = 200 + n;
    Switches().server.idleClosed = n;
    Switches().server.deadlineClosed = n;
}

} // namespace

TEST(ProcessStateGuard, StartsFromTheStateAtStartAndPutsBackWhatWasThere)
{
    setEverything(1);
    {
        ProcessStateGuard guard;
        EXPECT_EQ(Switches().protocol.load(), ProxyProtocol::Http);
        EXPECT_FALSE(Switches().anonymity.enabled);
        EXPECT_FALSE(Switches().stopRequested.load());
        EXPECT_FALSE(Switches().interrupted.load());
        EXPECT_EQ(Switches().server.idleTimeoutMs, 30000);
        EXPECT_EQ(Switches().server.headerDeadlineMs, 30000);
        EXPECT_EQ(Switches().server.idleClosed, 0);
        setEverything(2);
    }
    EXPECT_EQ(Switches().protocol.load(), ProxyProtocol::Socks5);
    EXPECT_EQ(Switches().anonymity.ownAddresses, std::vector<std::string>{"192.0.2.1"});
    EXPECT_TRUE(Switches().stopRequested.load());
    EXPECT_TRUE(Switches().interrupted.load());
    EXPECT_EQ(Switches().server.idleTimeoutMs, 101);
    EXPECT_EQ(Switches().server.headerDeadlineMs, 201);
    EXPECT_EQ(Switches().server.deadlineClosed, 1);
    ResetGlobalState();
}
