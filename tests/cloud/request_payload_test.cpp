// The request payload: scrambler, timestamp, zone bias and the assembled payload.
#include "cloud/request_payload.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "cloud/time_bias.h"
#include "tests/cloud/scramble_check.h"

namespace cloud {
namespace {

using cloud_test::ScrambledFrom;

// A draw that returns r on every call; as the worked numbers below show, a draw of r adds r times
// 17 before the value is folded.
RandomDraw Always(int r) {
    return [r] { return r; };
}

// The key has eleven digits, so position 13 comes back round to the second digit, the same one
// position 2 uses.
TEST(ScrambleTest, WorkedStepWithKeyDigitThree) {
    // Key digit 3 is the second: position 2 (even, adds) and position 13 (odd, subtracts).
    const std::string scrambled = Scramble(std::string(14, '7'), Always(2));
    EXPECT_EQ(scrambled[1], 'i');   // 7 + 34 + 3 = 44
    EXPECT_EQ(scrambled[12], 'c');  // 7 + 34 - 3 = 38
}

// Positions 1, 12 and 23 all use the first key digit, 7. With draw 0 nothing is added, so the odd
// positions give 7 - 7 = 0 and position 12, which is even, gives 7 + 7 = 14, which is 'E'.
TEST(ScrambleTest, KeyRestartsAtItsFirstDigitEveryElevenCharacters) {
    const std::string scrambled = Scramble(std::string(23, '7'), Always(0));
    EXPECT_EQ(scrambled[0], '0');   // position 1, odd: 7 - 7
    EXPECT_EQ(scrambled[11], 'E');  // position 12, even: 7 + 7 = 14
    EXPECT_EQ(scrambled[22], '0');  // position 23, odd: 7 - 7
}

// One checked output character: the draw is returned on every call, and name also names the
// generated test.
struct CharCase {
    const char* name;
    std::string plain;
    int draw;
    std::size_t index;  // 0-based position checked
    char expected;
};

// Lets gtest show a failing case by its name instead of the raw bytes of plain.
void PrintTo(const CharCase& c, std::ostream* out) {
    *out << c.name;
}

class ScrambleCharTest : public testing::TestWithParam<CharCase> {};

TEST_P(ScrambleCharTest, ValueFoldsIntoTheAlphabet) {
    const CharCase& c = GetParam();
    EXPECT_EQ(Scramble(c.plain, Always(c.draw))[c.index], c.expected);
}

// The expected values show results outside 0 to 61 moving by steps of 17 into that range: -5 + 17
// = 12 ('C'), 95 - 34 = 61 ('z'), -23 + 34 = 11 ('B'), 114 - 68 = 46 ('k').
INSTANTIATE_TEST_SUITE_P(
    Cases, ScrambleCharTest,
    testing::Values(
        // "0" at position 9 (key digit 5, odd), r = 0: -5 folds up to 12.
        CharCase{"BelowZeroFoldsUp", "000000000", 0, 8, 'C'},
        // "Z" at position 14 (key digit 9, even), r = 3: 35 + 51 + 9 = 95 folds to 61.
        CharCase{"AboveSixtyOneFoldsDown", "0000000000000Z", 3, 13, 'z'},
        CharCase{"LowerCaseValuedFrom42", "a", 0, 0, 'Z'},  // 42 - 7 = 35
        CharCase{"UpperCaseValuedFrom10", "A", 0, 0, '3'},  // 10 - 7 = 3
        CharCase{"CommaIsSixteen", ",", 0, 0, '9'},         // 16 - 7 = 9
        CharCase{"BelowDigitIsNegative", " ", 0, 0, 'B'},   // -16 - 7 = -23 -> 11
        CharCase{"HighByteIsUnsigned", "\xB0", 0, 0, 'k'}   // 176 - 55 - 7 = 114 -> 46
        ),
    [](const auto& info) { return std::string(info.param.name); });

// Feeds every byte value but 0, with draws cycling 0, 1, 2, 3. Only the value modulo 17 is
// checked, because the draws change the output characters but not their values modulo 17. The
// empty text must stay empty.
TEST(ScrambleTest, EveryCharacterScramblesModuloSeventeenWithAnyDraws) {
    std::string plain;
    for (int code = 1; code < 256; ++code) {
        plain += static_cast<char>(code);
    }
    int next = 0;
    const std::string scrambled = Scramble(plain, [&] { return next++ % 4; });
    EXPECT_TRUE(ScrambledFrom(plain, scrambled));
    EXPECT_EQ(Scramble("", Always(0)), "");
}

// The local milliseconds are read as if they were UTC, and bias minutes times 60 are added; the
// result is rounded to the second, ties to even, and kept as a 32-bit number. For example, 08:00
// local with bias -480 gives 28,800 - 28,800 = 0 s.
TEST(TimestampTest, LocalClockReadAsUtcPlusBiasToTheNearestSecond) {
    constexpr std::int64_t eightOClock = 8 * 3600 * 1000;  // 1970-01-01 08:00 local
    const struct {
        std::int64_t localMs;
        std::int32_t bias;
        const char* expected;
    } cases[] = {
        {eightOClock, -480, "0"},
        {eightOClock + 600, -480, "1"},
        {eightOClock + 500, -480, "0"},   // half to even
        {eightOClock + 1500, -480, "2"},  // half to even
        {eightOClock + 1499, -480, "1"},
        {eightOClock - 1000, -480, "-1"},
        {eightOClock - 500, -480, "0"},    // -0.5 to even
        {eightOClock - 1500, -480, "-2"},  // -1.5 to even
        {1'765'000'000'000, 0, "1765000000"},
        {1'765'000'000'000, 60, "1765003600"},
        {2'147'483'648'000, 0, "-2147483648"},  // past 2038 the 32-bit number wraps
    };
    // The message names the failing case, since the table has no names.
    for (const auto& c : cases) {
        EXPECT_EQ(TimestampText(c.localMs, c.bias), c.expected)
            << "local ms " << c.localMs << ", bias " << c.bias;
    }
}

// A query payload is the scrambled plain text alone. A command payload appends '=' and the command
// text, and that tail is not scrambled.
TEST(PayloadTest, QueryAndCommandPayloads) {
    constexpr std::int64_t localMs = 1'765'000'000'000;
    int next = 0;
    const PayloadBuilder builder(
        -480, [] { return localMs; }, [&] { return next++ % 4; });
    RequestTexts texts{"", "ABCDEF01234567", "pw,9x", "2X"};
    // The comma inside the password "pw,9x" goes into the plain text as it is, with nothing to set
    // it apart from the separators.
    const std::string plain = TimestampText(localMs, -480) + ",ABCDEF01234567,pw,9x";

    const std::string query = builder.BuildPayload(texts, false);
    EXPECT_TRUE(ScrambledFrom(plain, query));

    const std::string command = builder.BuildPayload(texts, true);
    // The 3 extra characters are "=2X".
    ASSERT_EQ(command.size(), plain.size() + 3);
    EXPECT_TRUE(ScrambledFrom(plain, command.substr(0, plain.size())));
    EXPECT_EQ(command.substr(plain.size()), "=2X");

    texts.commandText = "1\"\\";  // sent as it is, unescaped
    EXPECT_EQ(builder.BuildPayload(texts, true).substr(plain.size()), "=1\"\\");
}

TEST(PayloadTest, KnownInputsGiveTheKnownPayload) {
    // Worked out by hand from the key 73946208516, draws 0, 1, 2, 3, 0, ... and the plain
    // text "1765000000,ZM470SIM000001,123456": a wrong key digit anywhere shows here.
    int next = 0;
    const PayloadBuilder builder(
        0, [] { return 1'765'000'000'000; }, [&] { return next++ % 4; });
    EXPECT_EQ(builder.BuildPayload({"", "ZM470SIM000001", "123456", "13"}, true),
              "BRVyBJYxCIixJUbvQZmuGNRs9bTt3TYw=13");
}

// 10 timestamp digits, 2 commas, a 14-character id and a 6-character password make the 32
// characters.
TEST(PayloadTest, FullCredentialsGiveThirtyTwoAlphabetCharacters) {
    const PayloadBuilder builder(
        0, [] { return std::int64_t{1'765'000'000'000}; }, MakeClockSeededDraw());
    const std::string payload = builder.BuildPayload({"", "ABCDEF01234567", "123456", ""}, false);
    EXPECT_EQ(payload.size(), 32u);
    EXPECT_TRUE(ScrambledFrom("1765000000,ABCDEF01234567,123456", payload));
}

// Empty texts give an empty id and password; 5,000 ms with bias 0 is timestamp "5", so the plain
// text is "5,,".
TEST(PayloadTest, EmptyIdAndPasswordKeepBothCommas) {
    const PayloadBuilder builder(
        0, [] { return std::int64_t{5'000}; }, Always(1));
    EXPECT_TRUE(ScrambledFrom("5,,", builder.BuildPayload({}, false)));
}

// The draws are seeded from the clock. All ten payloads must still agree modulo 17 with the one
// plain text, and at least two of them must differ.
TEST(PayloadTest, RandomDrawsMakePayloadsDifferButAgreeModuloSeventeen) {
    const PayloadBuilder builder(
        0, [] { return std::int64_t{1'765'000'000'000}; }, MakeClockSeededDraw());
    const RequestTexts texts{"", "ABCDEF01234567", "123456", ""};
    std::set<std::string> payloads;
    for (int i = 0; i < 10; ++i) {
        const std::string payload = builder.BuildPayload(texts, false);
        EXPECT_TRUE(ScrambledFrom("1765000000,ABCDEF01234567,123456", payload));
        payloads.insert(payload);
    }
    EXPECT_GT(payloads.size(), 1u);
}

// Runs with TZ set to a zone rule, restoring the previous zone afterwards.
class ZoneTest : public testing::Test {
  protected:
    // Records whether TZ was set at all, so TearDown can tell an unset TZ from an empty one.
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) {
            savedTz_ = tz;
            hadTz_ = true;
        }
    }
    void TearDown() override {
        if (hadTz_) {
            setenv("TZ", savedTz_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        // tzset makes the C library reread TZ; without it later tests would keep the last zone
        // used here.
        tzset();
    }
    // Sets the zone rule for the rest of the test, with the same reread as in TearDown.
    static void UseZone(const char* rule) {
        setenv("TZ", rule, 1);
        tzset();
    }

  private:
    std::string savedTz_;
    bool hadTz_ = false;
};

// The bias is in minutes, positive west of UTC: "EST5..." gives 300 and "CST-8" gives -480. For
// zones with daylight rules the expected value is the standard offset, even in months the rule
// puts in daylight saving.
TEST_F(ZoneTest, TimeBiasIsTheStandardOffsetWithoutDaylightSaving) {
    const struct {
        const char* rule;
        std::int32_t bias;
    } zones[] = {
        {"UTC0", 0},
        {"CST-8", -480},
        {"<+0530>-5:30", -330},
        {"EST5EDT,M3.2.0,M11.1.0", 300},
        {"CET-1CEST,M3.5.0,M10.5.0/3", -60},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", -600},  // daylight saving in January
        {"IST-1GMT0,M10.5.0,M3.5.0/1", 0},       // Dublin: winter marked as daylight saving
    };
    for (const auto& zone : zones) {
        UseZone(zone.rule);
        EXPECT_EQ(ReadTimeBias(), zone.bias) << zone.rule;
    }
}

// "CST-8" is 8 hours ahead of UTC; the 5 s tolerance covers the time between the two clock reads.
TEST_F(ZoneTest, LocalWallClockIsUtcShiftedByTheZone) {
    UseZone("CST-8");
    const auto utcMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    const std::int64_t shift = LocalWallClockMs() - utcMs;
    EXPECT_NEAR(static_cast<double>(shift), 8.0 * 3600 * 1000, 5000.0);
}

}  // namespace
}  // namespace cloud
