/*
 * Turns relayctl's argument list into a Request. Arguments starting with "--" are matched against
 * the Options table, whose entries check the value and write a field of the request. Other
 * arguments are collected as words: the first must be a command in kCommands, and ParseOperands
 * checks the rest. --help and --version are only noted during the scan, so they win once the whole
 * list has been read without an error. The finished request is then checked against
 * kRefusedCombinations, and the first problem anywhere becomes a usage-error result carrying one
 * error line.
 */
#include "ctl/arguments.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <optional>
#include <string_view>

#include "ctl/since_time.h"
#include "platform/number_text.h"
#include "protocol/relay_protocol.h"

namespace ctl {

namespace {

// Longest --timeout, in milliseconds (one hour).
constexpr int kMaxTimeoutMs = 3'600'000;
// Highest TCP port number.
constexpr int kMaxPort = 65535;

// One option: its name, whether it takes a value, and how it changes the request. apply
// returns an error line, or nothing when the value is fine.
struct OptionSpec {
    // Matched against the text between "--" and any '='.
    std::string_view name;
    bool takesValue;
    // Receives the request and the value (empty for options without one), and returns a complete
    // error line or nothing.
    std::function<std::optional<std::string>(Request&, const std::string&)> apply;
};

// Checks a text value and gives what to store: the value as it is or in its plain form.
using TextCheck = std::function<std::optional<std::string>(std::string& value)>;

// Any text, empty too.
std::optional<std::string> AnyText(std::string&) {
    // --device and --password accept anything, the empty string included.
    return std::nullopt;
}

// A value that must not be empty.
std::optional<std::string> NotEmpty(std::string& value) {
    // An empty --config, --board or --socket is refused here.
    if (value.empty()) return std::string("needs a value that is not empty");
    return std::nullopt;
}

// True when the text holds a line break or another control character.
bool HasControlCharacters(std::string_view text) {
    // Bytes below 0x20 and DEL count as control characters; bytes from 0x80 up, such as UTF-8
    // sequences, do not.
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// A host name or address; an IPv6 address may stand in brackets ("[::1]"), which are dropped.
std::optional<std::string> HostValue(std::string& value) {
    // Control characters are checked before the brackets are stripped. "[::1]" is stored as "::1",
    // while "[]" becomes empty and is refused by NotEmpty.
    if (HasControlCharacters(value)) return "takes a name or an address, not " + Quoted(value);
    if (value.size() >= 2 && value.front() == '[' && value.back() == ']')
        value = value.substr(1, value.size() - 2);
    return NotEmpty(value);
}

// HOST or HOST:PORT (an IPv6 address in brackets, "[::1]:6724"), no scheme or path.
std::optional<std::string> ServerValue(std::string& value) {
    if (HasControlCharacters(value)) return "takes HOST[:PORT], not " + Quoted(value);
    if (value.find("://") != std::string::npos || value.find('/') != std::string::npos)
        return "takes HOST[:PORT] without a scheme or path, not " + Quoted(value);
    // host and port are split only to validate them; value itself is stored unchanged, brackets
    // and port included.
    std::string host = value;
    std::string port;
    // "[::1]:6724" gives host "::1" and port "6724". "[::1]x" is refused, because whatever follows
    // ']' must start with ':'.
    if (value.starts_with('[')) {
        const std::size_t close = value.find(']');
        if (close == std::string::npos)
            return "has no ']' after the IPv6 address in " + Quoted(value);
        host = value.substr(1, close - 1);
        const std::string rest = value.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(':'))
            return "takes HOST[:PORT], not " + Quoted(value);
        if (!rest.empty()) port = rest.substr(1);
        // A bare trailing colon becomes "-", which no number parse accepts, so "[::1]:" is refused
        // as a bad port rather than taken as having no port.
        if (rest == ":") port = "-";  // a colon without a port
    } else if (const std::size_t colon = value.find(':'); colon != std::string::npos) {
        // Two colons without brackets are taken as an unbracketed IPv6 address, so "::1" and
        // "a:b:c" are both refused.
        if (value.find(':', colon + 1) != std::string::npos)
            return "takes an IPv6 address in brackets ([ADDRESS]:PORT), not " + Quoted(value);
        host = value.substr(0, colon);
        port = value.substr(colon + 1);
        // As with brackets, "host:" is refused for its empty port.
        if (port.empty()) port = "-";
    }
    // This catches "[]:80" and ":80".
    if (host.empty()) return "names no host in " + Quoted(value);
    // number only receives the parsed port, which is not kept.
    int number = 0;
    if (!port.empty() && !ParseBoundedNumber(port, 1, kMaxPort, number))
        return "takes a port from 1 to 65535, not " + Quoted(value);
    return std::nullopt;
}

// A time for --since (see SinceMs).
std::optional<std::string> SinceValue(std::string& value) {
    // Only whether SinceMs accepts the text is used; --since stores the text, not a computed time.
    if (!SinceMs(value, 0))
        return "takes YYYY-MM-DD[ HH:MM[:SS]] (local time) or a span such as 30m, 12h or 7d, "
               "not " +
               Quoted(value);
    return std::nullopt;
}

// An option that stores its text value once check accepts it.
OptionSpec TextOption(std::string_view name, std::optional<std::string> Request::*field,
                      TextCheck check) {
    // check may rewrite value (HostValue drops the brackets) before it is stored. A repeated
    // option overwrites the earlier value.
    return {name, true, [name, field, check](Request& request, const std::string& text) {
                std::string value = text;
                if (std::optional<std::string> error = check(value))
                    return std::optional<std::string>("--" + std::string(name) + " " + *error);
                request.*field = value;
                return std::optional<std::string>();
            }};
}

// An option that switches a flag on.
OptionSpec FlagOption(std::string_view name, bool Request::*field) {
    // Repeating a flag is harmless.
    return {name, false, [field](Request& request, const std::string&) {
                request.*field = true;
                return std::optional<std::string>();
            }};
}

// An option that sets the transport; --udp and --cloud exclude each other.
OptionSpec TransportOption(std::string_view name, Transport transport) {
    return {name, false, [transport](Request& request, const std::string&) {
                // Repeating the same transport option is accepted. Only a transport other than
                // kTcp, already set by the other option, is refused, so "--udp --cloud" fails in
                // either order.
                if (request.transport != Transport::kTcp && request.transport != transport)
                    return std::optional<std::string>("--udp and --cloud exclude each other");
                request.transport = transport;
                return std::optional<std::string>();
            }};
}

// An option that takes a whole number within [min, max].
OptionSpec NumberOption(std::string_view name, int min, int max,
                        std::function<void(Request&, int)> store) {
    return {name, true, [name, min, max, store](Request& request, const std::string& value) {
                int number = 0;
                // "--timeout 0" gives "--timeout takes a number from 1 to 3600000, not '0'". store
                // runs only when the number is in range.
                if (!ParseBoundedNumber(value, min, max, number))
                    return std::optional<std::string>(
                        "--" + std::string(name) + " takes a number from " + std::to_string(min) +
                        " to " + std::to_string(max) + ", not " + Quoted(value));
                store(request, number);
                return std::optional<std::string>();
            }};
}

const std::vector<OptionSpec>& Options() {
    // Built once, on first use. Lookup is by exact, case-sensitive name, so each name must appear
    // only once.
    static const std::vector<OptionSpec> options = {
        TextOption("host", &Request::host, HostValue),
        TextOption("server", &Request::server, ServerValue),
        TextOption("device", &Request::device, AnyText),
        TextOption("password", &Request::password, AnyText),
        TextOption("config", &Request::configFile, NotEmpty),
        TextOption("board", &Request::board, NotEmpty),
        TextOption("socket", &Request::socket, NotEmpty),
        TextOption("since", &Request::since, SinceValue),
        TransportOption("udp", Transport::kUdp),
        TransportOption("cloud", Transport::kCloud),
        NumberOption("channels", 1, relay::kMaxChannels,
                     [](Request& request, int count) { request.channelCount = count; }),
        NumberOption("timeout", 1, kMaxTimeoutMs,
                     [](Request& request, int ms) { request.timeoutMs = ms; }),
        FlagOption("confirm", &Request::confirm),
        FlagOption("json", &Request::json),
    };
    return options;
}

// What the words after a command word are.
enum class Operands {
    kNone,            // state, all-on, all-off
    kChannels,        // on, off: one or more
    kChannel,         // toggle: exactly one
    kChannelSeconds,  // pulse
    kText,            // send
};

// A command word, what follows it, and how the error line names that.
struct CommandSpec {
    std::string_view word;
    Action action;
    Operands operands;
    std::string_view usage;
};

// usage begins with a space so that it follows "takes" directly, as in "toggle takes CH"; an empty
// usage reads "takes nothing".
constexpr CommandSpec kCommands[] = {
    {"state", Action::kState, Operands::kNone, ""},
    {"on", Action::kOn, Operands::kChannels, " CH..."},
    {"off", Action::kOff, Operands::kChannels, " CH..."},
    {"toggle", Action::kToggle, Operands::kChannel, " CH"},
    {"pulse", Action::kPulse, Operands::kChannelSeconds, " CH SECONDS"},
    {"all-on", Action::kAllOn, Operands::kNone, ""},
    {"all-off", Action::kAllOff, Operands::kNone, ""},
    {"send", Action::kSend, Operands::kText, " TEXT"},
    {"boards", Action::kBoards, Operands::kNone, ""},
    {"watch", Action::kWatch, Operands::kNone, ""},
    {"web-url", Action::kWebUrl, Operands::kNone, ""},
    {"log", Action::kLog, Operands::kNone, ""},
};

// Reads a channel word into the request; an error line when it is none.
std::optional<std::string> AddChannel(const std::string& word, Request& request) {
    // Channels are appended in the order given and duplicates are kept, so "on 3 3" lists channel
    // 3 twice.
    int channel = 0;
    if (!ParseBoundedNumber(word, 1, relay::kMaxChannels, channel))
        return "channel " + Quoted(word) + " is not a number from 1 to 16";
    request.channels.push_back(channel);
    return std::nullopt;
}

// Reads the words after the command word into the request; an error line when they do not
// fit the command.
std::optional<std::string> ParseOperands(const CommandSpec& command,
                                         const std::vector<std::string>& words, Request& request) {
    // Built up front for every error case below; for example, "pulse 3" gets "pulse takes CH
    // SECONDS".
    const std::string usage =
        std::string(command.word) + " takes" +
        (command.usage.empty() ? std::string(" nothing") : std::string(command.usage));
    switch (command.operands) {
        case Operands::kNone:
            // state, all-on, boards and the other commands without operands refuse any extra word.
            if (!words.empty()) return usage;
            return std::nullopt;
        case Operands::kChannels:
            if (words.empty()) return usage;
            for (const std::string& word : words)
                if (std::optional<std::string> error = AddChannel(word, request)) return error;
            return std::nullopt;
        case Operands::kChannel:
            // toggle takes exactly one channel, so "toggle 1 2" gets the usage line.
            if (words.size() != 1) return usage;
            return AddChannel(words[0], request);
        case Operands::kChannelSeconds:
            if (words.size() != 2) return usage;
            if (std::optional<std::string> error = AddChannel(words[0], request)) return error;
            // The channel is checked first, so "pulse 99 x" reports the channel. SECONDS is parsed
            // straight into pulseSeconds.
            if (!ParseBoundedNumber(words[1], 1, relay::kMaxDelaySeconds, request.pulseSeconds))
                return "pulse SECONDS " + Quoted(words[1]) + " is not a number from 1 to " +
                       std::to_string(relay::kMaxDelaySeconds);
            return std::nullopt;
        case Operands::kText:
            if (words.size() != 1) return usage;
            // An empty argument such as "" is one word, but not a command text.
            if (words[0].empty()) return std::string("send needs a command text");
            request.rawText = words[0];
            return std::nullopt;
    }
    // Reached only for a value outside the listed enumerators.
    return usage;
}

// A combination of command and options that cannot work or means nothing.
struct RefusedCombinationRule {
    bool (*applies)(const Request& request);
    std::string_view error;
};

bool ReadsTheBoard(const Request& request) {
    // These are the commands that need the board's answer: state, toggle (which switches against
    // the state the board reports) and send with exactly the state-query text.
    return request.action == Action::kState || request.action == Action::kToggle ||
           (request.action == Action::kSend && request.rawText == relay::kStateQuery);
}

bool EveryBoard(const Request& request) {
    return request.action == Action::kBoards || request.action == Action::kWatch ||
           request.action == Action::kWebUrl;
}

// Rules are tried in table order and only the first that applies is reported, so moving a rule
// changes which message a request with several problems gets.
constexpr RefusedCombinationRule kRefusedCombinations[] = {
    {[](const Request& r) {
         return r.ThroughRelayd() && (r.transport != Transport::kTcp || r.host || r.server ||
                                      r.device || r.password || r.configFile);
     },
     "--board, boards, watch, web-url and log go through relayd: --host, --udp, --cloud, "
     "--server, --device, --password and --config do not apply"},
    {[](const Request& r) { return EveryBoard(r) && r.board.has_value(); },
     "boards, watch and web-url cover every board: --board does not apply"},
    {[](const Request& r) { return r.socket.has_value() && !r.ThroughRelayd(); },
     "--socket applies with --board, boards, watch, web-url and log"},
    {[](const Request& r) { return r.since.has_value() && r.action != Action::kLog; },
     "--since applies to log only"},
    {[](const Request& r) { return r.transport == Transport::kUdp && ReadsTheBoard(r); },
     "the board never answers over UDP: state, toggle and send 00 need TCP or --cloud"},
    {[](const Request& r) { return r.transport == Transport::kUdp && r.confirm; },
     "the board never answers over UDP: --confirm needs TCP or --cloud"},
    {[](const Request& r) {
         return r.confirm && (r.action == Action::kState || r.action == Action::kSend);
     },
     "--confirm applies to on, off, toggle, pulse, all-on and all-off"},
    {[](const Request& r) {
         return r.json && r.action != Action::kState && r.action != Action::kBoards &&
                r.action != Action::kWatch && r.action != Action::kLog;
     },
     "--json applies to state, boards, watch and log only"},
    {[](const Request& r) {
         // With TCP or UDP, cloud credentials given on the command line are refused rather than
         // ignored.
         return r.transport != Transport::kCloud && (r.server || r.device || r.password);
     },
     "--server, --device and --password apply with --cloud only"},
    {[](const Request& r) { return r.transport == Transport::kCloud && r.host.has_value(); },
     "--host does not apply with --cloud"},
};

// The error line of the first refused combination the request makes.
std::optional<std::string> RefusedCombination(const Request& request) {
    for (const RefusedCombinationRule& rule : kRefusedCombinations)
        if (rule.applies(request)) return std::string(rule.error);
    return std::nullopt;
}

// "-x": a single-dash option, which relayctl does not have. "-1" is a (bad) number word.
bool IsShortOption(const std::string& argument) {
    // "-x" and "-host" are short options. "-" and "-1" are not, so they become words; "-1" then
    // fails as a channel, and "-" as a first word fails as a command.
    return argument.size() > 1 && argument[0] == '-' && argument[1] != '-' &&
           !std::isdigit(static_cast<unsigned char>(argument[1]));
}

// Applies the "--name" or "--name=value" argument at arguments[i], taking its value from the
// next argument when needed (i then moves on); an error line when it does not fit.
std::optional<std::string> ApplyOption(const std::vector<std::string>& arguments, std::size_t& i,
                                       Request& request) {
    const std::string& argument = arguments[i];
    // The first '=' splits the name from the value: "--host=a=b" names host with the value "a=b",
    // and "--=x" has an empty name that matches no option.
    const std::size_t equals = argument.find('=');
    const std::string name =
        argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const auto& options = Options();
    const auto spec =
        std::find_if(options.begin(), options.end(),
                     [&name](const OptionSpec& option) { return option.name == name; });
    // The name is escaped in the message, so control characters in it appear as \n or \xHH.
    if (spec == options.end()) return "unknown option --" + Escaped(name);
    std::string value;
    if (spec->takesValue) {
        if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            // The next argument is taken whatever it looks like, so "--host --udp" consumes
            // "--udp" and stores it as the host.
            value = arguments[++i];
        } else {
            return "--" + name + " needs a value";
        }
    } else if (equals != std::string::npos) {
        // A flag such as "--json=1" is refused, because flags take no value.
        return "--" + name + " takes no value";
    }
    // value is empty for options that take none.
    return spec->apply(request, value);
}

}  // namespace

