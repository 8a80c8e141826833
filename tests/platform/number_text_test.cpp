/*
 * Checks platform::ParseNumber against a table of texts. Each row gives a text, a NumberRules set
 * and either the value it must yield or nullopt when the text must be rejected. Three rule sets
 * stand for the places numbers are read, from the most permissive (blanks, either sign,
 * hexadecimal) to bare digits within port bounds. The rows cover blanks, sign combinations,
 * hexadecimal prefixes and trailing junk. They also test the edges of the signed and unsigned
 * 32-bit ranges and text too long for 64 bits, each with one value just past the edge.
 */
#include "platform/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>

#include "tests/support/case_name.h"

namespace {

using platform::NumberRules;

// Config.ini's spellings: blanks, either sign, hexadecimal; a signed 32-bit value.
constexpr NumberRules kEverySpelling{
    .blanksAround = true, .plusSign = true, .minusSign = true, .hexPrefix = true};
// A typed argument: digits only, within its bounds.
constexpr NumberRules kDigitsToAPort{.min = 0, .max = 65535};
// A stored DWORD: decimal with an optional "-", signed or unsigned 32 bits.
constexpr NumberRules kDword{.minusSign = true,
                             .min = std::numeric_limits<std::int32_t>::min(),
                             .max = std::numeric_limits<std::uint32_t>::max()};

// One table row; what both describes the case and names it.
struct NumberCase {
    const char* what;
    const char* text;
    NumberRules rules;
    std::optional<std::int64_t> expected;
};

// Lets gtest print a failing row by its description and text.
void PrintTo(const NumberCase& c, std::ostream* out) {
    *out << c.what << " ('" << c.text << "')";
}

class NumberTextTest : public ::testing::TestWithParam<NumberCase> {};

// Each row is parsed on its own, and the optional must match exactly, so "12abc" has to give
// nullopt rather than 12.
TEST_P(NumberTextTest, ReadsWhatTheRulesAllow) {
    EXPECT_EQ(platform::ParseNumber(GetParam().text, GetParam().rules), GetParam().expected);
}

// A named nullopt so that rows expecting a rejection read alike; it converts to the row's
// optional.
constexpr std::nullopt_t kNothing = std::nullopt;

// "010" is read as decimal 10. Any sign before or inside a hexadecimal number is rejected, and
// "0x80000000" fails under kEverySpelling because it is above the signed limit. kDword raises the
// top to 4294967295 but keeps the signed lower bound. The last row shows that a lower bound
// rejects as well: 0 fails when min is 1.
INSTANTIATE_TEST_SUITE_P(
    Table, NumberTextTest,
    ::testing::Values(
        NumberCase{"digits", "42", kDigitsToAPort, 42},
        NumberCase{"leading zeros are decimal", "010", kEverySpelling, 10},
        NumberCase{"empty text", "", kEverySpelling, kNothing},
        NumberCase{"only blanks", " \t ", kEverySpelling, kNothing},
        NumberCase{"blanks around where allowed", " \t7 \t", kEverySpelling, 7},
        NumberCase{"a blank before digits where not allowed", " 7", kDigitsToAPort, kNothing},
        NumberCase{"a blank after digits where not allowed", "7 ", kDigitsToAPort, kNothing},
        NumberCase{"plus sign where allowed", "+5", kEverySpelling, 5},
        NumberCase{"plus sign where not allowed", "+5", kDword, kNothing},
        NumberCase{"minus sign where allowed", "-5", kEverySpelling, -5},
        NumberCase{"minus zero where no sign is allowed", "-0", kDigitsToAPort, kNothing},
        NumberCase{"plus then minus", "+-5", kEverySpelling, kNothing},
        NumberCase{"minus then plus", "-+5", kEverySpelling, kNothing},
        NumberCase{"two plus signs", "++5", kEverySpelling, kNothing},
        NumberCase{"a lone sign", "+", kEverySpelling, kNothing},
        NumberCase{"hexadecimal where allowed", "0x10", kEverySpelling, 16},
        NumberCase{"hexadecimal with a capital X and digits", "0X1f", kEverySpelling, 31},
        NumberCase{"hexadecimal where not allowed", "0x10", kDigitsToAPort, kNothing},
        NumberCase{"hexadecimal after a minus", "-0x10", kEverySpelling, kNothing},
        NumberCase{"hexadecimal after a plus", "+0x10", kEverySpelling, kNothing},
        NumberCase{"minus inside hexadecimal", "0x-1", kEverySpelling, kNothing},
        NumberCase{"plus inside hexadecimal", "0x+1", kEverySpelling, kNothing},
        NumberCase{"the prefix without digits", "0x", kEverySpelling, kNothing},
        NumberCase{"letters after digits", "12abc", kEverySpelling, kNothing},
        NumberCase{"a decimal fraction", "1.5", kEverySpelling, kNothing},
        NumberCase{"largest signed 32 bit value", "2147483647", kEverySpelling, 2147483647},
        NumberCase{"one past the signed 32 bit range", "2147483648", kEverySpelling, kNothing},
        NumberCase{"hexadecimal past the signed 32 bit range", "0x80000000", kEverySpelling,
                   kNothing},
        NumberCase{"smallest signed 32 bit value", "-2147483648", kEverySpelling,
                   std::numeric_limits<std::int32_t>::min()},
        NumberCase{"one below the signed 32 bit range", "-2147483649", kEverySpelling, kNothing},
        NumberCase{"largest unsigned 32 bit value as a DWORD", "4294967295", kDword, 4294967295},
        NumberCase{"one past the unsigned 32 bit range", "4294967296", kDword, kNothing},
        NumberCase{"more digits than 64 bits hold", "99999999999999999999", kEverySpelling,
                   kNothing},
        NumberCase{"the upper bound", "65535", kDigitsToAPort, 65535},
        NumberCase{"one past the upper bound", "65536", kDigitsToAPort, kNothing},
        NumberCase{"below the lower bound", "0", NumberRules{.min = 1, .max = 16}, kNothing}),
    [](const auto& info) { return testing_support::CaseName(info.param.what); });

}  // namespace
