// What one state report tells of the relays: each channel on, off, or unknown when the
// report does not cover it (an 8-channel report says nothing of channels 9 to 16).
#pragma once

#include <array>
#include <string_view>

#include "protocol/relay_protocol.h"

namespace ctl {

// One channel as a report shows it.
enum class ChannelState { kOff, kOn, kUnknown };

class BoardState {
  public:
    // Every channel unknown: no report yet.
    BoardState();

    // The relays the complete report at the start of report tells (the plain or "HX" form;
    // the cloud's state text is the plain form); the channels it does not cover, and all of
    // them when it is no complete report, stay unknown.
    static BoardState FromReport(std::string_view report);

    // Channel 1..16; kUnknown for any other number.
    ChannelState Channel(int channel) const;
    // How many channels, from channel 1, the report told.
    int KnownChannels() const { return known_; }

  private:
    std::array<ChannelState, relay::kMaxChannels> channels_;
    int known_ = 0;
};

}  // namespace ctl
