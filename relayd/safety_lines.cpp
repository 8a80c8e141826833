/*
 * Formats the API's single-line JSON messages about interlock breaches and journal entries, and
 * the log's plain text for a breach. Every JSON message goes through Line, and ordered_json keeps
 * keys in the order written.
 */
#include "relayd/safety_lines.h"

#include <nlohmann/json.hpp>

#include "relayd/api_lines.h"

namespace relayd {

namespace {

// Compact and newline-terminated, so each message is exactly one line. With replace, invalid UTF-8
// in names or text becomes U+FFFD instead of throwing.
std::string Line(const nlohmann::ordered_json& object) {
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace

std::string InterlockEventLine(std::string_view board, const std::vector<int>& channels,
                               std::chrono::system_clock::time_point time) {
    return Line({{"event", "interlock"},
                 {"board", board},
                 {"channels", channels},
                 {"time", UtcTimeText(time)}});
}

// For channels {3, 4} the text reads "reports channels 3 and 4 on together"; for {1, 2, 3} it
// reads "1 and 2 and 3".
std::string InterlockBreachText(std::string_view board, const std::vector<int>& channels) {
    std::string list;
    for (const int channel : channels)
        list += (list.empty() ? "" : " and ") + std::to_string(channel);
    return "interlock violation: board \"" + std::string(board) + "\" reports channels " + list +
           " on together";
}

}  // namespace relayd

namespace relayd {

std::string LogLine(const std::vector<JournalEntry>& entries) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const JournalEntry& entry : entries) {
        // timeMs is read as milliseconds since the system clock's epoch.
        nlohmann::ordered_json item = {{"id", entry.id},
                                       {"time", UtcTimeText(std::chrono::system_clock::time_point(
                                                    std::chrono::milliseconds(entry.timeMs)))},
                                       {"board", entry.board},
                                       {"kind", entry.kind}};
        // A channel of 0 and an empty source are left out, but text is always written, even when
        // empty.
        if (entry.channel != 0) item["channel"] = entry.channel;
        if (!entry.source.empty()) item["source"] = entry.source;
        item["text"] = entry.text;
        list.push_back(std::move(item));
    }
    return Line({{"ok", true}, {"entries", list}});
}

}  // namespace relayd
