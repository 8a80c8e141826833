// The channel layout table for every channel count the settings offer and for stray ones.
#include "panel/core/channel_layout.h"

#include <gtest/gtest.h>

#include <climits>

#include "tests/support/case_name.h"

namespace panel {
namespace {

struct LayoutCase {
    int channelCount;
    int shown;
    int outerWidth;
    int titleLeft;
    int configLeft;
    int firstLeft;
};

class ChannelLayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(ChannelLayoutTest, GivesTheDesignsGeometry) {
    const LayoutCase& c = GetParam();
    const ChannelLayout& layout = LayoutForCount(c.channelCount);
    EXPECT_EQ(layout.shownChannels, c.shown);
    EXPECT_EQ(layout.outerWidth, c.outerWidth);
    EXPECT_EQ(layout.titleLeft, c.titleLeft);
    EXPECT_EQ(layout.configLeft, c.configLeft);
    EXPECT_EQ(layout.firstFourLefts[0], c.firstLeft);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, ChannelLayoutTest,
    testing::Values(LayoutCase{16, 16, 1081, 328, 664, 32}, LayoutCase{8, 8, 570, 80, 416, 32},
                    LayoutCase{4, 4, 447, 8, 344, 50}, LayoutCase{2, 2, 447, 8, 344, 96},
                    LayoutCase{1, 1, 447, 8, 344, 192}, LayoutCase{3, 1, 447, 8, 344, 192},
                    LayoutCase{0, 1, 447, 8, 344, 192}, LayoutCase{INT_MIN, 1, 447, 8, 344, 192},
                    LayoutCase{INT_MAX, 1, 447, 8, 344, 192}),
    [](const auto& info) {
        return testing_support::IndexedCaseName(info.index,
                                                "Count " + std::to_string(info.param.channelCount));
    });

TEST(ChannelLayout, ShownChannelsStayOnTheGridAndInsideTheWindow) {
    constexpr int kBorder = 16;
    constexpr int kButton = 50;
    for (int count : {1, 2, 4, 8, 16}) {
        const ChannelLayout& layout = LayoutForCount(count);
        for (int n = 1; n <= layout.shownChannels; ++n) {
            const int left = n <= 4 ? layout.firstFourLefts[n - 1] : BuiltInChannelLeft(n);
            EXPECT_LE(left + kButton, layout.outerWidth - kBorder) << count << " channel " << n;
            if (n > 1) {
                const int previous =
                    n - 1 <= 4 ? layout.firstFourLefts[n - 2] : BuiltInChannelLeft(n - 1);
                EXPECT_GE(left - previous, kButton) << count << " channel " << n;
            }
        }
    }
    EXPECT_EQ(BuiltInChannelLeft(16), 992);
}

}  // namespace
}  // namespace panel
