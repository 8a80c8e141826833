// Reports collected from a byte stream that cuts them anywhere.
#include "boardlink/report_assembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace boardlink {
namespace {

using Kind = StreamPiece::Kind;

// One arrival of bytes at a time on the assembler's clock.
struct Arrival {
    // Same clock as NextExpiryMs and Expire, in milliseconds.
    std::int64_t atMs;
    std::string bytes;
};

struct StreamCase {
    const char* name;
    // With 8 channels an 8-character plain report is whole at once; with 16 it waits for a second
    // half or its grace.
    int channelCount;
    std::vector<Arrival> arrivals;
    std::int64_t endMs;                // time runs on to here after the last arrival
    std::vector<std::string> reports;  // the reports handed on, in order
};

// Feeds the arrivals, lets time expire pieces between them, and returns the reports.
std::vector<std::string> ReportsOf(const StreamCase& c) {
    ReportAssembler assembler(c.channelCount);
    std::vector<std::string> reports;
    const auto collect = [&](const std::vector<StreamPiece>& pieces) {
        for (const StreamPiece& piece : pieces)
            if (piece.kind == Kind::kReport) reports.push_back(piece.bytes);
    };
    // Each due expiry runs at its own due time, not at nowMs, so pieces expire as if time had
    // passed; the loop stops when nothing is due or the next lies past nowMs.
    const auto runUntil = [&](std::int64_t nowMs) {
        while (const auto at = assembler.NextExpiryMs()) {
            if (*at > nowMs) break;
            collect(assembler.Expire(*at));
        }
    };
    // Expiries due before an arrival run first: in LongPlainInTwoHalvesFarApart the half from 0 is
    // handed on alone before the bytes at 600 come in.
    for (const Arrival& arrival : c.arrivals) {
        runUntil(arrival.atMs);
        collect(assembler.Take(arrival.bytes, arrival.atMs));
    }
    // After the last arrival, time runs on to endMs so halves waiting out their grace are handed
    // on; an endMs of 0 leaves only what Take returned.
    runUntil(c.endMs);
    return reports;
}

class ReportStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(ReportStream, HandsOnWholeReportsOnly) {
    EXPECT_EQ(ReportsOf(GetParam()), GetParam().reports);
}

// Worked cases: halves 100 ms apart join into one report, halves 600 ms apart give the lone half
// and then the joined report, and once a 16-character report has been seen an 8-character half
// waits from 1000 to 1600 for its rest without expiring. HX02A001 is built from four pieces of two
// bytes each. A count of 99 after HX makes no report, and the plain report that follows still
// comes through.
const StreamCase kStreams[] = {
    {"LongPlainInTwoHalvesFarApart",
     16,
     {{0, "10100000"}, {600, "00000001"}},
     2000,
     {"10100000", "1010000000000001"}},
    {"LongPlainInTwoHalvesSoonAfterEachOther",
     16,
     {{0, "10100000"}, {100, "00000001"}},
     2000,
     {"1010000000000001"}},
    {"LongPlainCutAnywhere", 16, {{0, "10100"}, {500, "00000000001"}}, 2000, {"1010000000000001"}},
    {"LongPlainBoardKnownWaitsForItsSecondHalf",
     16,
     {{0, "0000000000000000"}, {1000, "10100000"}, {1600, "00000001"}},
     3000,
     {"0000000000000000", "1010000000000001"}},
    {"ShortPlainWithFewChannelsAtOnce", 8, {{0, "10100000"}}, 0, {"10100000"}},
    {"ShortPlainWithManyChannelsAfterItsGrace", 16, {{0, "10100000"}}, 2000, {"10100000"}},
    {"ShortPlainBoardKnownAtOnce",
     16,
     {{0, "10000000"}, {1500, "01000000"}},
     1500,
     {"10000000", "01000000"}},
    {"HexInPieces", 16, {{0, "HX"}, {60, "02"}, {120, "A0"}, {600, "01"}}, 2000, {"HX02A001"}},
    {"ShortPlainWithFewChannelsOneAfterTheOther",
     8,
     {{0, "10100000"}, {10, "00000001"}},
     2000,
     {"10100000", "00000001"}},
    {"TwoShortReportsInOneRead",
     16,
     {{0, "10000000"}, {1500, "01000000"}, {3000, "1000000001000000"}},
     3000,
     {"10000000", "01000000", "10000000", "01000000"}},
    {"ReportAfterGarbage",
     16,
     {{0, "#?ERR\x7f?#"}, {10, "1111000000000000"}},
     0,
     {"1111000000000000"}},
    {"WhatFollowsAReportIsKept",
     16,
     {{0, "0000000000000000HX01"}, {50, "F0"}},
     0,
     {"0000000000000000", "HX01F0"}},
    {"UnfinishedReportExpires",
     16,
     {{0, "0110"}, {2000, "1111111111111111"}},
     2000,
     {"1111111111111111"}},
    {"BadHexCountIsNoReport", 16, {{0, "HX99"}, {10, "0000000011111111"}}, 0, {"0000000011111111"}},
};

// Each instance is named by its row's name.
INSTANTIATE_TEST_SUITE_P(Streams, ReportStream, ::testing::ValuesIn(kStreams),
                         [](const auto& info) { return std::string(info.param.name); });

// Two short reports, each the answer to its own query: the second is no second half.
TEST(ReportAssembler, AReportAfterACommandIsNoSecondHalf) {
    ReportAssembler assembler(16);
    EXPECT_TRUE(assembler.Take("10000000", 0).empty());
    EXPECT_EQ(assembler.Expire(kShortReportGraceMs).size(), 1u);
    // CommandSent marks the next short report as the answer to a new query, so 01000000 at 400 is
    // handed on alone instead of joining 10000000 as a late half.
    assembler.CommandSent();
    EXPECT_TRUE(assembler.Take("01000000", 400).empty());
    const auto pieces = assembler.Expire(400 + kShortReportGraceMs);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0], (StreamPiece{Kind::kReport, "01000000"}));
}

