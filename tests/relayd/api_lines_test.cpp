// relayd's API lines: requests read into typed requests or refused with one line, and the
// answers and events formatted as clients read them.
#include "relayd/api_lines.h"

#include <gtest/gtest.h>

namespace {

using namespace relayd;

// Each case pairs one request line with the typed request that ParseRequestLine must give for it.
// The name field becomes the test's suffix through the lambda at the instantiation, and PrintTo
// prints it.
struct RequestCase {
    const char* name;
    const char* line;
    Request request;
};

// gtest finds this overload through argument-dependent lookup. A failing case is then shown by its
// name instead of as raw bytes of a struct that holds a Request.
void PrintTo(const RequestCase& c, std::ostream* out) {
    *out << c.name;
}

class ApiRequestRead : public ::testing::TestWithParam<RequestCase> {};

// ASSERT stops the test before an empty optional is dereferenced, and on failure it prints
// parsed.error, so a wrongly refused line shows why. The comparison goes through Request's ==,
// which covers every field, defaults included.
TEST_P(ApiRequestRead, GivesTheTypedRequest) {
    const ParsedRequest parsed = ParseRequestLine(GetParam().line);
    ASSERT_TRUE(parsed.request.has_value()) << parsed.error;
    EXPECT_TRUE(*parsed.request == GetParam().request) << GetParam().line;
}

// Watch shows that blanks around the object are accepted. SetWithDefaults shows that an omitted
// "confirm" becomes false and an omitted "timeout_ms" becomes kDefaultConfirmTimeoutMs.
// SetAllConfirmed maps the string "all" to kAllChannels; its line is two raw literals that the
// compiler joins. SendWithSuffix keeps the text exactly as given.
INSTANTIATE_TEST_SUITE_P(
    Requests, ApiRequestRead,
    ::testing::Values(
        RequestCase{"Boards", R"({"cmd":"boards"})", BoardsRequest{}},
        RequestCase{"Watch", R"( {"cmd":"watch"} )", WatchRequest{}},
        RequestCase{"State", R"({"cmd":"state","board":"rack2"})", StateRequest{"rack2"}},
        RequestCase{"SetWithDefaults", R"({"cmd":"set","board":"rack2","channel":3,"on":true})",
                    SetRequest{"rack2", 3, true, false, kDefaultConfirmTimeoutMs}},
        RequestCase{"SetAllConfirmed",
                    R"({"cmd":"set","board":"b","channel":"all","on":false,"confirm":true,)"
                    R"("timeout_ms":500})",
                    SetRequest{"b", kAllChannels, false, true, 500}},
        RequestCase{"Pulse", R"({"cmd":"pulse","board":"rack2","channel":16,"seconds":5})",
                    PulseRequest{"rack2", 16, 5}},
        RequestCase{"SendWithSuffix", R"({"cmd":"send","board":"rack2","text":"13K"})",
                    SendRequest{"rack2", "13K"}}),
    [](const testing::TestParamInfo<RequestCase>& info) { return info.param.name; });

// line is a std::string so that DeepNesting can be built at run time. error is only a fragment
// that must appear somewhere in the refusal, not the whole message.
struct RefusalCase {
    const char* name;
    std::string line;
    const char* error;
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class ApiRequestRefused : public ::testing::TestWithParam<RefusalCase> {};

// Three rules hold for every refusal: no request is produced, the fragment appears in the error,
// and the error holds no '\n', so it can travel as a single answer line.
TEST_P(ApiRequestRefused, SaysWhyInOneLine) {
    const ParsedRequest parsed = ParseRequestLine(GetParam().line);
    EXPECT_FALSE(parsed.request.has_value());
    EXPECT_NE(parsed.error.find(GetParam().error), std::string::npos) << parsed.error;
    EXPECT_EQ(parsed.error.find('\n'), std::string::npos);
}

// Empty text and two objects back to back are both "not valid JSON", so a line must hold exactly
// one JSON value. A number for "cmd" gets the same message as a missing "cmd". Misspelt keys are
// refused, not ignored. A quoted "3" is refused even though "all" is a string. 1e300 fails as
// "whole number" before any range check. 65536 is one past the pulse limit. 10000 nested brackets
// must still end in a one-line refusal.
INSTANTIATE_TEST_SUITE_P(
    Refusals, ApiRequestRefused,
    ::testing::Values(
        RefusalCase{"NotJson", "cmd=boards", "not valid JSON"},
        RefusalCase{"Empty", "", "not valid JSON"},
        RefusalCase{"TwoObjects", R"({"cmd":"boards"}{"cmd":"boards"})", "not valid JSON"},
        RefusalCase{"InvalidUtf8", "{\"cmd\":\"\xff\"}", "not valid JSON"},
        RefusalCase{"Array", R"(["boards"])", "a JSON object"},
        RefusalCase{"NoCmd", R"({"board":"a"})", "needs \"cmd\""},
        RefusalCase{"CmdNotAString", R"({"cmd":1})", "needs \"cmd\""},
        RefusalCase{"UnknownCmd", R"({"cmd":"reboot"})", "unknown cmd \"reboot\""},
        RefusalCase{"MisspeltKey",
                    R"({"cmd":"set","board":"a","channel":1,"on":true,"confrim":true})",
                    "unknown key \"confrim\""},
        RefusalCase{"StateWithoutBoard", R"({"cmd":"state"})", "state needs \"board\""},
        RefusalCase{"BoardNotAString", R"({"cmd":"state","board":7})", "must be a string"},
        RefusalCase{"ChannelZero", R"({"cmd":"set","board":"a","channel":0,"on":true})",
                    "from 1 to 16 or \"all\""},
        RefusalCase{"ChannelSeventeen", R"({"cmd":"set","board":"a","channel":17,"on":true})",
                    "from 1 to 16"},
        RefusalCase{"ChannelAsText", R"({"cmd":"set","board":"a","channel":"3","on":true})",
                    "from 1 to 16"},
        RefusalCase{"ChannelFraction", R"({"cmd":"set","board":"a","channel":2.5,"on":true})",
                    "from 1 to 16"},
        RefusalCase{"OnAsNumber", R"({"cmd":"set","board":"a","channel":1,"on":1})",
                    "\"on\" must be true or false"},
        RefusalCase{"SetWithoutOn", R"({"cmd":"set","board":"a","channel":1})", "set needs \"on\""},
        RefusalCase{"TimeoutZero",
                    R"({"cmd":"set","board":"a","channel":1,"on":true,"timeout_ms":0})",
                    "\"timeout_ms\" must be from 1 to 600000"},
        RefusalCase{"HugeTimeout",
                    R"({"cmd":"set","board":"a","channel":1,"on":true,"timeout_ms":1e300})",
                    "whole number"},
        RefusalCase{"PulseTooLong", R"({"cmd":"pulse","board":"a","channel":1,"seconds":65536})",
                    "from 1 to 65535"},
        RefusalCase{"SendTwoCommands", R"({"cmd":"send","board":"a","text":"1314"})",
                    "not one command"},
        RefusalCase{"SendDelayZero", R"({"cmd":"send","board":"a","text":"13:0"})",
                    "1 to 65535 seconds"},
        RefusalCase{"DeepNesting", std::string(10000, '[') + std::string(10000, ']'),
                    "a JSON object"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// Each answer is one JSON object with "ok" first and a final '\n'. ErrorLine escapes quotes and
// turns the embedded newline into a space, so "offline\nretry" reaches the client as "offline
// retry" on one line.
TEST(ApiLines, AnswersAreOneObjectPerLineWithOkFirst) {
    EXPECT_EQ(OkLine(), "{\"ok\":true}\n");
    EXPECT_EQ(ErrorLine("board \"x\" is offline\nretry"),
              "{\"ok\":false,\"error\":\"board \\\"x\\\" is offline retry\"}\n");
    // BoardsLine writes the boards in the order it is given them: rack2 comes out before door.
    EXPECT_EQ(BoardsLine({{"rack2", true, 16}, {"door", false, 4}}),
              "{\"ok\":true,\"boards\":[{\"board\":\"rack2\",\"online\":true,\"channels\":16},"
              "{\"board\":\"door\",\"online\":false,\"channels\":4}]}\n");
}

TEST(ApiLines, StateShowsUnknownChannelsAsNullAndCaptionsAsUtf8) {
    // Fields are positional: board name, online flag, the optional age in milliseconds, then
    // channels given as number, state and caption.
    StateView view{"rack2",
                   true,
                   312,
                   {{1, ChannelState::kOn, "Pump"},
                    {2, ChannelState::kOff, "CH2"},
                    {3, ChannelState::kUnknown, "水泵"}}};
    EXPECT_EQ(StateLine(view),
              "{\"ok\":true,\"board\":\"rack2\",\"online\":true,\"age_ms\":312,\"channels\":["
              "{\"channel\":1,\"on\":true,\"caption\":\"Pump\"},"
              "{\"channel\":2,\"on\":false,\"caption\":\"CH2\"},"
              "{\"channel\":3,\"on\":null,\"caption\":\"水泵\"}]}\n");
    // An empty ageMs turns into "age_ms":null, and an empty channel list is still written, as [].
    view.ageMs.reset();
    view.channels.clear();
    EXPECT_EQ(
        StateLine(view),
        "{\"ok\":true,\"board\":\"rack2\",\"online\":true,\"age_ms\":null,\"channels\":[]}\n");
}

TEST(ApiLines, EventsCarryTheirTimeInUtcWithMilliseconds) {
    // The time point is built from a whole count of milliseconds. Its last three digits, 123,
    // become the ".123" fraction in the text.
    const auto time =
        std::chrono::system_clock::time_point(std::chrono::milliseconds(1797148800123));
    // UtcTimeText gives date and time with three-digit milliseconds and a trailing Z.
    EXPECT_EQ(UtcTimeText(time), "2026-12-13T08:00:00.123Z");
    EXPECT_EQ(StateEventLine("rack2", 3, ChannelState::kOn, time),
              "{\"event\":\"state\",\"board\":\"rack2\",\"channel\":3,\"on\":true,"
              "\"time\":\"2026-12-13T08:00:00.123Z\"}\n");
    // An unknown state is null in events too, just as in StateLine.
    EXPECT_EQ(StateEventLine("rack2", 3, ChannelState::kUnknown, time),
              "{\"event\":\"state\",\"board\":\"rack2\",\"channel\":3,\"on\":null,"
              "\"time\":\"2026-12-13T08:00:00.123Z\"}\n");
    // An online event carries an "online" flag where a state event carries a channel and "on", and
    // both kinds end with "time".
    EXPECT_EQ(OnlineEventLine("rack2", false, time),
              "{\"event\":\"online\",\"board\":\"rack2\",\"online\":false,"
              "\"time\":\"2026-12-13T08:00:00.123Z\"}\n");
}

}  // namespace
