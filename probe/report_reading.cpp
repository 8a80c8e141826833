#include "probe/report_reading.h"

#include <string>

namespace probe {

namespace {

constexpr std::size_t kBankSize = 8;  // channels per byte of a hexadecimal report
constexpr std::size_t kMaxBanks = 2;  // a board has at most 16 channels
constexpr std::string_view kHexMarker = "HX";
constexpr std::size_t kHexCountDigits = 2;

// The value of an upper-case hexadecimal digit; nullopt for anything else.
std::optional<int> HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

// The plain form: one "0" or "1" per channel.
std::optional<std::string> PlainStates(std::string_view reply) {
    if (reply.size() != kBankSize && reply.size() != kMaxBanks * kBankSize) return std::nullopt;
    if (reply.find_first_not_of("01") != std::string_view::npos) return std::nullopt;
    return std::string(reply);
}

// The hexadecimal form, expanded to one "0" or "1" per channel.
std::optional<std::string> HexStates(std::string_view reply) {
    if (reply.substr(0, kHexMarker.size()) != kHexMarker) return std::nullopt;
    const std::string_view count = reply.substr(kHexMarker.size(), kHexCountDigits);
    if (count != "01" && count != "02") return std::nullopt;  // one or two banks of eight
    const std::size_t banks = static_cast<std::size_t>(count[1] - '0');
    const std::string_view digits = reply.substr(kHexMarker.size() + kHexCountDigits);
    if (digits.size() != 2 * banks) return std::nullopt;
    std::string states;
    for (const char digit : digits) {
        const std::optional<int> value = HexDigitValue(digit);
        if (!value) return std::nullopt;
        for (int bit = 3; bit >= 0; --bit) states += ((*value >> bit) & 1) ? '1' : '0';
    }
    return states;
}

}  // namespace

std::optional<std::vector<int>> ReportedOnChannels(std::string_view reply) {
    std::optional<std::string> states = PlainStates(reply);
    if (!states) states = HexStates(reply);
    if (!states) return std::nullopt;
    std::vector<int> on;
    for (std::size_t i = 0; i < states->size(); ++i)
        if ((*states)[i] == '1') on.push_back(static_cast<int>(i) + 1);
    return on;
}

}  // namespace probe
