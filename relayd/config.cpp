/*
 * Parses relayd's INI-style configuration text into a ParsedConfig of boards, schedules, daemon,
 * web and MQTT settings plus a list of faults, each tied to a line number. Reader walks the text
 * line by line, and each header closes the previous section through EndSection before opening the
 * next. Board and schedule sections are built in scratch members and kept only when no fault was
 * added while they were open. Once every line is read, cross-section checks drop boards that share
 * a serve address, then schedules whose board or channel is missing, and sort the faults by line.
 * The free functions below the reader supply the shared checks for numbers, addresses and host
 * names, and the default file and socket paths.
 */
#include "relayd/config.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <set>

namespace relayd {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kBoardSection = "board";
constexpr std::string_view kDaemonSection = "relayd";
constexpr std::string_view kScheduleSection = "schedule";
constexpr std::string_view kWebSection = "web";
constexpr int kMaxPort = 65535;
constexpr std::string_view kCaptionKey = "caption";
// Only these counts are accepted, so 3 fails even though it lies within 1..relay::kMaxChannels.
constexpr int kChannelCounts[] = {1, 2, 4, 8, 16};
constexpr std::size_t kMaxHostNameLength = 253;
constexpr std::size_t kMaxLabelLength = 63;

// Drops spaces, tabs and carriage returns at both ends, so CRLF line endings read like LF ones.
std::string_view Trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// A value without the double quotes that keep blanks at its edges.
std::string_view Unquote(std::string_view value) {
    // A lone '"' is shorter than two characters and stays as it is; quotes inside the value are
    // kept.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return value.substr(1, value.size() - 2);
    return value;
}

bool IsNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

bool IsBoardName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), IsNameCharacter);
}

// Length of the UTF-8 sequence that starts with lead, 0 for a byte that starts none.
int SequenceLength(unsigned char lead) {
    // Lead bytes 0x80..0xC1 give 0: continuation bytes and leads that could only start overlong
    // two-byte forms.
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

bool IsUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int length = SequenceLength(lead);
        // A sequence running past the end of the text fails here, before any of its bytes is read.
        if (length == 0 || i + length > text.size()) return false;
        for (int k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        // For a one-byte sequence at the end there is no next byte, so the lead itself is read; no
        // lead that the check below tests has length 1, and the bounds check above ensures a
        // multi-byte lead has a next byte.
        const auto second = static_cast<unsigned char>(text[i + 1 < text.size() ? i + 1 : i]);
        // Overlong forms, surrogates and code points past U+10FFFF.
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
            (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F))
            return false;
        i += length;
    }
    return true;
}

