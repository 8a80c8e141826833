// The link's health as the status line's tooltip tells it.
#include "boardlink/link_health.h"

#include <gtest/gtest.h>

namespace boardlink {
namespace {

TEST(LinkHealth, RoundTripRunsFromTheOldestUnansweredQuery) {
    LinkHealth health;
    EXPECT_FALSE(health.RoundTripMs());
    EXPECT_FALSE(health.ReportAgeMs(0));
    health.Connected();
    health.QuerySent(1000);
    health.QuerySent(2000);  // the board has not answered the first yet
    health.ReportReceived(2030);
    EXPECT_EQ(health.RoundTripMs(), 1030);
    EXPECT_EQ(health.ReportAgeMs(2500), 470);
    // The next report answers the second query.
    health.ReportReceived(2600);
    EXPECT_EQ(health.RoundTripMs(), 600);
    // A report nobody asked for keeps the last round trip.
    health.ReportReceived(2700);
    EXPECT_EQ(health.RoundTripMs(), 600);
    health.QuerySent(3000);
    health.ReportReceived(3004);
    EXPECT_EQ(health.RoundTripMs(), 4);
}

// A board that answers 1.5 s after each query, polled once a second: every report answers
// the query sent 1.5 s before it, not the latest one.
TEST(LinkHealth, BoardSlowerThanThePollShowsItsOwnRoundTrip) {
    LinkHealth health;
    health.Connected();
    constexpr std::int64_t kAnswerMs = 1500;
    health.QuerySent(0);
    for (std::int64_t now = 1000; now <= 5000; now += 1000) {
        health.QuerySent(now);
        health.ReportReceived(now + 500);  // answers the query of now + 500 - 1500
        EXPECT_EQ(health.RoundTripMs(), kAnswerMs) << "report at " << now + 500 << " ms";
    }
}

TEST(LinkHealth, KeepsABoundedNumberOfUnansweredQueries) {
    LinkHealth health;
    health.Connected();
    for (std::int64_t now = 0; now < 100 * 1000; now += 1000) health.QuerySent(now);
    health.ReportReceived(100 * 1000);
    EXPECT_EQ(health.RoundTripMs(), static_cast<std::int64_t>(kMaxUnansweredQueries) * 1000);
}

TEST(LinkHealth, CountsReconnectsNotTheFirstConnection) {
    LinkHealth health;
    health.Connected();
    EXPECT_TRUE(health.IsConnected());
    EXPECT_EQ(health.Reconnects(), 0);
    health.QuerySent(10);
    health.Disconnected();
    EXPECT_FALSE(health.IsConnected());
    health.Connected();
    health.Disconnected();
    health.Connected();
    EXPECT_EQ(health.Reconnects(), 2);
    // A query lost with the old connection is no round trip of the new one.
    health.ReportReceived(5000);
    EXPECT_FALSE(health.RoundTripMs());
}

TEST(LinkHealth, OnlyASynchronisedCloudStateCountsAsAReport) {
    LinkHealth health;
    health.CloudState(cloud::StateResult::kSynchronised, 100);
    health.CloudState(cloud::StateResult::kModuleOffline, 900);
    EXPECT_EQ(health.LastCloudState(), cloud::StateResult::kModuleOffline);
    EXPECT_EQ(health.ReportAgeMs(1100), 1000);
    EXPECT_FALSE(health.LastCommandCode());
    health.CloudCommand(4004);
    EXPECT_EQ(health.LastCommandCode(), 4004u);
}

}  // namespace
}  // namespace boardlink
