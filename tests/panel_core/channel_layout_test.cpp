// The channel layout table for every channel count the settings offer and for stray ones.
#include "panel/core/channel_layout.h"

#include <gtest/gtest.h>

#include <climits>

#include "tests/support/case_name.h"
#include "tests/support/design_layout.h"

namespace panel {
namespace {

// Parameterised on the channel count that the layout is looked up for.
class ChannelLayoutTest : public testing::TestWithParam<int> {};

// For every count, stray ones included, the table must match DesignLayoutFor for that same count.
TEST_P(ChannelLayoutTest, GivesTheDesignsGeometry) {
    const ChannelLayout& layout = LayoutForCount(GetParam());
    const testing_support::DesignLayout design = testing_support::DesignLayoutFor(GetParam());
    EXPECT_EQ(layout.shownChannels, design.shown);
    EXPECT_EQ(layout.outerWidth, design.outerWidth);
    EXPECT_EQ(layout.titleLeft, design.titleLeft);
    EXPECT_EQ(layout.configLeft, design.configLeft);
    // The table holds the lefts of shown channels only; a hidden one keeps its place.
    for (std::size_t i = 0; i < design.lefts.size() && static_cast<int>(i) < design.shown; ++i)
        EXPECT_EQ(layout.firstFourLefts[i], design.lefts[i]) << "channel " << i + 1;
}

// 16, 8, 4, 2 and 1 are the counts the settings offer; 3, 0 and the int extremes are stray. Names
// carry the case index so each one stays distinct.
INSTANTIATE_TEST_SUITE_P(Counts, ChannelLayoutTest,
                         testing::Values(16, 8, 4, 2, 1, 3, 0, INT_MIN, INT_MAX),
                         [](const auto& info) {
                             return testing_support::IndexedCaseName(
                                 info.index, "Count " + std::to_string(info.param));
                         });

// Each shown button, 50 wide, must end inside the outer width less the window border, and
// neighbours must sit at least one button apart; channels past the fourth take their left from
// BuiltInChannelLeft.
TEST(ChannelLayout, ShownChannelsStayOnTheGridAndInsideTheWindow) {
    constexpr int kButton = 50;
    for (int count : {1, 2, 4, 8, 16}) {
        const ChannelLayout& layout = LayoutForCount(count);
        for (int n = 1; n <= layout.shownChannels; ++n) {
            const int left = n <= 4 ? layout.firstFourLefts[n - 1] : BuiltInChannelLeft(n);
            EXPECT_LE(left + kButton, layout.outerWidth - testing_support::kWindowBorder)
                << count << " channel " << n;
            if (n > 1) {
                const int previous =
                    n - 1 <= 4 ? layout.firstFourLefts[n - 2] : BuiltInChannelLeft(n - 1);
                EXPECT_GE(left - previous, kButton) << count << " channel " << n;
            }
        }
    }
    // BuiltInChannelLeft must match the design grid for all 16 channels, not only the shown ones.
    for (int n = 1; n <= 16; ++n) EXPECT_EQ(BuiltInChannelLeft(n), testing_support::GridLeft(n));
}

}  // namespace
}  // namespace panel
