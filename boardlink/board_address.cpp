/*
 * Decides whether a text can name a board by its shape: a colon sends it to the IPv6 parser, a
 * text of only digits and dots to the IPv4 parser, and anything else to a per-label host-name
 * check.
 */
#include "boardlink/board_address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <string>

namespace boardlink {

namespace {

constexpr std::size_t kMaxNameLength = 253;
constexpr std::size_t kMaxLabelLength = 63;

bool IsLabelCharacter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c >= 0x80;
}

bool IsHostName(std::string_view name) {
    // Only one final dot is dropped, so "host.." keeps an empty last label and fails.
    if (name.ends_with('.')) name.remove_suffix(1);
    if (name.empty() || name.size() > kMaxNameLength) return false;
    std::size_t start = 0;
    // After the last label end equals size, so start becomes size + 1 and ends the loop; for "a.b"
    // the labels are "a" (start 0) and "b" (start 2).
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('.', start), name.size());
        const std::string_view label = name.substr(start, end - start);
        if (label.empty() || label.size() > kMaxLabelLength) return false;
        if (label.front() == '-' || label.back() == '-') return false;
        if (!std::all_of(label.begin(), label.end(),
                         [](char c) { return IsLabelCharacter(static_cast<unsigned char>(c)); }))
            return false;
        start = end + 1;
    }
    return true;
}

bool IsAddressLiteral(std::string_view text, int family) {
    // inet_pton needs a NUL-terminated string, so the view is copied; the buffer is sized for
    // IPv6, which also fits IPv4.
    const std::string terminated(text);
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(family, terminated.c_str(), address) == 1;
}

}  // namespace

bool IsBoardAddress(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return false;
    if (text.find(':') != std::string_view::npos) return IsAddressLiteral(text, AF_INET6);
    // An empty text counts as numeric here and then fails inet_pton.
    const bool numeric = std::all_of(text.begin(), text.end(),
                                     [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
    if (numeric) return IsAddressLiteral(text, AF_INET);
    return IsHostName(text);
}

}  // namespace boardlink
