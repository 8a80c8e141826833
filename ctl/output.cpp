/*
 * Turns a BoardState and the Config.ini captions into the printed state, as one text line per
 * channel or as one JSON line, and turns cloud result codes into words. Both formatters walk
 * channels 1..channelCount and read captions[channel - 1]. They share ChannelWord for the state
 * and DefaultCaption ("CH3" for channel 3) as the caption fallback. JsonString quotes the captions
 * for the JSON form.
 */
#include "ctl/output.h"

#include <cstdio>

#include "cloud/result_reasons.h"
#include "ctl/arguments.h"

namespace ctl {

namespace {

std::string DefaultCaption(int channel) {
    return "CH" + std::to_string(channel);
}

// The word for the channel's state.
const char* ChannelWord(ChannelState state, const char* on, const char* off, const char* unknown) {
    // Any value that matches no case ends at the unknown word, and so does kUnknown.
    switch (state) {
        case ChannelState::kOn:
            return on;
        case ChannelState::kOff:
            return off;
        case ChannelState::kUnknown:
            break;
    }
    return unknown;
}

}  // namespace

std::string JsonString(std::string_view text) {
    std::string json = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
            json += escaped;
        } else {
            json += c;
        }
    }
    return json + '"';
}

std::string FormatStateLines(const BoardState& state, int channelCount, const Captions& captions) {
    std::string lines;
    for (int channel = 1; channel <= channelCount; ++channel) {
        lines += std::to_string(channel) + " " +
                 ChannelWord(state.Channel(channel), "on", "off", "unknown");
        const std::string& caption = captions[channel - 1];
        // An empty caption, or one equal to the default, is left off: channel 3 captioned "CH3"
        // prints "3 off", and captioned "Pump" prints "3 off Pump".
        if (!caption.empty() && caption != DefaultCaption(channel)) lines += " " + caption;
        lines += '\n';
    }
    return lines;
}

std::string FormatStateJson(const BoardState& state, int channelCount, const Captions& captions) {
    std::string json = "{\"channels\":[";
    for (int channel = 1; channel <= channelCount; ++channel) {
        const std::string& caption = captions[channel - 1];
        if (channel > 1) json += ',';
        json += "{\"channel\":" + std::to_string(channel) +
                ",\"on\":" + ChannelWord(state.Channel(channel), "true", "false", "null") +
                ",\"caption\":" + JsonString(caption.empty() ? DefaultCaption(channel) : caption) +
                "}";
    }
    return json + "]}\n";
}

std::string CloudCodeText(std::uint32_t code) {
    const cloud::ResultReason* reason = cloud::FindResultReason(code);
    const std::string words = reason ? reason->words : "the cloud service refused the request";
    return words + " (code " + std::to_string(code) + ")";
}

std::uint32_t QueryRefusalCode(std::string_view replyText) {
    int code = 0;
    return ParseBoundedNumber(std::string(replyText), 4001, 4005, code)
               ? static_cast<std::uint32_t>(code)
               : 0;
}

}  // namespace ctl
