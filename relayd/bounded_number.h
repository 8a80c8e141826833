// The one reader of the whole numbers in relayd's configuration and commands.
#pragma once

#include <optional>
#include <string_view>

namespace relayd {

// The whole text as a decimal number within [min, max] (no sign, no blanks); nothing else.
std::optional<int> BoundedNumber(std::string_view text, int min, int max);

}  // namespace relayd
