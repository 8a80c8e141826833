// Who asked for a command, as the journal records it.
#pragma once

#include <string>
#include <string_view>

namespace relayd {

// A program speaking as the board to relayd's board port.
inline constexpr std::string_view kSourceBoardPort = "board-port";
// The interlock, switching a group's other members off before one goes on.
inline constexpr std::string_view kSourceInterlock = "interlock";
// The board's start-up rule.
inline constexpr std::string_view kSourceStartUp = "start-up";
// A [schedule NAME] section ("schedule NAME").
inline constexpr std::string_view kSourceSchedule = "schedule";
// The web page (its users hold the access token; no user id reaches relayd).
inline constexpr std::string_view kSourceWeb = "web";
// A message from the MQTT broker.
inline constexpr std::string_view kSourceMqtt = "mqtt";

// An API client, by the user id its socket's credentials give: "api uid=1000".
inline std::string ApiSource(long long uid) {
    return "api uid=" + std::to_string(uid);
}

}  // namespace relayd
