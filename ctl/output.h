// What relayctl prints: the state lines or JSON with the channels' captions, and the cloud
// service's result codes in words.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "ctl/board_state.h"

namespace ctl {

// The channel captions of Config.ini ([Channels] CH1..CH16) as UTF-8 text, read in the
// encoding of the whole file as relaypanel reads them (settings::ValueText).
using Captions = std::array<std::string, 16>;

// The state of channels 1..channelCount, one line each: "3 on Pump", "12 unknown" for a
// channel the report does not tell; the caption only when Config.ini names one other than
// "CH3".
std::string FormatStateLines(const BoardState& state, int channelCount, const Captions& captions);

// The same as one JSON line: {"channels":[{"channel":1,"on":true,"caption":"CH1"},...]},
// "on" null for an unknown channel.
std::string FormatStateJson(const BoardState& state, int channelCount, const Captions& captions);

// A JSON string literal (quotes included) of UTF-8 text.
std::string JsonString(std::string_view text);

// The cloud service's (or its client's) non-zero result code in English words.
std::string CloudCodeText(std::uint32_t code);

// The code a query reply text carries when the service refused the query ("4001",
// "4002"); 0 when the text is no such code.
std::uint32_t QueryRefusalCode(std::string_view replyText);

}  // namespace ctl
