#include "ctl/output.h"

#include <iconv.h>

#include <cstdio>
#include <optional>

#include "ctl/arguments.h"

namespace ctl {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string DefaultCaption(int channel) {
    return "CH" + std::to_string(channel);
}

// bytes converted from the encoding to UTF-8; nothing when they are not valid in it.
std::optional<std::string> ToUtf8(std::string_view bytes, const char* encoding) {
    const iconv_t converter = iconv_open("UTF-8", encoding);
    if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string input(bytes);
    std::string output(4 * bytes.size() + 4, '\0');
    char* in = input.data();
    char* out = output.data();
    std::size_t inLeft = input.size();
    std::size_t outLeft = output.size();
    const std::size_t done = iconv(converter, &in, &inLeft, &out, &outLeft);
    iconv_close(converter);
    if (done == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
    output.resize(output.size() - outLeft);
    return output;
}

// The word for the channel's state.
const char* ChannelWord(ChannelState state, const char* on, const char* off, const char* unknown) {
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

std::string CaptionText(std::string_view bytes) {
    if (bytes.starts_with(kUtf8Bom)) bytes.remove_prefix(kUtf8Bom.size());
    if (std::optional<std::string> text = ToUtf8(bytes, "UTF-8")) return *text;
    if (std::optional<std::string> text = ToUtf8(bytes, "GB18030")) return *text;
    std::string ascii(bytes);
    for (char& c : ascii)
        if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    return ascii;
}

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
        if (!caption.empty() && caption != DefaultCaption(channel))
            lines += " " + CaptionText(caption);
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
                ",\"caption\":" +
                JsonString(caption.empty() ? DefaultCaption(channel) : CaptionText(caption)) + "}";
    }
    return json + "]}\n";
}

std::string CloudCodeText(std::uint32_t code) {
    struct Reason {
        std::uint32_t code;
        const char* words;
    };
    // The client's own codes (3001, 3002) and the service's (4001..4005).
    static constexpr Reason kReasons[] = {
        {3001, "the cloud service did not answer"},
        {3002, "the cloud client stayed busy with a state query"},
        {4001, "the cloud service refused the request: wrong password or bad command"},
        {4002, "unknown device: the device ID is not registered with the cloud service"},
        {4003, "the module has not finished the previous command"},
        {4004, "the module is offline"},
        {4005, "the cloud service had an internal error"},
    };
    std::string words = "the cloud service refused the request";
    for (const Reason& reason : kReasons)
        if (reason.code == code) words = reason.words;
    return words + " (code " + std::to_string(code) + ")";
}

std::uint32_t QueryRefusalCode(std::string_view replyText) {
    int code = 0;
    return ParseBoundedNumber(std::string(replyText), 4001, 4005, code)
               ? static_cast<std::uint32_t>(code)
               : 0;
}

}  // namespace ctl
