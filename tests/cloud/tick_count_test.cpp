// The wrapping millisecond tick.
#include "cloud/tick_count.h"

#include <gtest/gtest.h>

namespace cloud {
namespace {

TEST(TickCountTest, ElapsedTimeSurvivesTheWrap) {
    // 0xFFFFFFF0 to 0x10 crosses the 32-bit wrap: 16 ticks up to zero and 16 after, 0x20 in all.
    EXPECT_EQ(TickElapsed(0xFFFFFFF0u, 0x10u), 0x20u);
    EXPECT_EQ(TickElapsed(5u, 5u), 0u);
    const std::uint32_t start = TickCount();
    EXPECT_LT(TickElapsed(start, TickCount()), 60'000u);
}

}  // namespace
}  // namespace cloud
