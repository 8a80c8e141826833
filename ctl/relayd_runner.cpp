/*
 * Carries out one relayctl call as JSON requests to relayd and prints the answers.
 * RunThroughRelayd picks the request by action. Ask writes it and reads one answer line within the
 * call's deadline, and each answer must be an object with "ok". A false "ok" goes through Outcome,
 * which prints relayd's error and picks the exit code. Toggle asks for the state before it sends a
 * set, and watch reads an event stream after its first answer. ordered_json keeps keys in the
 * order they were written, so requests serialize with "cmd" first.
 */
#include "ctl/relayd_runner.h"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

#include "ctl/since_time.h"

namespace ctl {

namespace {

using Json = nlohmann::ordered_json;

// What relayd's error text starts with when a confirmed set timed out.
constexpr std::string_view kNotConfirmed = "not confirmed";

// One channel's state word: "on", "off" or, before any report covers it, "unknown".
std::string StateWord(const Json& on) {
    // A missing or null "on", as for a channel no report has covered yet, is not boolean and reads
    // as unknown.
    if (on.is_boolean()) return on.get<bool>() ? "on" : "off";
    return "unknown";
}

// Sends one request and reads its answer; an answer that is no JSON object is relayd's
// fault, reported as a LinkError.
Json Ask(RelaydClient& relayd, const Json& request, const Deadline& deadline) {
    relayd.Write(request.dump());
    // Parsing with exceptions off yields a discarded value for text that is not JSON. That value
    // fails is_object below, so bad input becomes a LinkError instead of a parse exception.
    const Json answer = Json::parse(relayd.ReadLine(deadline), nullptr, false);
    if (!answer.is_object() || !answer.contains("ok"))
        throw LinkError("relayd gave an answer that is not one JSON object");
    return answer;
}

// The exit code for an answer, with relayd's error as one line on err.
ExitCode Outcome(const Json& answer, std::ostream& err) {
    if (answer.value("ok", false)) return ExitCode::kDone;
    const std::string error = answer.value("error", std::string("relayd refused the request"));
    err << "relayctl: " << error << '\n';
    // An error text that begins with "not confirmed" exits 3; any other refusal exits 1, including
    // one that carries no error text.
    return error.starts_with(kNotConfirmed) ? ExitCode::kNotConfirmed : ExitCode::kFailed;
}

// Time kept from the call's deadline for relayd's answer to a confirmation that timed out.
constexpr int kAnswerMarginMs = 100;

// A set request; with --confirm, relayd waits what is left of the call's time-out.
Json SetRequest(const Request& request, const Json& channel, bool on, const Deadline& deadline) {
    // channel is a Json value, so the same request can carry a channel number or the word "all".
    Json set = {{"cmd", "set"}, {"board", *request.board}, {"channel", channel}, {"on", on}};
    if (request.confirm) {
        set["confirm"] = true;
        // The margin leaves time for relayd's answer to arrive before this call's own read gives
        // up. With 2000 ms left it sends 1900; with 101 ms or less left it sends 1.
        set["timeout_ms"] = std::max(1, deadline.RemainingMs() - kAnswerMarginMs);
    }
    return set;
}

ExitCode PrintState(const Request& request, const Json& answer, std::ostream& out,
                    std::ostream& err) {
    // An ok answer can still report the board offline, and that fails the call without printing
    // any channels.
    if (!answer.value("online", false)) {
        err << "relayctl: board \"" << *request.board << "\" is offline\n";
        return ExitCode::kFailed;
    }
    const Json& channels = answer.at("channels");
    if (request.json) {
        out << Json{{"channels", channels}}.dump() << '\n';
        return ExitCode::kDone;
    }
    for (const Json& channel : channels) {
        const int number = channel.value("channel", 0);
        const std::string caption = channel.value("caption", std::string());
        out << number << ' ' << StateWord(channel.at("on"));
        // A caption equal to the default ("CH3" for channel 3) is left off, as in the direct state
        // lines.
        if (caption != "CH" + std::to_string(number)) out << ' ' << caption;
        out << '\n';
    }
    return ExitCode::kDone;
}

ExitCode PrintBoards(const Request& request, const Json& answer, std::ostream& out) {
    if (request.json) {
        out << Json{{"boards", answer.at("boards")}}.dump() << '\n';
        return ExitCode::kDone;
    }
    // Each board prints as name, "online" or "offline", then its channel count; fields the answer
    // lacks print as empty or zero.
    for (const Json& board : answer.at("boards"))
        out << board.value("board", std::string()) << ' '
            << (board.value("online", false) ? "online" : "offline") << ' '
            << board.value("channels", 0) << '\n';
    return ExitCode::kDone;
}

// The journal's entries, one line each: time, board, kind, channel, text, (source).
ExitCode Log(const Request& request, RelaydClient& relayd, const Deadline& deadline,
             std::ostream& out, std::ostream& err) {
    Json ask = {{"cmd", "log"}};
    if (request.board) ask["board"] = *request.board;
    if (request.since) {
        using namespace std::chrono;
        const long long now =
            duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
        // SinceMs is given now in milliseconds since the epoch. An empty result and any negative
        // one both send 0.
        ask["since_ms"] = std::max(0LL, SinceMs(*request.since, now).value_or(0));
    }
    const Json answer = Ask(relayd, ask, deadline);
    if (!answer.value("ok", false)) return Outcome(answer, err);
    if (request.json) {
        out << Json{{"entries", answer.at("entries")}}.dump() << '\n';
        return ExitCode::kDone;
    }
    for (const Json& entry : answer.at("entries")) {
        // The channel is printed whenever its key is present, but the text only when it is not
        // empty.
        out << entry.value("time", std::string()) << ' ' << entry.value("board", std::string())
            << ' ' << entry.value("kind", std::string());
        if (entry.contains("channel")) out << ' ' << entry.value("channel", 0);
        const std::string text = entry.value("text", std::string());
        if (!text.empty()) out << ' ' << text;
        if (entry.contains("source")) out << " (" << entry.value("source", std::string()) << ')';
        out << '\n';
    }
    return ExitCode::kDone;
}

// One line per event until relayd closes the connection (or the process is stopped).
ExitCode Watch(const Request& request, RelaydClient& relayd, std::ostream& out) {
    while (true) {
        std::string line;
        try {
            // Any read failure, a closed socket included, is rethrown as one message; the loop has
            // no exit other than an exception.
            line = relayd.ReadLineUnbounded();
        } catch (const LinkError&) {
            throw LinkError("relayd closed the connection");
        }
        const Json event = Json::parse(line, nullptr, false);
        if (request.json) {
            // The JSON form echoes every line unchanged, even one that is not an object, while the
            // text form skips such lines. std::endl flushes each event so that a reader on a pipe
            // sees it at once.
            out << line << std::endl;
        } else if (event.is_object()) {
            out << event.value("time", std::string()) << ' ' << event.value("board", std::string());
            if (event.value("event", std::string()) == "online")
                out << (event.value("online", false) ? " online" : " offline");
            else
                out << ' ' << event.value("channel", 0) << ' '
                    << StateWord(event.value("on", Json()));
            out << std::endl;
        }
        // Nobody reads the events any more (a closed pipe, a full disk).
        if (!out) throw LinkError("cannot write to standard output");
    }
}

}  // namespace

ExitCode RunThroughRelayd(const Request& request, RelaydClient& relayd, const Deadline& deadline,
                          std::ostream& out, std::ostream& err) {
    switch (request.action) {
        case Action::kBoards: {
            const Json answer = Ask(relayd, {{"cmd", "boards"}}, deadline);
            if (!answer.value("ok", false)) return Outcome(answer, err);
            return PrintBoards(request, answer, out);
        }
        case Action::kWatch: {
            // The watch request's own answer is bounded by the deadline; only the events that
            // follow it are read without a limit.
            const Json answer = Ask(relayd, {{"cmd", "watch"}}, deadline);
            if (!answer.value("ok", false)) return Outcome(answer, err);
            return Watch(request, relayd, out);
        }
        case Action::kLog:
            return Log(request, relayd, deadline, out, err);
        case Action::kWebUrl: {
            const Json answer = Ask(relayd, {{"cmd", "web-url"}}, deadline);
            if (!answer.value("ok", false)) return Outcome(answer, err);
            out << answer.value("url", std::string()) << '\n';
            return ExitCode::kDone;
        }
        case Action::kState: {
            // This case and those below put request.board into the request, so they need a request
            // that has --board set.
            const Json answer =
                Ask(relayd, {{"cmd", "state"}, {"board", *request.board}}, deadline);
            if (!answer.value("ok", false)) return Outcome(answer, err);
            return PrintState(request, answer, out, err);
        }
        case Action::kOn:
        case Action::kOff:
            // Channels are set one at a time in the given order, each with the time still left.
            // The first refusal ends the call, and any channels set before it stay switched.
            for (const int channel : request.channels) {
                const ExitCode code = Outcome(
                    Ask(relayd,
                        SetRequest(request, channel, request.action == Action::kOn, deadline),
                        deadline),
                    err);
                if (code != ExitCode::kDone) return code;
            }
            return ExitCode::kDone;
        case Action::kToggle: {
            const Json state = Ask(relayd, {{"cmd", "state"}, {"board", *request.board}}, deadline);
            if (!state.value("ok", false)) return Outcome(state, err);
            // Toggle reads the state and sends the set in two round trips bound by one deadline;
            // the new state is the inverse of the reported one.
            const int channel = request.channels.front();
            for (const Json& entry : state.at("channels")) {
                if (entry.value("channel", 0) != channel) continue;
                // An unknown state has no inverse, so nothing is sent.
                if (!entry.at("on").is_boolean()) {
                    err << "relayctl: channel " << channel << " of board \"" << *request.board
                        << "\" is unknown: nothing to toggle\n";
                    return ExitCode::kFailed;
                }
                return Outcome(
                    Ask(relayd, SetRequest(request, channel, !entry.at("on").get<bool>(), deadline),
                        deadline),
                    err);
            }
            // The loop reaches this point only when the answer lists no entry for the channel.
            err << "relayctl: board \"" << *request.board << "\" has no channel " << channel
                << '\n';
            return ExitCode::kFailed;
        }
        case Action::kPulse:
            return Outcome(Ask(relayd,
                               {{"cmd", "pulse"},
                                {"board", *request.board},
                                {"channel", request.channels.front()},
                                {"seconds", request.pulseSeconds}},
                               deadline),
                           err);
        case Action::kAllOn:
        case Action::kAllOff:
            return Outcome(
                Ask(relayd, SetRequest(request, "all", request.action == Action::kAllOn, deadline),
                    deadline),
                err);
        case Action::kSend:
            return Outcome(
                Ask(relayd, {{"cmd", "send"}, {"board", *request.board}, {"text", request.rawText}},
                    deadline),
                err);
    }
    // Reached only with an action value outside the enumerators handled above.
    return ExitCode::kFailed;
}

}  // namespace ctl
