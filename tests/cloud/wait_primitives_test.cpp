// Manual-reset events and the wrapping millisecond tick.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cloud/manual_reset_event.h"
#include "cloud/tick_count.h"

namespace cloud {
namespace {

using namespace std::chrono_literals;

TEST(ManualResetEventTest, StaysSetUntilResetAndEarlierEventsWin) {
    ManualResetEvent wake;
    ManualResetEvent quit;
    // Neither event is set, so the 1 ms wait runs out and returns no index.
    EXPECT_EQ(WaitForAny({&wake, &quit}, 1ms), std::nullopt);

    quit.Set();
    wake.Set();
    // When both events are set, the one earlier in the list wins, so the index is 0.
    EXPECT_EQ(WaitForAny({&wake, &quit}, 0ms), 0u);
    // No timeout means waiting without a limit, and the wait returns at once because wake stays
    // set.
    EXPECT_EQ(WaitForAny({&wake, &quit}, std::nullopt), 0u);  // still set
    wake.Reset();
    EXPECT_FALSE(wake.IsSet());
    EXPECT_EQ(WaitForAny({&wake, &quit}, std::nullopt), 1u);
}

TEST(ManualResetEventTest, SetOnAnotherThreadReleasesTheWaiter) {
    ManualResetEvent wake;
    ManualResetEvent quit;
    // quit is set from another thread, which wakes the unbounded wait with index 1.
    std::thread setter([&] { quit.Set(); });
    EXPECT_EQ(WaitForAny({&wake, &quit}, std::nullopt), 1u);
    setter.join();
}

TEST(TickCountTest, ElapsedTimeSurvivesTheWrap) {
    EXPECT_EQ(TickElapsed(0xFFFFFFF0u, 0x10u), 0x20u);
    EXPECT_EQ(TickElapsed(5u, 5u), 0u);
    const std::uint32_t start = TickCount();
    EXPECT_LT(TickElapsed(start, TickCount()), 60'000u);
}

}  // namespace
}  // namespace cloud
