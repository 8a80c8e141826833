// The reasons of the cloud's command result codes, in one table for every program: relaypanel
// shows the Chinese text (translated by Qt's tools for its English interface), relayctl
// prints the English words.
#pragma once

#include <cstdint>

namespace cloud {

// One result code and what it means. The texts' translation context is
// "cloud::TWebController".
struct ResultReason {
    std::uint32_t code;
    const char* text;   // relaypanel's text (UTF-8)
    const char* words;  // relayctl's English words
};

// The reason of a result code: the client's own (kNetworkFailed, kSystemBusy) or the
// service's (4001 to 4005); nullptr for any other code.
const ResultReason* FindResultReason(std::uint32_t code);

}  // namespace cloud
