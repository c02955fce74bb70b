/*
 * Checks two scoped overrides, a replaced Seam function and a shifted tick count. In both, scopes
 * nest, the innermost one counts, and the end of a scope brings back the one around it.
 */
#include "platform/Seam.h"
#include "platform/Tick.h"

#include <gtest/gtest.h>
#include <string>

namespace {

TEST(Seam, AReplacementHoldsForItsScopeAndPutsThePreviousBack)
{
    platform::Seam<std::string(int)> seam([](int n) { return "real " + std::to_string(n); });
    EXPECT_EQ(seam(1), "real 1");
    {
        const auto outer = seam.Replace([](int n) { return "outer " + std::to_string(n); });
        EXPECT_EQ(seam(2), "outer 2");
        {
            const auto inner = seam.Replace([](int) { return std::string("inner"); });
            EXPECT_EQ(seam(3), "inner");
        }
        EXPECT_EQ(seam(4), "outer 4");
    }
    EXPECT_EQ(seam(5), "real 5");
}

TEST(ScopedTickOffset, NestsAndPutsThePreviousShiftBack)
{
    // Loose bounds: only a shift that was not put back lands far away.
    constexpr std::uint32_t kNear = 60000;
    const std::uint32_t before = platform::GetTickCount();
    {
        const platform::ScopedTickOffset outer(1000000);
        EXPECT_LT(platform::TickDiff(before + 1000000, platform::GetTickCount()), kNear);
        {
            // The unsigned subtraction wraps, which shifts the clock back by 50. The inner shift
            // stands in for the outer one: were they added, the clock would be about 1000000 from
            // the expected value, far beyond kNear.
            const platform::ScopedTickOffset inner(0u - 50u);
            EXPECT_LT(platform::TickDiff(before - 50u, platform::GetTickCount()), kNear);
        }
        EXPECT_LT(platform::TickDiff(before + 1000000, platform::GetTickCount()), kNear);
    }
    EXPECT_LT(platform::TickDiff(before, platform::GetTickCount()), kNear);
}

} // namespace
