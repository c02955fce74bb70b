/*
 * Checks that a guard object gives its scope the start values of the process-wide switches and, on
 * leaving, puts back what stood there before. A helper moves the shared switches away from those
 * values, with the numbers shifted by n, so writes made before the guard and under it can be told
 * apart.
 */
#include "GlobalState.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Sets every piece of process-wide state away from its value at start, to `n`'s marks.
void setEverything(int n)
{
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
        EXPECT_FALSE(Switches().stopRequested.load());
        EXPECT_FALSE(Switches().interrupted.load());
        EXPECT_EQ(Switches().server.idleTimeoutMs, 30000);
        EXPECT_EQ(Switches().server.headerDeadlineMs, 30000);
        EXPECT_EQ(Switches().server.idleClosed, 0);
        // These marks end in 2, so a value that was not put back would show as 102 instead of 101.
        setEverything(2);
    }
    EXPECT_TRUE(Switches().stopRequested.load());
    EXPECT_TRUE(Switches().interrupted.load());
    EXPECT_EQ(Switches().server.idleTimeoutMs, 101);
    EXPECT_EQ(Switches().server.headerDeadlineMs, 201);
    EXPECT_EQ(Switches().server.deadlineClosed, 1);
    ResetGlobalState();
}
