// The link's health as the status line's tooltip tells it.
#include "panel/core/link_health.h"

#include <gtest/gtest.h>

namespace panel {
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
    // A report nobody asked for keeps the last round trip.
    health.ReportReceived(2600);
    EXPECT_EQ(health.RoundTripMs(), 1030);
    health.QuerySent(3000);
    health.ReportReceived(3004);
    EXPECT_EQ(health.RoundTripMs(), 4);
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
}  // namespace panel
