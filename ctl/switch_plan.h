// The command texts a switching request sends and the relay states that --confirm waits
// for.
#pragma once

#include <string>
#include <vector>

#include "ctl/board_state.h"
#include "ctl/request.h"

namespace ctl {

// One channel and the state it must show.
struct ChannelExpectation {
    int channel = 0;
    bool on = false;

    bool operator==(const ChannelExpectation&) const = default;
};

// What a request sends, in order, and what the relays show once it is carried out.
struct SwitchPlan {
    std::vector<std::string> commands;
    std::vector<ChannelExpectation> expected;  // empty for send: nothing to confirm
};

// The plan for on, off, toggle, pulse, all-on, all-off and send. state is what the board
// reported before (read for toggle only, whose channel must be known there); all-on/all-off
// expect channels 1..channelCount.
SwitchPlan PlanSwitch(const Request& request, const BoardState& state, int channelCount);

// True when the state shows every expectation; an unknown channel never does.
bool StateMatches(const std::vector<ChannelExpectation>& expected, const BoardState& state);

// The highest channel the call reads from a report: state its channels in use, toggle its
// channel, --confirm the highest it waits for, "send 00" every channel (the report is
// printed whole); 0 when it reads none.
int HighestChannelRead(const Request& request, int channelCount);

}  // namespace ctl