bool IsHostName(std::string_view name) {
    // The 253-character limit counts a trailing dot, which is then dropped, so "example." checks
    // the single label "example".
    if (name.empty() || name.size() > kMaxHostNameLength) return false;
    if (name.back() == '.') name.remove_suffix(1);
    bool allDigits = true;
    std::size_t start = 0;
    // The loop ends once start passes the end: after the last label end equals size and start
    // becomes size + 1. An empty label, as in "a..b" or a lone ".", fails the check below.
    while (start <= name.size()) {
        std::size_t end = name.find('.', start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view label = name.substr(start, end - start);
        if (label.empty() || label.size() > kMaxLabelLength || label.front() == '-' ||
            label.back() == '-')
            return false;
        for (const char c : label) {
            const bool digit = c >= '0' && c <= '9';
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            if (!digit && !letter && c != '-') return false;
            allDigits = allDigits && digit;
        }
        start = end + 1;
    }
    // All digits and dots is an IPv4 address that did not parse ("300.1.2.3").
    return !allDigits;
}

// Reads the file line by line and collects boards and faults.
class Reader {
  public:
    // Lines are numbered from 1, and a final newline does not add an empty line. The cross-section
    // checks run only after the last section is closed, with serve addresses first, so a board
    // dropped there is already gone when schedules look up their board.
    ParsedConfig Read(std::string_view text) {
        if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
        int number = 0;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            ReadLine(++number, text.substr(start, end - start));
            start = end + 1;
        }
        EndSection();
        CheckServeAddresses();
        CheckSchedules();
        return std::move(result_);
    }

  private:
    // kUnknown marks a header that faulted, so the keys under it are skipped rather than each
    // reported.
    enum class Section { kNone, kBoard, kDaemon, kWeb, kSchedule, kMqtt, kUnknown };

    void Fault(int line, std::string reason) {
        result_.faults.push_back({line, std::move(reason)});
    }

    void ReadLine(int number, std::string_view raw) {
        // Validity is checked on the raw line, before trimming, so a bad byte anywhere on the line
        // faults it.
        if (!IsUtf8(raw)) return Fault(number, "the line is not valid UTF-8");
        const std::string_view line = Trim(raw);
        // Comments are whole lines only; a ';' after a value is part of that value.
        if (line.empty() || line.front() == ';' || line.front() == '#') return;
        if (line.front() == '[') return ReadHeader(number, line);
        // The split is at the first '=', so a value may itself contain '='.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            return Fault(number, "expected \"[section]\" or \"key = value\"");
        const std::string key(Trim(line.substr(0, equals)));
        // Unquoting comes after trimming, so caption1 = "  Pump  " keeps its inner blanks.
        const std::string value(Unquote(Trim(line.substr(equals + 1))));
        if (key.empty()) return Fault(number, "a key is missing before \"=\"");
        switch (section_) {
            case Section::kNone:
                return Fault(number, "key \"" + key + "\" stands before any section");
            case Section::kUnknown:
                return;  // the header's fault is reported once
            case Section::kDaemon:
                return ReadDaemonKey(number, key, value);
            case Section::kWeb:
                return ReadWebKey(number, key, value);
            case Section::kBoard:
                return ReadBoardKey(number, key, value);
            case Section::kSchedule:
                // The duplicate check comes before the schedule reader, so a repeated key faults
                // and its value is not read.
                if (!FirstTime(number, key)) return;
                if (const SafetyKey read = ReadScheduleKey(schedule_, key, value);
                    !read.fault.empty())
                    Fault(number, read.fault);
                return;
            case Section::kMqtt:
                if (!FirstTime(number, key)) return;
                if (const auto fault = ReadMqttKey(*result_.config.mqtt, key, value))
                    Fault(number, *fault);
                return;
        }
    }

    void ReadHeader(int number, std::string_view line) {
        // Closing the previous section first lets its end checks and keep-or-drop decision run
        // before any scratch state is reset.
        EndSection();
        if (line.back() != ']') {
            section_ = Section::kUnknown;
            return Fault(number, "a section header ends with \"]\"");
        }
        const std::string_view inside = Trim(line.substr(1, line.size() - 2));
        if (inside == kDaemonSection || inside == kWebSection) {
            section_ = inside == kDaemonSection ? Section::kDaemon : Section::kWeb;
            sectionLine_ = number;
            keys_.clear();
            return;
        }
        if (inside == kMqttSection) return StartMqttSection(number);
        const std::size_t blank = inside.find_first_of(" \t");
        // substr with npos takes the whole text, so "[schedule]" starts a schedule with an empty
        // name, which StartSchedule then faults; "[boardx]" matches neither prefix and is unknown.
        if (inside.substr(0, blank) == kScheduleSection)
            return StartSchedule(
                number, std::string(blank == std::string_view::npos ? std::string_view()
                                                                    : Trim(inside.substr(blank))));
        if (inside.substr(0, blank) != kBoardSection) {
            section_ = Section::kUnknown;
            return Fault(
                number, "unknown section [" + std::string(inside) +
                            "]: expected [relayd], [web], [mqtt], [board NAME] or [schedule NAME]");
        }
        const std::string name(blank == std::string_view::npos ? std::string_view()
                                                               : Trim(inside.substr(blank)));
        section_ = Section::kBoard;
        keys_.clear();
        board_ = BoardConfig{};
        board_.name = name;
        board_.line = number;
        // Faults counted from here on belong to this board; EndSection keeps the board only if the
        // count is unchanged, so a bad or repeated name also drops it.
        boardFaults_ = result_.faults.size();
        if (!IsBoardName(name))
            return Fault(number, "a board name is made of letters, digits, \"-\" and \"_\"");
        const auto earlier = boardLines_.find(name);
        if (earlier != boardLines_.end())
            return Fault(number, "board \"" + name + "\" is already defined on line " +
                                     std::to_string(earlier->second));
        // Only the first board of a name is recorded, so a later duplicate's fault always points
        // at that first line.
        boardLines_[name] = number;
    }

    // False (with a fault) when the key was already given in this section.
    bool FirstTime(int number, const std::string& key) {
        // keys_ maps each key to the line it first appeared on in the current section.
        const auto [earlier, inserted] = keys_.emplace(key, number);
        if (!inserted)
            Fault(number, "key \"" + key + "\" is already given on line " +
                              std::to_string(earlier->second));
        return inserted;
    }

    void ReadDaemonKey(int number, const std::string& key, const std::string& value) {
        if (const SafetyKey journal = ReadJournalKey(result_.config.journalDays, key, value);
            journal.known) {
            // The journal reader runs before the duplicate check, which only decides whether its
            // fault is reported.
            if (FirstTime(number, key) && !journal.fault.empty()) Fault(number, journal.fault);
            return;
        }
        if (key != "socket") return Fault(number, "unknown key \"" + key + "\" in [relayd]");
        if (!FirstTime(number, key)) return;
        if (!value.starts_with('/'))
            return Fault(number, "socket takes an absolute path (starting with \"/\")");
        result_.config.socketPath = value;
    }

    void ReadWebKey(int number, const std::string& key, const std::string& value) {
        if (key != "listen" && key != "tls-cert" && key != "tls-key")
            return Fault(number, "unknown key \"" + key + "\" in [web]");
        if (!FirstTime(number, key)) return;
        if (key == "tls-cert" || key == "tls-key") {
            if (!value.starts_with('/'))
                return Fault(number, key + " takes an absolute path (starting with \"/\")");
            (key == "tls-cert" ? web_.tlsCert : web_.tlsKey) = value;
            return;
        }
        // ADDRESS:PORT, an IPv6 address in brackets.
        const std::size_t colon = value.rfind(':');
        // Splitting at the last ':' lets an IPv6 address keep its own colons: "[::1]:8080" gives
        // "::1" and 8080.
        std::string address = value.substr(0, colon == std::string::npos ? 0 : colon);
        if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
            address = address.substr(1, address.size() - 2);
        else if (address.find(':') != std::string::npos)
            address.clear();  // an IPv6 address without brackets
        const std::optional<int> port =
            colon == std::string::npos
                ? std::nullopt
                : BoundedNumber(std::string_view(value).substr(colon + 1), 1, kMaxPort);
        // A value with no colon has no port and also faults here; after any fault web_.address
        // stays as it was.
        if (!port || !IsAddressLiteral(address))
            return Fault(number,
                         "listen takes ADDRESS:PORT (an IPv6 address in brackets: [::1]:8080)");
        web_.address = address;
        web_.port = *port;
    }

    void ReadBoardKey(int number, const std::string& key, const std::string& value) {
        // Every board key, known or not, counts as given, so a repeated unknown key is reported as
        // a repeat.
        if (!FirstTime(number, key)) return;
        if (key == "host") {
            if (!IsHostAddress(value))
                return Fault(
                    number, "host \"" + value + "\" is not an IPv4 or IPv6 address or a host name");
            board_.host = value;
        } else if (key == "channels") {
            const std::optional<int> count = BoundedNumber(value, 1, relay::kMaxChannels);
            // Two checks: the text must be a number within 1..relay::kMaxChannels, and it must be
            // one of kChannelCounts.
            if (!count || std::find(std::begin(kChannelCounts), std::end(kChannelCounts), *count) ==
                              std::end(kChannelCounts))
                return Fault(number, "channels takes 1, 2, 4, 8 or 16");
            board_.channels = *count;
        } else if (key == "poll-ms") {
            const std::optional<int> ms = BoundedNumber(value, kMinPollMs, kMaxPollMs);
            if (!ms)
                return Fault(number, "poll-ms takes " + std::to_string(kMinPollMs) + " to " +
                                         std::to_string(kMaxPollMs));
            board_.pollMs = *ms;
        } else if (key == "serve") {
            if (!IsAddressLiteral(value))
                return Fault(number, "serve takes an IPv4 or IPv6 address to listen on");
            board_.serve = value;
        } else if (key == "cloud-server") {
            if (value.empty()) return Fault(number, "cloud-server is empty");
            board_.cloud.server = value;
        } else if (key == "device") {
            if (value.size() != relay::kDeviceIdLength)
                return Fault(number, "device takes the board's " +
                                         std::to_string(relay::kDeviceIdLength) +
                                         "-character device ID");
            board_.cloud.device = value;
        } else if (key == "password") {
            if (value.size() > kMaxPasswordLength)
                return Fault(number, "password takes at most " +
                                         std::to_string(kMaxPasswordLength) + " characters");
            board_.cloud.password = value;
        } else if (key.starts_with(kCaptionKey)) {
            const std::optional<int> channel = BoundedNumber(
                std::string_view(key).substr(kCaptionKey.size()), 1, relay::kMaxChannels);
            // The leading-zero check rejects "caption01", which BoundedNumber would read as 1; a
            // bare "caption" has an empty suffix, makes channel empty and stops before the index
            // is read.
            if (!channel || key[kCaptionKey.size()] == '0')
                return Fault(number, "unknown key \"" + key +
                                         "\" (captions are caption1 to "
                                         "caption16)");
            // Captions are stored by channel minus one, so caption16 fills index 15.
            board_.captions[*channel - 1] = value;
        } else if (const SafetyKey safety = ReadSafetyKey(board_.safety, key, value);
                   safety.known) {
            if (!safety.fault.empty()) Fault(number, safety.fault);
        } else {
            Fault(number, "unknown key \"" + key + "\" in [board " + board_.name + "]");
        }
    }

    void StartSchedule(int number, const std::string& name) {
        section_ = Section::kSchedule;
        keys_.clear();
        schedule_ = ScheduleConfig{};
        schedule_.name = name;
        schedule_.line = number;
        // boardFaults_ serves schedules the same way, keeping the schedule only if no fault
        // arrives before EndSchedule.
        boardFaults_ = result_.faults.size();
        if (!IsBoardName(name))
            return Fault(number, "a schedule name is made of letters, digits, \"-\" and \"_\"");
        const auto [earlier, inserted] = scheduleLines_.emplace(name, number);
        if (!inserted)
            Fault(number, "schedule \"" + name + "\" is already defined on line " +
                              std::to_string(earlier->second));
    }

    // Keeps the finished schedule when it has no fault.
    void EndSchedule() {
        section_ = Section::kNone;
        // The presence of board and channel is taken from keys_, since the schedule's own fields
        // cannot tell a missing key from a default.
        if (const auto fault =
                ScheduleFault(schedule_, keys_.contains("board"), keys_.contains("channel")))
            Fault(schedule_.line, *fault);
        if (result_.faults.size() == boardFaults_) result_.config.schedules.push_back(schedule_);
    }

    // A schedule must name a configured board and one of its channels.
    void CheckSchedules() {
        // Board names map to their channel counts, taken from the boards that survived their own
        // checks.
        std::map<std::string, int> channels;
        for (const BoardConfig& board : result_.config.boards)
            channels[board.name] = board.channels;
        std::erase_if(result_.config.schedules, [&](const ScheduleConfig& schedule) {
            const auto board = channels.find(schedule.board);
            if (board == channels.end()) {
                Fault(schedule.line, "schedule \"" + schedule.name + "\" names board \"" +
                                         schedule.board + "\", which is not configured");
                return true;
            }
            // A schedule for channel 5 on a board with 4 channels is removed here with a fault on
            // the schedule's header line.
            if (schedule.channel > board->second) {
                Fault(schedule.line, "schedule \"" + schedule.name + "\" names channel " +
                                         std::to_string(schedule.channel) + ", but board \"" +
                                         schedule.board + "\" has " +
                                         std::to_string(board->second) + " channels");
                return true;
            }
            return false;
        });
        // End-of-section and cross-section faults are appended late but carry header lines; a
        // stable sort puts them in line order and keeps same-line faults in the order they were
        // found.
        std::stable_sort(
            result_.faults.begin(), result_.faults.end(),
            [](const ConfigFault& a, const ConfigFault& b) { return a.line < b.line; });
    }

    void StartMqttSection(int number) {
        keys_.clear();
        if (result_.config.mqtt) {
            // A second [mqtt] becomes kUnknown, so its keys are skipped, and the first section's
            // settings stay.
            section_ = Section::kUnknown;
            return Fault(number, "[mqtt] is already given on line " +
                                     std::to_string(result_.config.mqtt->line));
        }
        section_ = Section::kMqtt;
        result_.config.mqtt.emplace().line = number;
    }

    // Checks the finished section; a board is kept when it has no fault.
    void EndSection() {
        if (section_ == Section::kSchedule) return EndSchedule();
        if (section_ == Section::kWeb) EndWebSection();
        if (section_ == Section::kMqtt) {
            std::set<std::string> keys;
            // MqttSectionFault takes only the key names, so the line numbers are dropped here.
            for (const auto& [key, line] : keys_) keys.insert(key);
            if (const auto fault = MqttSectionFault(keys)) Fault(result_.config.mqtt->line, *fault);
        }
        if (section_ != Section::kBoard) return;
        section_ = Section::kNone;
        // The else-if chain reports at most one link fault per board, the first that applies,
        // while the safety check below runs regardless.
        const bool cloudKeys = keys_.contains("cloud-server") || keys_.contains("device") ||
                               keys_.contains("password");
        if (keys_.contains("host") && cloudKeys)
            Fault(board_.line, "board \"" + board_.name +
                                   "\" has both host and cloud keys: give one or the other");
        else if (!keys_.contains("host") && !keys_.contains("cloud-server"))
            Fault(board_.line, "board \"" + board_.name + "\" needs host or cloud-server");
        else if (cloudKeys && (!keys_.contains("device") || !keys_.contains("password")))
            Fault(board_.line, "board \"" + board_.name +
                                   "\" reached through the cloud needs device and password");
        if (const auto fault = SafetyFault(board_.safety, board_.channels))
            Fault(board_.line, "board \"" + board_.name + "\": " + *fault);
        // A board that failed any check, including a bad key line inside it, is left out of the
        // result.
        if (result_.faults.size() == boardFaults_) result_.config.boards.push_back(board_);
    }

    // Keeps the web page's settings when they are whole.
    void EndWebSection() {
        section_ = Section::kNone;
        // Faults here go on the [web] header line recorded in sectionLine_.
        if (!keys_.contains("listen"))
            return Fault(sectionLine_, "[web] needs listen = ADDRESS:PORT");
        if (keys_.contains("tls-cert") != keys_.contains("tls-key"))
            return Fault(sectionLine_, "[web] needs both tls-cert and tls-key, or neither");
        // A listen value that faulted leaves the address empty, so a section whose listen failed
        // is not kept.
        if (!web_.address.empty()) result_.config.web = web_;
    }

    // A board that would listen where an earlier one does is left out.
    void CheckServeAddresses() {
        std::map<std::string, std::string> served;  // address -> board
        std::vector<BoardConfig>& boards = result_.config.boards;
        std::erase_if(boards, [&](const BoardConfig& board) {
            // Boards without serve never clash; among boards that share one, the first in file
            // order keeps it.
            if (board.serve.empty()) return false;
            const auto [earlier, inserted] = served.emplace(board.serve, board.name);
            if (!inserted)
                Fault(board.line, "board \"" + board.name + "\" serves on " + board.serve +
                                      ", as board \"" + earlier->second + "\" does");
            return !inserted;
        });
        std::stable_sort(
            result_.faults.begin(), result_.faults.end(),
            [](const ConfigFault& a, const ConfigFault& b) { return a.line < b.line; });
    }

    ParsedConfig result_;
    Section section_ = Section::kNone;
    BoardConfig board_;
    ScheduleConfig schedule_;
    std::map<std::string, int> scheduleLines_;
    // Fault count when the current board or schedule section opened, used for the keep-or-drop
    // test.
    std::size_t boardFaults_ = 0;
    int sectionLine_ = 0;
    WebConfig web_;
    // Cleared at every section start, so duplicate keys are caught only within one section.
    std::map<std::string, int> keys_;
    std::map<std::string, int> boardLines_;
};

}  // namespace

