// relaypanel's channel layouts as its design draws them, written out by hand so that the
// layout code and the window are checked against the design, not against themselves.
#pragma once

#include <array>

namespace testing_support {

// The window's border: its width with the border less this is the client width.
inline constexpr int kWindowBorder = 16;
// The window's client height in every layout.
inline constexpr int kWindowHeight = 283;
// Left edge of channel n (1..16) in the 16-channel layout; channels 5..16 always stand there.
constexpr int GridLeft(int channel) {
    return 32 + 64 * (channel - 1);
}

// The geometry of one layout, in client pixels.
struct DesignLayout {
    int shown;                 // channels 1..shown are visible, the rest hidden
    int outerWidth;            // window width with its border
    int titleLeft;             // left edge of the title label
    int configLeft;            // left edge of the "设置..." link
    std::array<int, 4> lefts;  // left edges of channels 1..4, shown or not

    // The window's client width.
    constexpr int Width() const { return outerWidth - kWindowBorder; }
};

// The layout of a stored channel count: 16, 8, 4 and 2 have their own; any other count
// shows channel 1 alone.
constexpr DesignLayout DesignLayoutFor(int channelCount) {
    switch (channelCount) {
        case 16:
            return {16, 1081, 328, 664, {32, 96, 160, 224}};
        case 8:
            return {8, 570, 80, 416, {32, 96, 160, 224}};
        case 4:
            return {4, 447, 8, 344, {50, 146, 242, 338}};
        case 2:
            return {2, 447, 8, 344, {96, 288, 160, 224}};
        default:
            return {1, 447, 8, 344, {192, 96, 160, 224}};
    }
}

}  // namespace testing_support
