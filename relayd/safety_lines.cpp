#include "relayd/safety_lines.h"

#include <nlohmann/json.hpp>

#include "relayd/api_lines.h"

namespace relayd {

std::string InterlockEventLine(std::string_view board, const std::vector<int>& channels,
                               std::chrono::system_clock::time_point time) {
    const nlohmann::ordered_json event = {{"event", "interlock"},
                                          {"board", board},
                                          {"channels", channels},
                                          {"time", UtcTimeText(time)}};
    return event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string InterlockBreachText(std::string_view board, const std::vector<int>& channels) {
    std::string list;
    for (const int channel : channels)
        list += (list.empty() ? "" : " and ") + std::to_string(channel);
    return "interlock violation: board \"" + std::string(board) + "\" reports channels " + list +
           " on together";
}

}  // namespace relayd
