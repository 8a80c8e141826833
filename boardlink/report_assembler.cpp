#include "boardlink/report_assembler.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "protocol/relay_protocol.h"

namespace boardlink {

namespace {

constexpr std::string_view kPlainCharacters = "01";
// Characters that may start a report: the plain form's digits and the "HX" form's "H".
constexpr std::string_view kReportStarts = "01H";
constexpr std::size_t kLongPlainLength = relay::kMaxChannels;
constexpr std::size_t kShortPlainLength = relay::kShortReportLength;
// Bytes of an "HX" report at most (16 channels need 2); a larger count is noise.
constexpr int kMaxHexBytes = 8;
constexpr std::size_t kHexHeaderLength = 4;  // "HX" and the two-digit byte count

// Leading '0'/'1' characters, counted up to the long report's length.
std::size_t PlainRun(std::string_view bytes) {
    const std::string_view head = bytes.substr(0, kLongPlainLength);
    return std::min(head.find_first_not_of(kPlainCharacters), head.size());
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// Whether bytes that hold no complete report yet may still become one.
bool MayBecomeReport(std::string_view bytes) {
    if (bytes.front() != 'H') return PlainRun(bytes) == bytes.size();
    if (bytes.size() >= 2 && bytes[1] != 'X') return false;
    const std::string_view count = bytes.substr(2, 2);
    if (count.size() < 2) {
        return count.empty() || count[0] == '+' || (count[0] >= '0' && count[0] <= '9');
    }
    const char* first = count.data();
    if (*first == '+') ++first;
    int bytesCounted = 0;
    const auto [end, error] = std::from_chars(first, count.data() + count.size(), bytesCounted);
    if (error != std::errc() || end != count.data() + count.size()) return false;
    if (bytesCounted < 1 || bytesCounted > kMaxHexBytes) return false;
    const std::string_view digits = bytes.substr(kHexHeaderLength);
    return std::all_of(digits.begin(), digits.end(), IsHexDigit);
}

}  // namespace

ReportAssembler::ReportAssembler(int channelCount, LateHalves lateHalves)
    : channelCount_(channelCount), lateHalves_(lateHalves) {}

std::vector<StreamPiece> ReportAssembler::Take(std::string_view bytes, std::int64_t nowMs) {
    if (kept_.empty()) keptSinceMs_ = nowMs;
    kept_.append(bytes);
    std::vector<StreamPiece> pieces;
    Drain(nowMs, pieces);
    return pieces;
}

std::vector<StreamPiece> ReportAssembler::Expire(std::int64_t nowMs) {
    std::vector<StreamPiece> pieces;
    Drain(nowMs, pieces);
    return pieces;
}

std::optional<std::int64_t> ReportAssembler::NextExpiryMs() const {
    if (kept_.empty()) return std::nullopt;
    const bool shortWaits = kept_.size() >= kShortPlainLength && plainLength_ == 0 &&
                            !shortReportMs_ && PlainRun(kept_) == kept_.size();
    return keptSinceMs_ + (shortWaits ? kShortReportGraceMs : kFragmentLifetimeMs);
}

void ReportAssembler::Clear() {
    kept_.clear();
    plainLength_ = 0;
    shortReportMs_.reset();
    shortReport_.clear();
    unanswered_ = 0;
    keptBeforeCommand_ = 0;
}

void ReportAssembler::Emit(StreamPiece::Kind kind, std::string_view bytes,
                           std::vector<StreamPiece>& pieces) {
    if (kind == StreamPiece::Kind::kNoise && !pieces.empty() &&
        pieces.back().kind == StreamPiece::Kind::kNoise)
        pieces.back().bytes.append(bytes);
    else
        pieces.push_back({kind, std::string(bytes)});
}

void ReportAssembler::Drain(std::int64_t nowMs, std::vector<StreamPiece>& pieces) {
    // One pass over the bytes: a flood of reports costs no copying of what follows each.
    std::string rest;
    std::size_t start = 0;
    kept_.swap(rest);
    const std::size_t keptBeforeCommand = std::exchange(keptBeforeCommand_, 0);
    const auto take = [&](StreamPiece::Kind kind, std::size_t length) {
        Emit(kind, std::string_view(rest).substr(start, length), pieces);
        if (kind == StreamPiece::Kind::kReport && unanswered_ > 0) --unanswered_;
        start += length;
        keptSinceMs_ = nowMs;
    };
    while (start < rest.size()) {
        const std::string_view bytes = std::string_view(rest).substr(start);
        const std::size_t run = PlainRun(bytes);
        if (shortReportMs_) {
            if (nowMs - *shortReportMs_ > kFragmentLifetimeMs) {
                shortReportMs_.reset();  // the board sends short reports
                plainLength_ = kShortPlainLength;
            } else if (run >= kShortPlainLength) {
                // The second half of the long report whose first half went on as short.
                pieces.push_back({StreamPiece::Kind::kReport,
                                  shortReport_ + std::string(bytes.substr(0, kShortPlainLength)),
                                  true});
                start += kShortPlainLength;
                shortReportMs_.reset();
                plainLength_ = kLongPlainLength;
                continue;
            } else if (run == bytes.size()) {
                break;  // maybe the start of that second half
            } else {
                shortReportMs_.reset();
            }
        }
        std::size_t length = relay::CompleteReportLength(bytes);
        // A short report that was there before a command went out is whole: what came
        // after it answers that command.
        const bool answeredBeforeCommand =
            start == 0 && keptBeforeCommand == kShortPlainLength && run >= kShortPlainLength;
        if (answeredBeforeCommand) length = kShortPlainLength;
        // A board known to send short reports sends two of them, not a long one.
        if (length == kLongPlainLength && run == kLongPlainLength &&
            plainLength_ == kShortPlainLength)
            length = kShortPlainLength;
        if (length > 0 && length != kShortPlainLength) {
            if (run == kLongPlainLength) plainLength_ = kLongPlainLength;
            take(StreamPiece::Kind::kReport, length);
            continue;
        }
        if (length == kShortPlainLength) {
            // The rest may still be on its way.
            const bool more = run == bytes.size() && !answeredBeforeCommand;
            const bool longExpected = channelCount_ > static_cast<int>(kShortPlainLength) &&
                                      plainLength_ != kShortPlainLength;
            if (more && longExpected) {
                const std::int64_t wait =
                    plainLength_ == kLongPlainLength ? kFragmentLifetimeMs : kShortReportGraceMs;
                if (nowMs - keptSinceMs_ < wait) break;
            }
            if (more && longExpected && run == kShortPlainLength &&
                lateHalves_ == LateHalves::kJoin && unanswered_ <= 1) {
                // Until the board has shown its form, 8 more characters soon after this
                // report are its second half.
                shortReportMs_ = keptSinceMs_;
                shortReport_ = std::string(bytes.substr(0, kShortPlainLength));
            }
            take(StreamPiece::Kind::kReport, kShortPlainLength);
            continue;
        }
        if (MayBecomeReport(bytes)) {
            if (nowMs - keptSinceMs_ < kFragmentLifetimeMs) break;
            take(StreamPiece::Kind::kNoise, bytes.size());  // never finished
            continue;
        }
        const std::size_t next = bytes.find_first_of(kReportStarts, 1);
        take(StreamPiece::Kind::kNoise, next == std::string_view::npos ? bytes.size() : next);
    }
    kept_ = rest.substr(start);
}

}  // namespace boardlink
