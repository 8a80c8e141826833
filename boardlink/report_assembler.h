// Collects the board's state reports from a byte stream. A TCP stream may cut a report
// anywhere, or bring several at once: bytes are kept until a report is complete, what
// follows a report is kept for the next one, and bytes that start no report are handed on
// as noise at once. The kept bytes never exceed one report, so garbage or a flood never
// grows memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace boardlink {

// How long a plain 8-character report waits for the rest of a 16-character one when more
// than 8 channels are in use (only until the board has shown which form it sends).
inline constexpr std::int64_t kShortReportGraceMs = 300;
// How long an unfinished report waits for its rest; older bytes are noise. Also how long
// after a short report 8 more characters still count as the rest of a long one.
inline constexpr std::int64_t kFragmentLifetimeMs = 1200;

// One piece of the stream, in the order received.
struct StreamPiece {
    enum class Kind {
        kReport,  // one complete state report
        kNoise,   // bytes that start no report, or an unfinished report that timed out
    };
    Kind kind;
    std::string bytes;
    // A long report whose first half was handed on as a short report before.
    bool completesShortReport = false;

    bool operator==(const StreamPiece&) const = default;
};

// Whether 8 plain characters that follow a short report within kFragmentLifetimeMs, with
// nothing sent to the board in between, are taken as its second half.
enum class LateHalves {
    kJoin,      // yes, until the board has shown its report form (a link that polls)
    kSeparate,  // no: only the short report's grace joins halves
};

class ReportAssembler {
  public:
    // channelCount: the channels in use (1..16); above 8 a plain 8-character report may be
    // the first half of a 16-character one.
    explicit ReportAssembler(int channelCount, LateHalves lateHalves = LateHalves::kJoin);

    // Something was sent to the board: what comes next answers it, it does not finish an
    // earlier report.
    void CommandSent() {
        shortReportMs_.reset();
        ++unanswered_;
        keptBeforeCommand_ = kept_.size();
    }

    // Takes bytes received at nowMs (a steady clock) and returns the pieces they complete.
    std::vector<StreamPiece> Take(std::string_view bytes, std::int64_t nowMs);
    // The pieces that time alone completes by nowMs (a short report's grace, an unfinished
    // report's lifetime).
    std::vector<StreamPiece> Expire(std::int64_t nowMs);
    // When Expire() next has something to do; nullopt when only new bytes can complete.
    std::optional<std::int64_t> NextExpiryMs() const;
    // Forgets everything kept (a new connection starts afresh).
    void Clear();
    // Bytes kept for an unfinished report.
    std::size_t KeptBytes() const { return kept_.size(); }

  private:
    // Hands on what the kept bytes hold at nowMs.
    void Drain(std::int64_t nowMs, std::vector<StreamPiece>& pieces);
    static void Emit(StreamPiece::Kind kind, std::string_view bytes,
                     std::vector<StreamPiece>& pieces);

    int channelCount_;
    LateHalves lateHalves_;
    std::string kept_;
    std::int64_t keptSinceMs_ = 0;  // when the first kept byte arrived
    // The plain report form the board sends (8 or 16), once it has shown it; 0 before.
    std::size_t plainLength_ = 0;
    // A short report was handed on at shortReportMs_ while the form was not known yet: 8
    // more characters soon after it are its second half.
    std::optional<std::int64_t> shortReportMs_;
    std::string shortReport_;
    // Commands sent and not answered by a report yet: while another one waits, the next 8
    // characters are its answer, never the second half of this one.
    int unanswered_ = 0;
    // Bytes kept when the last command was sent: a short report among them is whole, what
    // follows answers that command.
    std::size_t keptBeforeCommand_ = 0;
};

}  // namespace boardlink
