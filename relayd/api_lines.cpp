/*
 * Turns one JSON request line into a typed Request, and formats each answer and event as one JSON
 * line. ParseRequestLine parses the text; ReadRequest picks the command by "cmd" and reads each
 * member through Fields. Any check that fails throws a Refusal, whose one-line reason becomes the
 * error of the ParsedRequest. Output is built as ordered_json, so members appear in the order they
 * are written here. Line dumps each object compactly and adds the newline. BoardObject is shared
 * by the snapshot event and the MQTT state text.
 */
#include "relayd/api_lines.h"

#include <ctime>
#include <initializer_list>
#include <nlohmann/json.hpp>

#include "protocol/command_text.h"

namespace relayd {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Quoted in the refusals for a missing or unknown "cmd"; it names the same commands that
// ReadRequest's branches accept.
constexpr std::string_view kCommandList = "boards, state, set, pulse, send, watch, web-url or log";
// The latest time a log request may name: milliseconds in year 9999.
constexpr long long kMaxTimeMs = 253402300799999LL;

// A refused request: the reason travels as the exception's text.
struct Refusal {
    std::string reason;
};

// The request object's members, checked one by one.
class Fields {
  public:
    Fields(const Json& object, std::string command)
        : object_(object), command_(std::move(command)) {}

    // Refuses members other than "cmd" and these.
    void Allow(std::initializer_list<std::string_view> keys) const {
        // "cmd" is always allowed, and the first other member not in keys throws, so Allow({})
        // refuses any extra member: {"cmd":"boards","x":1} gives unknown key "x" for boards.
        for (const auto& [key, value] : object_.items()) {
            if (key == "cmd") continue;
            bool known = false;
            for (const std::string_view allowed : keys) known = known || key == allowed;
            if (!known) throw Refusal{"unknown key \"" + key + "\" for " + command_};
        }
    }

    std::string Text(const char* key) const {
        const Json& value = Required(key);
        if (!value.is_string()) throw Refusal{std::string("\"") + key + "\" must be a string"};
        return value.get<std::string>();
    }

    // A fallback applies only when the member is missing; a present member must still be a
    // boolean, so "confirm":1 is refused rather than defaulted.
    bool Flag(const char* key, std::optional<bool> fallback = std::nullopt) const {
        if (!object_.contains(key) && fallback) return *fallback;
        const Json& value = Required(key);
        if (!value.is_boolean())
            throw Refusal{std::string("\"") + key + "\" must be true or false"};
        return value.get<bool>();
    }

    // Optional text: empty when the member is missing.
    std::string OptionalText(const char* key) const {
        return object_.contains(key) ? Text(key) : std::string();
    }

    // Floats fail is_number_integer, so 2.0 is refused as not whole. A missing member without a
    // fallback is refused by Required; with one, the fallback is returned unchecked against min
    // and max.
    long long Number(const char* key, long long min, long long max,
                     std::optional<long long> fallback = std::nullopt) const {
        if (!object_.contains(key) && fallback) return *fallback;
        const Json& value = Required(key);
        // Built before both checks, so the type refusal and the range refusal name the same
        // bounds, e.g. "\"timeout_ms\" must be from 1 to 600000" for 0.
        const std::string range = std::to_string(min) + " to " + std::to_string(max);
        if (!value.is_number_integer())
            throw Refusal{std::string("\"") + key + "\" must be a whole number from " + range};
        const auto number = value.get<long long>();
        if (number < min || number > max)
            throw Refusal{std::string("\"") + key + "\" must be from " + range};
        return number;
    }

    // 1..16 or "all".
    int Channel() const {
        const Json& value = Required("channel");
        // Only the exact string "all" is accepted and maps to kAllChannels (0); any other string
        // falls to the refusal.
        if (value.is_string() && value.get<std::string>() == "all") return kAllChannels;
        // The bounds are checked on the long long value before get<int>, so a number too large for
        // int is refused rather than narrowed.
        if (!value.is_number_integer() || value.get<long long>() < 1 ||
            value.get<long long>() > relay::kMaxChannels)
            throw Refusal{"\"channel\" must be a channel number from 1 to 16 or \"all\""};
        return value.get<int>();
    }

