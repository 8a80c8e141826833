// Which texts can name a board: an IPv4 or IPv6 address literal, or a host name.
#pragma once

#include <string_view>

namespace boardlink {

// True for a dotted IPv4 address (four numbers 0..255), an IPv6 literal, or a host name of
// dot-separated labels (1..63 letters, digits or hyphens, no hyphen at either end; non-ASCII
// letters of an international name count as letters), 253 characters at most, one final
// dot allowed. A name of digits and dots only must be an IPv4 address ("300.1.2.3" is not).
bool IsBoardAddress(std::string_view text);

}  // namespace boardlink
