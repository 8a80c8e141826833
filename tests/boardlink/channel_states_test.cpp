// The relay states a report gives: the channels it covers, the others unknown.
#include "boardlink/channel_states.h"

#include <gtest/gtest.h>

#include <string>

namespace boardlink {
namespace {

// One character per channel: '1' energised, '0' released, '?' unknown.
std::string Picture(const ChannelStates& states) {
    // One character per entry, so the picture's length follows the number of entries in
    // ChannelStates.
    std::string picture;
    for (const RelayState state : states)
        picture += state == RelayState::kUnknown     ? '?'
                   : state == RelayState::kEnergised ? '1'
                                                     : '0';
    return picture;
}

struct CoverCase {
    const char* name;
    const char* report;
    const char* picture;
};

class ReportCover : public ::testing::TestWithParam<CoverCase> {};

TEST_P(ReportCover, ChannelsTheReportDoesNotCoverAreUnknown) {
    EXPECT_EQ(Picture(StatesOfReport(GetParam().report)), GetParam().picture);
}

// "HX01A5" is one byte: A (1010) and 5 (0101) fill channels 1-8 and leave 9-16 unknown; "HX0280FF"
// covers all 16, with 80 setting channel 1 only and FF setting channels 9-16.
INSTANTIATE_TEST_SUITE_P(
    Reports, ReportCover,
    ::testing::Values(CoverCase{"ShortPlain", "10100000", "10100000????????"},
                      CoverCase{"LongPlain", "1010000000000001", "1010000000000001"},
                      CoverCase{"HexOneByte", "HX01A5", "10100101????????"},
                      CoverCase{"HexTwoBytes", "HX0280FF", "1000000011111111"}),
    [](const auto& info) { return std::string(info.param.name); });

// Expects sixteen entries, every one of them unknown.
TEST(ChannelStates, AllUnknownKnowsNothing) {
    EXPECT_EQ(Picture(AllUnknown()), std::string(16, '?'));
}

}  // namespace
}  // namespace boardlink
