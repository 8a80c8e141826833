// relayctl log --since: the times it takes (a local date and time in a zone with daylight
// saving time, or a span before now) and the texts it refuses; the log command's arguments.
#include "ctl/since_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "ctl/arguments.h"
#include "tests/support/case_name.h"

namespace {

// The fixed "now" that every span case is measured back from, so results do not depend on the
// clock.
constexpr long long kNowMs = 1797148800000;  // 2026-12-13T08:00:00Z

struct SinceCase {
    const char* text;
    // An empty value means SinceMs must refuse the text.
    std::optional<long long> ms;
};

class Since : public ::testing::TestWithParam<SinceCase> {
  protected:
    // Local time is Berlin's: one hour ahead of UTC in winter, two in summer.
    void SetUp() override {
        const char* zone = std::getenv("TZ");
        // Remembers whether TZ was unset, not just its value, so TearDown can put back the exact
        // state other tests saw.
        savedZone_ = zone != nullptr ? std::optional<std::string>(zone) : std::nullopt;
        setenv("TZ", "Europe/Berlin", 1);
        // The C library reads TZ only when tzset runs, so without this call local-time conversions
        // could still use the earlier zone.
        tzset();
    }
    void TearDown() override {
        if (savedZone_)
            setenv("TZ", savedZone_->c_str(), 1);
        else
            unsetenv("TZ");
        // Makes the restored zone take effect before the next test.
        tzset();
    }

    std::optional<std::string> savedZone_;
};

TEST_P(Since, IsReadAsLocalTimeOrASpanBeforeNow) {
    // Passing kNowMs in keeps span results fixed: "30m" gives kNowMs - 1800000.
    EXPECT_EQ(ctl::SinceMs(GetParam().text, kNowMs), GetParam().ms);
}

// Worked case: 2026-12-13 08:30 in Berlin is 07:30 UTC, half an hour before kNowMs, so
// 1797147000000. The refused cases cover words, negative spans, the unit w, month 13, April 31, a
// one-digit hour and a trailing colon.
INSTANTIATE_TEST_SUITE_P(
    Texts, Since,
    ::testing::Values(
        SinceCase{"30m", kNowMs - 30 * 60 * 1000}, SinceCase{"12h", kNowMs - 12 * 3600 * 1000LL},
        SinceCase{"7d", kNowMs - 7 * 86400 * 1000LL}, SinceCase{"0s", kNowMs},
        // Midnight in Berlin in winter is 23:00 UTC the day before.
        SinceCase{"2026-12-13", 1797116400000}, SinceCase{"2026-12-13 08:30", 1797147000000},
        // Summer time: two hours ahead.
        SinceCase{"2026-07-01T12:00:05", 1782900005000}, SinceCase{"yesterday", std::nullopt},
        SinceCase{"-5m", std::nullopt}, SinceCase{"5w", std::nullopt},
        SinceCase{"2026-13-01", std::nullopt}, SinceCase{"2026-04-31", std::nullopt},
        SinceCase{"2026-12-13 8:30", std::nullopt}, SinceCase{"2026-12-13 08:30:", std::nullopt},
        SinceCase{"", std::nullopt}),
    [](const testing::TestParamInfo<SinceCase>& info) {
        return testing_support::IndexedCaseName(info.index, info.param.text);
    });

// ParseArguments takes strings, so the literal words are copied into a vector.
std::vector<std::string> Words(std::initializer_list<const char*> words) {
    return {words.begin(), words.end()};
}

// Without --board the request has no board but still goes through relayd, and a global --json
// before the command is allowed.
TEST(LogArguments, GoThroughRelaydWithOrWithoutABoard) {
    const ctl::ParsedArguments all = ctl::ParseArguments(Words({"--json", "log"}));
    ASSERT_EQ(all.kind, ctl::Parsed::kRun) << all.error;
    EXPECT_TRUE(all.request.ThroughRelayd());
    EXPECT_FALSE(all.request.board);
    const ctl::ParsedArguments one =
        ctl::ParseArguments(Words({"log", "--board", "rack", "--since", "2h"}));
    ASSERT_EQ(one.kind, ctl::Parsed::kRun) << one.error;
    EXPECT_EQ(one.request.board, "rack");
    EXPECT_EQ(one.request.since, "2h");
}

struct RefusedLog {
    const char* name;
    std::vector<std::string> words;
    const char* error;
};

class LogRefusal : public ::testing::TestWithParam<RefusedLog> {};

// The message must match word for word, so changing any usage text means changing it here.
TEST_P(LogRefusal, IsAUsageError) {
    const ctl::ParsedArguments parsed = ctl::ParseArguments(GetParam().words);
    EXPECT_EQ(parsed.kind, ctl::Parsed::kUsageError);
    EXPECT_EQ(parsed.error, GetParam().error);
}

// The refused text is quoted back in the message, as with 'yesterday'.
INSTANTIATE_TEST_SUITE_P(
    Words, LogRefusal,
    ::testing::Values(
        RefusedLog{"SinceWithState",
                   {"--board", "rack", "--since", "1h", "state"},
                   "--since applies to log only"},
        RefusedLog{"SinceInWords",
                   {"log", "--since", "yesterday"},
                   "--since takes YYYY-MM-DD[ HH:MM[:SS]] (local time) or a span such as 30m, "
                   "12h or 7d, not 'yesterday'"},
        RefusedLog{"LogWithAHost",
                   {"--host", "127.0.0.1", "log"},
                   "--board, boards, watch, web-url and log go through relayd: --host, --udp, "
                   "--cloud, --server, --device, --password and --config do not apply"},
        RefusedLog{"LogWithOperands", {"log", "rack"}, "log takes nothing"}),
    [](const testing::TestParamInfo<RefusedLog>& info) { return info.param.name; });

}  // namespace