std::string BoardConfig::Caption(int channel) const {
    // channel runs from 1, so captions[channel - 1] covers 1..16; an empty caption falls back to
    // "CH" plus the number, so channel 3 gives "CH3".
    const std::string& caption = captions[channel - 1];
    return caption.empty() ? "CH" + std::to_string(channel) : caption;
}

bool BoardConfig::SameLink(const BoardConfig& other) const {
    // Only host, cloud, channels and pollMs are compared; a change to captions or serve leaves the
    // link the same.
    return host == other.host && cloud == other.cloud && channels == other.channels &&
           pollMs == other.pollMs;
}

ParsedConfig ParseConfig(std::string_view text) {
    return Reader().Read(text);
}

std::string FormatFaults(std::string_view file, const std::vector<ConfigFault>& faults) {
    std::string lines;
    for (const ConfigFault& fault : faults)
        lines += std::string(file) + ":" + std::to_string(fault.line) + ": " + fault.reason + "\n";
    return lines;
}

std::string DefaultConfigPath(const char* xdgConfigHome, const char* home) {
    // A relative or empty XDG_CONFIG_HOME is ignored; with no HOME either, the path starts at
    // "/.config/".
    if (xdgConfigHome != nullptr && *xdgConfigHome == '/')
        return std::string(xdgConfigHome) + "/" + std::string(kConfigFileBelowXdg);
    return std::string(home != nullptr ? home : "") + "/.config/" +
           std::string(kConfigFileBelowXdg);
}

std::string DefaultSocketPath(const char* xdgRuntimeDir) {
    // Empty when XDG_RUNTIME_DIR is unset or relative, leaving the caller to require socket in
    // [relayd].
    if (xdgRuntimeDir == nullptr || *xdgRuntimeDir != '/') return {};
    return std::string(xdgRuntimeDir) + "/" + std::string(kSocketFileName);
}

bool IsAddressLiteral(const std::string& text) {
    // The buffer fits an IPv6 address and so also an IPv4 one; the bytes are parsed only to test
    // the text and are not kept.
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(AF_INET, text.c_str(), address) == 1 ||
           inet_pton(AF_INET6, text.c_str(), address) == 1;
}

std::optional<int> BoundedNumber(std::string_view text, int min, int max) {
    int value = 0;
    // from_chars takes no leading blanks and no '+', and it reports out-of-range values as an
    // error; "12x" stops before the 'x', and the end check then rejects it.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < min || value > max)
        return std::nullopt;
    return value;
}

bool IsHostAddress(const std::string& text) {
    return IsAddressLiteral(text) || IsHostName(text);
}

}  // namespace relayd
