// The sixteen relays of the simulated board and what its commands do to them. Pure C++,
// safe to use from several threads; time comes from the caller so tests need no sleeping.
#pragma once

#include <array>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "sim/board_command.h"

namespace sim {

// The clock that drives timed reverts.
using BoardClock = std::chrono::steady_clock;

// The forms of the board's state report.
enum class ReportForm {
    kPlain8,   // "10000000": channels 1-8
    kPlain16,  // "1000000000000000": channels 1-16
    kHex,      // "HX028000": 2 bytes, channel 1 = bit 3 of the first digit
};

// The report of a 16-character state string ('1' energised) in the given form.
std::string FormatReport(std::string_view state, ReportForm form);

// What the bank did with one command.
enum class ApplyOutcome { kQuery, kSwitched, kUnknown };

// Sixteen relays with pending timed reverts.
class RelayBank {
  public:
    // Default length of the "*" pulse.
    static constexpr std::chrono::milliseconds kDefaultPulse{500};

    explicit RelayBank(std::chrono::milliseconds pulse = kDefaultPulse);

    // Carries out one whole command at time now (after the reverts due by then). The query
    // and unknown texts leave the relays as they are.
    ApplyOutcome Apply(std::string_view command, BoardClock::time_point now);
    // Carries out the reverts that are due at time now.
    void Advance(BoardClock::time_point now);
    // The 16-character state string ('1' energised) after advancing to now.
    std::string State(BoardClock::time_point now);
    // The state report in the given form after advancing to now.
    std::string Report(ReportForm form, BoardClock::time_point now);
    // Sets every relay from a state string ('1' energised, missing characters released)
    // and cancels the pending reverts.
    void Reset(std::string_view state);
    // When the next revert is due, if any.
    std::optional<BoardClock::time_point> NextRevert() const;
    // Changes the length of later "*" pulses.
    void SetPulse(std::chrono::milliseconds pulse);

  private:
    struct Relay {
        bool on = false;
        std::optional<BoardClock::time_point> revertAt;  // switch to !on then
    };

    void AdvanceLocked(BoardClock::time_point now);
    void SwitchLocked(Relay& relay, const BoardCommand& command, BoardClock::time_point now);
    std::string StateLocked() const;

    mutable std::mutex mutex_;
    std::array<Relay, 16> relays_{};
    std::chrono::milliseconds pulse_;
};

}  // namespace sim
