/*
 * Keeps sixteen relays behind one mutex and applies parsed board commands to them, with timed
 * switch-backs for the pulse and delay suffixes. Apply, Advance, State and Report first run the
 * reverts due at the caller's time, so nothing overdue is ever reported. FormatReport turns the
 * resulting '0'/'1' string into the plain or hex report.
 */
#include "sim/relay_bank.h"

namespace sim {

// The state is first cut or padded to 16: "1010" becomes "1010000000000000", giving plain8
// "10100000"; in hex each four channels form one digit with the lower channel in the higher bit,
// so 1010 gives 8|2 = 10, 'A', and the report "HX02A000".
std::string FormatReport(std::string_view state, ReportForm form) {
    std::string full(state.substr(0, 16));
    full.resize(16, '0');
    switch (form) {
        case ReportForm::kPlain8:
            return full.substr(0, 8);
        case ReportForm::kPlain16:
            return full;
        case ReportForm::kHex:
            break;
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string report = "HX02";
    for (int digit = 0; digit < 4; ++digit) {
        int value = 0;
        for (int bit = 0; bit < 4; ++bit)
            if (full[digit * 4 + bit] == '1') value |= 8 >> bit;
        report += kDigits[value];
    }
    return report;
}

RelayBank::RelayBank(std::chrono::milliseconds pulse) : pulse_(pulse) {}

// Parsing and the query or unknown returns happen without the lock and without advancing, so such
// commands leave pending reverts as they are.
ApplyOutcome RelayBank::Apply(std::string_view command, BoardClock::time_point now) {
    const std::optional<BoardCommand> parsed = ParseBoardCommand(command);
    if (!parsed) return ApplyOutcome::kUnknown;
    if (parsed->kind == CommandKind::kQuery) return ApplyOutcome::kQuery;
    std::lock_guard lock(mutex_);
    AdvanceLocked(now);
    if (parsed->channel == 0) {
        for (Relay& relay : relays_) SwitchLocked(relay, *parsed, now);
    } else {
        // channel counts from 1 here; 0 means every relay and is handled above.
        SwitchLocked(relays_[parsed->channel - 1], *parsed, now);
    }
    return ApplyOutcome::kSwitched;
}

// kKey toggles whatever the command's kind and leaves no revert; otherwise the relay takes the
// command's on or off, and a pulse at time t schedules the flip back at t + pulse_.
void RelayBank::SwitchLocked(Relay& relay, const BoardCommand& command,
                             BoardClock::time_point now) {
    // A new command on a relay replaces whatever revert it had pending.
    relay.revertAt.reset();
    if (command.suffix == SuffixKind::kKey) {
        relay.on = !relay.on;
        return;
    }
    relay.on = command.kind == CommandKind::kOn;
    if (command.suffix == SuffixKind::kPulse) relay.revertAt = now + pulse_;
    if (command.suffix == SuffixKind::kDelay)
        relay.revertAt = now + std::chrono::seconds(command.delaySeconds);
}

void RelayBank::Advance(BoardClock::time_point now) {
    std::lock_guard lock(mutex_);
    AdvanceLocked(now);
}

// A due revert flips the relay once and clears itself, however late the call; a revertAt equal to
// now counts as due.
void RelayBank::AdvanceLocked(BoardClock::time_point now) {
    for (Relay& relay : relays_) {
        if (relay.revertAt && *relay.revertAt <= now) {
            relay.on = !relay.on;
            relay.revertAt.reset();
        }
    }
}

std::string RelayBank::StateLocked() const {
    std::string state;
    for (const Relay& relay : relays_) state += relay.on ? '1' : '0';
    return state;
}

std::string RelayBank::State(BoardClock::time_point now) {
    std::lock_guard lock(mutex_);
    AdvanceLocked(now);
    return StateLocked();
}

std::string RelayBank::Report(ReportForm form, BoardClock::time_point now) {
    return FormatReport(State(now), form);
}

// Any character other than '1', and every position past the string's end, gives a released relay,
// and all pending reverts are dropped.
void RelayBank::Reset(std::string_view state) {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < relays_.size(); ++i)
        relays_[i] = Relay{i < state.size() && state[i] == '1', std::nullopt};
}

// The earliest revertAt of all relays, or nullopt when none is pending.
std::optional<BoardClock::time_point> RelayBank::NextRevert() const {
    std::lock_guard lock(mutex_);
    std::optional<BoardClock::time_point> next;
    for (const Relay& relay : relays_)
        if (relay.revertAt && (!next || *relay.revertAt < *next)) next = relay.revertAt;
    return next;
}

void RelayBank::SetPulse(std::chrono::milliseconds pulse) {
    std::lock_guard lock(mutex_);
    pulse_ = pulse;
}

}  // namespace sim