  private:
    const Json& Required(const char* key) const {
        const auto found = object_.find(key);
        if (found == object_.end()) throw Refusal{command_ + " needs \"" + std::string(key) + "\""};
        return *found;
    }

    const Json& object_;
    std::string command_;
};

// Allow runs before any value is read, so an unknown key is reported ahead of a bad value. Members
// in the braced initializers are read left to right, so the first faulty one in that order gives
// the refusal.
Request ReadRequest(const Json& object) {
    // Arrays, numbers and strings are refused here before any member lookup.
    if (!object.is_object()) throw Refusal{"a request is a JSON object"};
    const auto cmd = object.find("cmd");
    if (cmd == object.end() || !cmd->is_string())
        throw Refusal{"a request needs \"cmd\": " + std::string(kCommandList)};
    const std::string command = cmd->get<std::string>();
    const Fields fields(object, command);
    if (command == "boards") {
        fields.Allow({});
        return BoardsRequest{};
    }
    if (command == "watch") {
        fields.Allow({});
        return WatchRequest{};
    }
    if (command == "state") {
        fields.Allow({"board"});
        return StateRequest{fields.Text("board")};
    }
    if (command == "set") {
        fields.Allow({"board", "channel", "on", "confirm", "timeout_ms"});
        // "confirm" defaults to false and "timeout_ms" to kDefaultConfirmTimeoutMs. The
        // 1..kMaxConfirmTimeoutMs bound keeps the cast to int exact, and the timeout is accepted
        // even without confirm.
        return SetRequest{fields.Text("board"), fields.Channel(), fields.Flag("on"),
                          fields.Flag("confirm", false),
                          static_cast<int>(fields.Number("timeout_ms", 1, kMaxConfirmTimeoutMs,
                                                         kDefaultConfirmTimeoutMs))};
    }
    if (command == "pulse") {
        fields.Allow({"board", "channel", "seconds"});
        // "seconds" has no fallback and is therefore required; its bounds are those of the ":n"
        // delay suffix, so the cast to int is exact.
        return PulseRequest{fields.Text("board"), fields.Channel(),
                            static_cast<int>(fields.Number("seconds", 1, relay::kMaxDelaySeconds))};
    }
    if (command == "send") {
        fields.Allow({"board", "text"});
        SendRequest send{fields.Text("board"), fields.Text("text")};
        // The raw text is refused when relay::CommandTextFault returns a description, which
        // completes the reason as "\"text\" is ...".
        if (const std::optional<std::string> fault = relay::CommandTextFault(send.text))
            throw Refusal{"\"text\" is " + *fault};
        return send;
    }
    if (command == "web-url") {
        fields.Allow({});
        return WebUrlRequest{};
    }
    if (command == "log") {
        fields.Allow({"board", "since_ms", "limit"});
        // A missing "board" gives the empty string (every board), a missing "since_ms" gives 0,
        // and a missing "limit" gives kDefaultLogEntries.
        return LogRequest{
            fields.OptionalText("board"), fields.Number("since_ms", 0, kMaxTimeMs, 0),
            static_cast<int>(fields.Number("limit", 1, kMaxLogEntries, kDefaultLogEntries))};
    }
    throw Refusal{"unknown cmd \"" + command + "\": " + std::string(kCommandList)};
}

std::string Line(const OrderedJson& object) {
    // An indent of -1 writes a single line. ensure_ascii false keeps UTF-8 as is, and the replace
    // handler puts U+FFFD in place of invalid UTF-8 instead of letting dump throw.
    return object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Unknown becomes JSON null, on becomes true and off becomes false.
OrderedJson StateValue(ChannelState state) {
    if (state == ChannelState::kUnknown) return nullptr;
    return state == ChannelState::kOn;
}

OrderedJson ChannelList(const std::vector<ChannelView>& channels) {
    OrderedJson list = OrderedJson::array();
    for (const ChannelView& channel : channels)
        list.push_back({{"channel", channel.channel},
                        {"on", StateValue(channel.state)},
                        {"caption", channel.caption}});
    return list;
}

// {"board":...,"online":...,"channels":[...]}: a board's state without its age.
OrderedJson BoardObject(const StateView& view) {
    return {
        {"board", view.board}, {"online", view.online}, {"channels", ChannelList(view.channels)}};
}

}  // namespace

ParsedRequest ParseRequestLine(std::string_view line) {
    // With exceptions turned off, malformed text gives a discarded value instead of throwing.
    const Json object = Json::parse(line, nullptr, false);
    if (object.is_discarded()) return {std::nullopt, "the line is not valid JSON"};
    // Only a Refusal becomes an error answer here; other exceptions are not caught.
    try {
        return {ReadRequest(object), {}};
    } catch (const Refusal& refusal) {
        return {std::nullopt, refusal.reason};
    }
}

std::string OkLine() {
    return Line({{"ok", true}});
}

std::string ErrorLine(std::string_view error) {
    std::string text(error);
    // Makes the reason itself a single line of text.
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return Line({{"ok", false}, {"error", text}});
}

std::string BoardsLine(const std::vector<BoardSummary>& boards) {
    OrderedJson list = OrderedJson::array();
    for (const BoardSummary& board : boards)
        list.push_back(
            {{"board", board.board}, {"online", board.online}, {"channels", board.channels}});
    return Line({{"ok", true}, {"boards", list}});
}

std::string StateLine(const StateView& view) {
    // Stays null until the board's first report, after which it is the age in milliseconds.
    OrderedJson age = nullptr;
    if (view.ageMs) age = *view.ageMs;
    return Line({{"ok", true},
                 {"board", view.board},
                 {"online", view.online},
                 {"age_ms", age},
                 {"channels", ChannelList(view.channels)}});
}

// The same object as each entry of the snapshot's "boards", with no trailing newline.
std::string BoardStateJson(const StateView& view) {
    return BoardObject(view).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string WebUrlLine(std::string_view url) {
    return Line({{"ok", true}, {"url", url}});
}

std::string SnapshotEventLine(const std::vector<StateView>& views, std::string_view csrf) {
    OrderedJson boards = OrderedJson::array();
    for (const StateView& view : views) boards.push_back(BoardObject(view));
    return Line({{"event", "snapshot"}, {"csrf", csrf}, {"boards", boards}});
}

std::string StateEventLine(std::string_view board, int channel, ChannelState state,
                           std::chrono::system_clock::time_point time) {
    return Line({{"event", "state"},
                 {"board", board},
                 {"channel", channel},
                 {"on", StateValue(state)},
                 {"time", UtcTimeText(time)}});
}

std::string OnlineEventLine(std::string_view board, bool online,
                            std::chrono::system_clock::time_point time) {
    return Line(
        {{"event", "online"}, {"board", board}, {"online", online}, {"time", UtcTimeText(time)}});
}

std::string UtcTimeText(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(time.time_since_epoch()).count();
    // Floor division for times before the epoch: for ms = -1, seconds is -1 and millis is 999,
    // giving 1969-12-31T23:59:59.999Z. For ms = 1500, seconds is 1 and millis is 500.
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    const long long millis = ((ms % 1000) + 1000) % 1000;
    std::tm utc{};
    // gmtime_r writes into the caller's tm, so concurrent calls do not share a buffer.
    gmtime_r(&seconds, &utc);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    char fraction[8];
    // ".%03lldZ" takes six characters plus the terminator, which fits the eight bytes since millis
    // is 0..999.
    std::snprintf(fraction, sizeof fraction, ".%03lldZ", millis);
    return std::string(text, length) + fraction;
}

}  // namespace relayd
