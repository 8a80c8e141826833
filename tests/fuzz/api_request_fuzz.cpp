// Any line a client sends to relayd is read into a request or refused with one line, never
// a crash; a refusal formats to exactly one line.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "relayd/api_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const relayd::ParsedRequest parsed = relayd::ParseRequestLine(line);
    if (parsed.request.has_value() == !parsed.error.empty()) std::abort();
    if (parsed.request) return 0;
    const std::string answer = relayd::ErrorLine(parsed.error);
    if (answer.find('\n') != answer.size() - 1) std::abort();
    return 0;
}
