// Where the main window puts its channels for each channel count: a table of data. Widths
// and positions are in client pixels of the window's built-in design.
#pragma once

#include <array>

namespace panel {

struct ChannelLayout {
    int shownChannels;                  // channels 1..shownChannels are visible
    int outerWidth;                     // window width with its border
    int titleLeft;                      // left edge of the title label
    int configLeft;                     // left edge of the "设置..." link
    std::array<int, 4> firstFourLefts;  // left edges of channels 1..4 (as far as shown)
};

// Left edge of channel 1..16 in the 16-channel layout; channels 5..16 always stand there.
int BuiltInChannelLeft(int channel);

// The layout for a stored channel count: 16, 8, 4 and 2 have their own; any other count
// shows channel 1 alone.
const ChannelLayout& LayoutForCount(int channelCount);

}  // namespace panel
