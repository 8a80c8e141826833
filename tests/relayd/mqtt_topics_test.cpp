// relayd's MQTT rules without a broker: topic names, `set` commands and what they send to
// the board, the board's JSON state, discovery configs and the reconnection pauses.
#include "relayd/mqtt_topics.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/case_name.h"

namespace {

using relayd::MqttTopics;

// Every topic is the prefix followed by board and channel as levels; discovery ids join the same
// parts with underscores, so prefix "plant/north", board "rack" and channel 3 give
// "plant_north_rack_3". AllSets uses + wildcards for board and channel so one subscription covers
// every set topic.
TEST(RelaydMqttTopics, NameEveryTopicOfABoardAndChannel) {
    const MqttTopics topics("plant/north", "homeassistant");
    EXPECT_EQ(topics.Status(), "plant/north/status");
    EXPECT_EQ(topics.ChannelState("rack", 12), "plant/north/rack/12/state");
    EXPECT_EQ(topics.ChannelSet("rack", 3), "plant/north/rack/3/set");
    EXPECT_EQ(topics.AllSets(), "plant/north/+/+/set");
    EXPECT_EQ(topics.BoardState("rack"), "plant/north/rack/state");
    EXPECT_EQ(topics.Availability("rack"), "plant/north/rack/availability");
    EXPECT_TRUE(topics.Discovery());
    EXPECT_EQ(topics.DiscoveryStatus(), "homeassistant/status");
    EXPECT_EQ(topics.DiscoveryConfig("rack", 3), "homeassistant/switch/plant_north_rack_3/config");
    EXPECT_EQ(topics.UniqueId("rack", 3), "plant_north_rack_3");
    EXPECT_EQ(topics.DeviceId("rack"), "plant_north_rack");
    // An empty discovery prefix turns discovery off.
    EXPECT_FALSE(MqttTopics("relayd", "").Discovery());
}

struct SetTopicCase {
    const char* name;
    const char* topic;
    // Empty when ParseSet must reject the topic.
    std::optional<MqttTopics::SetTarget> target;
};

class RelaydMqttSetTopic : public ::testing::TestWithParam<SetTopicCase> {};

TEST_P(RelaydMqttSetTopic, NamesABoardAndChannelOnlyWhenWellFormed) {
    // Only prefix/board/channel/set is accepted, with channel 1 to 16 written without leading
    // zeros; "relayd/rack/01/set", a fifth level, or a first level that merely starts with
    // "relayd" all give nullopt.
    EXPECT_EQ(MqttTopics("relayd", "ha").ParseSet(GetParam().topic), GetParam().target);
}

INSTANTIATE_TEST_SUITE_P(
    Topics, RelaydMqttSetTopic,
    ::testing::Values(
        SetTopicCase{"ChannelOne", "relayd/rack/1/set", MqttTopics::SetTarget{"rack", 1}},
        SetTopicCase{"ChannelSixteen", "relayd/pump-2/16/set", MqttTopics::SetTarget{"pump-2", 16}},
        SetTopicCase{"ChannelZero", "relayd/rack/0/set", std::nullopt},
        SetTopicCase{"ChannelSeventeen", "relayd/rack/17/set", std::nullopt},
        SetTopicCase{"ChannelWithLeadingZero", "relayd/rack/01/set", std::nullopt},
        SetTopicCase{"ChannelNotANumber", "relayd/rack/all/set", std::nullopt},
        SetTopicCase{"StateTopic", "relayd/rack/1/state", std::nullopt},
        SetTopicCase{"OtherPrefix", "relaydx/rack/1/set", std::nullopt},
        SetTopicCase{"ExtraLevel", "relayd/rack/1/set/x", std::nullopt},
        SetTopicCase{"BoardLevelOnly", "relayd/rack/set", std::nullopt}),
    [](const testing::TestParamInfo<SetTopicCase>& info) { return info.param.name; });

struct CommandCase {
    const char* payload;
    std::optional<relayd::MqttCommand> command;
    // The channel's cached state, which only toggle reads when building board text.
    relayd::ChannelState now;
    std::optional<std::string> boardText;  // for channel 3
};

class RelaydMqttCommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P(RelaydMqttCommand, IsReadAndBecomesTheBoardsCommand) {
    // A refused payload must come with an error text; an accepted one is turned into board text
    // for channel 3.
    const relayd::ParsedMqttCommand parsed = relayd::ParseMqttCommand(GetParam().payload);
    EXPECT_EQ(parsed.command, GetParam().command);
    if (!parsed.command) {
        EXPECT_FALSE(parsed.error.empty());
        return;
    }
    EXPECT_EQ(relayd::BoardCommand(*parsed.command, 3, GetParam().now), GetParam().boardText);
}

using relayd::ChannelState;
using relayd::MqttPulse;
using relayd::MqttSwitch;
using relayd::MqttToggle;

// Payload words ignore case and surrounding blanks. ON gives "13" and OFF "23": 1 or 2, then the
// channel. TOGGLE sends the opposite of the cached state, so kOn gives "23", and sends nothing
// while the state is unknown. PULSE n gives "13:n" whatever the state, with n a whole number from
// 1 to 65535 after a blank; "PULSE5", "PULSE 0", bare digits and JSON payloads are refused.
INSTANTIATE_TEST_SUITE_P(
    Payloads, RelaydMqttCommand,
    ::testing::Values(CommandCase{"ON", MqttSwitch{true}, ChannelState::kUnknown, "13"},
                      CommandCase{"off", MqttSwitch{false}, ChannelState::kUnknown, "23"},
                      CommandCase{" On\n", MqttSwitch{true}, ChannelState::kOff, "13"},
                      CommandCase{"TOGGLE", MqttToggle{}, ChannelState::kOn, "23"},
                      CommandCase{"toggle", MqttToggle{}, ChannelState::kOff, "13"},
                      CommandCase{"Toggle", MqttToggle{}, ChannelState::kUnknown, std::nullopt},
                      CommandCase{"PULSE 5", MqttPulse{5}, ChannelState::kUnknown, "13:5"},
                      CommandCase{"pulse 65535", MqttPulse{65535}, ChannelState::kOn, "13:65535"},
                      CommandCase{"PULSE 1", MqttPulse{1}, ChannelState::kOff, "13:1"},
                      CommandCase{"PULSE 0", std::nullopt, ChannelState::kOff, std::nullopt},
                      CommandCase{"PULSE 65536", std::nullopt, ChannelState::kOff, std::nullopt},
                      CommandCase{"PULSE 1.5", std::nullopt, ChannelState::kOff, std::nullopt},
                      CommandCase{"PULSE", std::nullopt, ChannelState::kOff, std::nullopt},
                      CommandCase{"PULSE5", std::nullopt, ChannelState::kOff, std::nullopt},
                      CommandCase{"1", std::nullopt, ChannelState::kOff, std::nullopt},
                      CommandCase{"", std::nullopt, ChannelState::kOff, std::nullopt},
                      CommandCase{"{\"state\":\"ON\"}", std::nullopt, ChannelState::kOff,
                                  std::nullopt}),
    [](const testing::TestParamInfo<CommandCase>& info) {
        // Payloads hold blanks, quotes or nothing at all, so each case name is built from its
        // index together with the payload.
        return testing_support::IndexedCaseName(info.index, info.param.payload);
    });

TEST(RelaydMqttTopics, TheDiscoveryConfigMakesTheChannelASwitchOfItsBoard) {
    const MqttTopics topics("relayd", "homeassistant");
    // The arguments are board, channel, the board's channel count, caption and version; the count
    // shows up in the model text.
    const nlohmann::json config =
        nlohmann::json::parse(relayd::DiscoveryPayload(topics, {"rack", 3, 16, "水泵", "1.2.3"}));
    // Both sides are parsed as JSON, so key order and spacing do not matter; the non-ASCII caption
    // must come back unchanged, and both availability topics are listed.
    EXPECT_EQ(config, nlohmann::json::parse(R"json({
        "name": "水泵",
        "unique_id": "relayd_rack_3",
        "command_topic": "relayd/rack/3/set",
        "state_topic": "relayd/rack/3/state",
        "payload_on": "ON",
        "payload_off": "OFF",
        "availability": [{"topic": "relayd/status"}, {"topic": "relayd/rack/availability"}],
        "availability_mode": "all",
        "qos": 1,
        "device": {"identifiers": ["relayd_rack"], "name": "rack",
                   "model": "ZM-470 (16 channels)", "sw_version": "1.2.3"},
        "origin": {"name": "relayd", "sw_version": "1.2.3"}})json"));
}

TEST(RelaydMqttTopics, TheBoardStateHoldsTheChannelsOfTheApisState) {
    relayd::StateView view{"rack", true, 120, {}};
    // A channel of unknown state is written as "on":null, so a client can tell unknown apart from
    // off.
    view.channels = {{1, ChannelState::kOn, "Pump"}, {2, ChannelState::kUnknown, "CH2"}};
    EXPECT_EQ(relayd::BoardStateJson(view),
              R"({"board":"rack","online":true,"channels":[{"channel":1,"on":true,)"
              R"("caption":"Pump"},{"channel":2,"on":null,"caption":"CH2"}]})");
}

TEST(RelaydMqttTopics, ReconnectionPausesDoubleFromOneSecondToThirtyAndStartOverOnSuccess) {
    relayd::ReconnectBackoff backoff;
    std::vector<int> pauses;
    for (int k = 0; k < 7; ++k) pauses.push_back(backoff.NextMs());
    // Each pause doubles from 1000 ms; the step after 16000 would be 32000 and is capped at 30000,
    // where it stays.
    EXPECT_EQ(pauses, (std::vector<int>{1000, 2000, 4000, 8000, 16000, 30000, 30000}));
    // Reset starts the sequence over at 1000.
    backoff.Reset();
    EXPECT_EQ(backoff.NextMs(), 1000);
}

}  // namespace