std::string Quoted(std::string_view text) {
    return "'" + Escaped(text) + "'";
}

// \n, \r and \t keep their short escapes and other control bytes become \xHH. Everything else
// passes through unchanged, bytes from 0x80 up included, so UTF-8 text stays readable.
std::string Escaped(std::string_view text) {
    std::string quoted;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            quoted += "\\n";
        } else if (c == '\r') {
            quoted += "\\r";
        } else if (c == '\t') {
            quoted += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            char escaped[8];
            // Four characters plus the terminator fit in the 8-byte buffer.
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted;
}

// value is written only on success; otherwise it keeps its earlier content.
bool ParseBoundedNumber(const std::string& text, int min, int max, int& value) {
    // Digits only: the rules' defaults allow no sign, blank or prefix.
    const std::optional<std::int64_t> parsed =
        platform::ParseNumber(text, platform::NumberRules{.min = min, .max = max});
    if (!parsed) return false;
    value = static_cast<int>(*parsed);
    return true;
}

ParsedArguments ParseArguments(const std::vector<std::string>& arguments) {
    ParsedArguments result;
    // Every failure goes through fail, which marks the result as a usage error with its line. The
    // request may still hold the fields already applied.
    auto fail = [&result](std::string error) {
        result.kind = Parsed::kUsageError;
        result.error = std::move(error);
        return result;
    };
    bool help = false;
    bool version = false;
    bool optionsEnded = false;
    std::vector<std::string> words;
    // i is passed to ApplyOption by reference, because an option may consume the argument that
    // follows it.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // After "--" every argument is a word, so "send -- --x" sends "--x" and "-- --help" is a
        // command word.
        if (optionsEnded) {
            words.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "--version") {
            (argument == "--help" ? help : version) = true;
        } else if (argument.starts_with("--")) {
            if (std::optional<std::string> error = ApplyOption(arguments, i, result.request))
                return fail(*error);
        } else if (IsShortOption(argument)) {
            // The argument is escaped but not quoted here, giving for example "unknown option -x
            // (options are spelt --name)".
            return fail("unknown option " + Escaped(argument) + " (options are spelt --name)");
        } else {
            words.push_back(argument);
        }
    }
    // Help and version are answered before a command is required, and help wins when both are
    // given.
    if (help) {
        result.kind = Parsed::kHelp;
        return result;
    }
    if (version) {
        result.kind = Parsed::kVersion;
        return result;
    }
    if (words.empty()) return fail("no command given (see relayctl --help)");
    // Command words match exactly and are case-sensitive.
    const auto command =
        std::find_if(std::begin(kCommands), std::end(kCommands),
                     [&words](const CommandSpec& spec) { return spec.word == words[0]; });
    if (command == std::end(kCommands)) return fail("unknown command " + Quoted(words[0]));
    result.request.action = command->action;
    // operands copies the words after the command word; "on 1 2" gives "1" and "2".
    const std::vector<std::string> operands(words.begin() + 1, words.end());
    if (std::optional<std::string> error = ParseOperands(*command, operands, result.request))
        return fail(*error);
    // Combinations are checked after the operands, because rules such as ReadsTheBoard look at
    // rawText.
    if (std::optional<std::string> error = RefusedCombination(result.request)) return fail(*error);
    result.kind = Parsed::kRun;
    return result;
}

