/*
 * Holds the fixed channel layouts as constexpr tables. LayoutForCount picks one by the exact
 * count, and BuiltInChannelLeft computes positions on the 16-channel grid at a constant pitch.
 */
#include "panel/core/channel_layout.h"

namespace panel {

namespace {

constexpr int kFirstLeft = 32;
constexpr int kPitch = 64;

constexpr ChannelLayout kSixteen{16, 1081, 328, 664, {32, 96, 160, 224}};
constexpr ChannelLayout kEight{8, 570, 80, 416, {32, 96, 160, 224}};
constexpr ChannelLayout kFour{4, 447, 8, 344, {50, 146, 242, 338}};
constexpr ChannelLayout kTwo{2, 447, 8, 344, {96, 288, 0, 0}};
constexpr ChannelLayout kOne{1, 447, 8, 344, {192, 0, 0, 0}};

}  // namespace

int BuiltInChannelLeft(int channel) {
    // Example: channel 5 gives 32 + 64 * 4 = 288, and channel 16 gives 992.
    return kFirstLeft + kPitch * (channel - 1);
}

const ChannelLayout& LayoutForCount(int channelCount) {
    switch (channelCount) {
        case 16:
            return kSixteen;
        case 8:
            return kEight;
        case 4:
            return kFour;
        case 2:
            return kTwo;
        default:
            // Counts such as 0, 3 or 12 get the one-channel layout.
            return kOne;
    }
}

}  // namespace panel