// Two queries sent before either is answered: the second short report answers the second
// query, it is no second half of the first.
TEST(ReportAssembler, TheAnswerToAnotherWaitingQueryIsNoSecondHalf) {
    ReportAssembler assembler(16);
    // Two queries wait, so each of the two short reports answers one of them.
    assembler.CommandSent();
    assembler.CommandSent();
    EXPECT_TRUE(assembler.Take("11000000", 0).empty());
    EXPECT_EQ(assembler.Expire(kShortReportGraceMs).size(), 1u);
    EXPECT_TRUE(assembler.Take("11000000", 400).empty());
    const auto pieces = assembler.Expire(400 + kShortReportGraceMs);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0], (StreamPiece{Kind::kReport, "11000000"}));
}

// A query sent while a short report waits for its rest: what comes next answers the query.
TEST(ReportAssembler, AQueryDuringAShortReportsGraceMakesItWhole) {
    ReportAssembler assembler(16);
    assembler.CommandSent();
    EXPECT_TRUE(assembler.Take("11000000", 0).empty());
    // Once this query is sent, the next bytes answer it: the waiting report is handed on as soon
    // as they arrive at 200, and the new one waits out its own grace.
    assembler.CommandSent();
    const auto pieces = assembler.Take("11000000", 200);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0], (StreamPiece{Kind::kReport, "11000000"}));
    const auto later = assembler.Expire(200 + kShortReportGraceMs);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0], (StreamPiece{Kind::kReport, "11000000"}));
}

TEST(ReportAssembler, WithoutLateHalvesOnlyTheGraceJoins) {
    // With kSeparate, a half that arrives after the grace never joins the earlier one.
    ReportAssembler assembler(16, LateHalves::kSeparate);
    EXPECT_TRUE(assembler.Take("10000000", 0).empty());
    EXPECT_EQ(assembler.Expire(kShortReportGraceMs).size(), 1u);
    EXPECT_TRUE(assembler.Take("01000000", 400).empty());
    const auto pieces = assembler.Expire(400 + kShortReportGraceMs);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0], (StreamPiece{Kind::kReport, "01000000"}));
}

TEST(ReportAssembler, NoiseIsHandedOnAtOnceAndKeepsNothing) {
    ReportAssembler assembler(16);
    const auto pieces = assembler.Take("#?ERR?#", 0);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].kind, Kind::kNoise);
    EXPECT_EQ(pieces[0].bytes, "#?ERR?#");
    EXPECT_EQ(assembler.KeptBytes(), 0u);
}

TEST(ReportAssembler, AFloodKeepsAtMostOneUnfinishedReport) {
    ReportAssembler assembler(16);
    std::size_t reports = 0;
    // 1048581 bytes of '1' give 65536 whole reports and keep the remaining 5 bytes.
    const std::string flood(1024 * 1024 + 5, '1');
    for (const StreamPiece& piece : assembler.Take(flood, 0))
        if (piece.kind == Kind::kReport) ++reports;
    EXPECT_EQ(reports, flood.size() / 16);
    EXPECT_EQ(assembler.KeptBytes(), flood.size() % 16);
    // 400 KiB of bytes that are no report still leave at most 20 bytes kept.
    for (int bite = 0; bite < 100; ++bite) assembler.Take(std::string(4096, '\xA7'), 1);
    EXPECT_LE(assembler.KeptBytes(), 20u);
}

TEST(ReportAssembler, AnUnfinishedReportTimesOutAsNoise) {
    ReportAssembler assembler(16);
    EXPECT_TRUE(assembler.Take("0110", 0).empty());
    ASSERT_TRUE(assembler.NextExpiryMs());
    // Expiring at the due time hands the unfinished 0110 on as noise and leaves nothing waiting.
    const auto pieces = assembler.Expire(*assembler.NextExpiryMs());
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0], (StreamPiece{Kind::kNoise, "0110"}));
    EXPECT_FALSE(assembler.NextExpiryMs());
}

}  // namespace
}  // namespace boardlink