std::string HelpText() {
    // The channel and delay ranges in the help come from the protocol constants.
    const std::string channels = "1.." + std::to_string(relay::kMaxChannels);
    const std::string delays = "1.." + std::to_string(relay::kMaxDelaySeconds);
    return R"(Usage: relayctl [OPTIONS] COMMAND
Reads and switches the relays of a ZM-470 board over TCP 6722, UDP 6723 or the cloud service.

Commands:
  state               print each channel in use: number, on/off/unknown, caption
  on CH...            switch channels on (CH = )" +
           channels + R"()
  off CH...           switch channels off
  toggle CH           switch a channel against the state the board reports now
  pulse CH SECONDS    switch on now; the board switches it back after SECONDS ()" +
           delays + R"()
  all-on | all-off    switch every channel
  send TEXT           send one raw command text; "00" prints the board's report as received
  boards              through relayd: each board, online or offline, and its channels
  watch               through relayd: one line per state or online change until stopped
  web-url             through relayd: the web page's address with its access token
  log                 through relayd: its journal (commands with who sent them, refusals,
                      changes, online/offline), oldest first; --board and --since filter it

Options:
  --host ADDRESS      the board: a name or an address, IPv6 also as [::1] (default: Host
                      of Config.ini)
  --udp               send over UDP 6723 (one way: no state, toggle, send 00 or --confirm)
  --cloud             go through the cloud service
  --server HOST[:PORT], --device ID, --password TEXT
                      cloud service and credentials (default: Cloud Server, Device and
                      Password of Config.ini); a device ID has 14 characters
  --config FILE       settings file, any readable file (/dev/stdin too) (default: Config.ini
                      beside the program, else the per-user one)
  --channels N        channels shown by state (default: Channel Count)
  --timeout MS        bound of the whole call, name lookup included (default 2000)
  --confirm           after switching, query until the relays show the requested state
  --json              state (boards, watch) as JSON ("on": null for an unknown channel)
  --board NAME        go through relayd to its board NAME (every command above)
  --since TIME        log from TIME on: YYYY-MM-DD[ HH:MM[:SS]] in local time, or a span
                      before now such as 30m, 12h or 7d
  --socket PATH       relayd's API socket (default: $XDG_RUNTIME_DIR/relayd.sock when it
                      exists, else /run/relayd/relayd.sock)
  --help, --version

A channel the board's report does not tell (an 8-channel report says nothing of channels
9 to 16) is unknown: state prints "unknown", toggle refuses it, --confirm never counts it.

Exit codes: 0 done (and confirmed); 1 not reached, no whole report in time, refused, or
the output could not be written; 2 usage error or a settings file that cannot be read;
3 --confirm saw a different state (or an unknown channel) at the time-out.
)";
}

}  // namespace ctl
