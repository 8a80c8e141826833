// The LAN link's steps: connect, poll, status, and a new address from the settings dialog.
#include "boardlink/lan_link.h"

#include <gtest/gtest.h>

namespace boardlink {
namespace {

// Tick takes the socket state and whether a test cycle runs, and returns one action; kConnect
// marks an attempt under way, and only AttemptEnded or AttemptNotStarted clears that mark.
TEST(LanLink, ConnectsWhenUnconnectedAndPollsWhenConnected) {
    LanLink link("127.0.0.1");
    EXPECT_EQ(link.Tick(SocketState::kUnconnected, false), TickAction::kConnect);
    EXPECT_TRUE(link.Connecting());
    // The attempt is under way: ticks wait for it, whatever the socket says.
    EXPECT_EQ(link.Tick(SocketState::kBusy, false), TickAction::kNothing);
    // Even an unconnected socket gives kNothing while Connecting() holds, so a failed attempt is
    // not retried before AttemptEnded reports its end.
    EXPECT_EQ(link.Tick(SocketState::kUnconnected, false), TickAction::kNothing);
    link.AttemptEnded();
    EXPECT_EQ(link.Tick(SocketState::kConnected, false), TickAction::kSendQuery);
    EXPECT_EQ(link.Tick(SocketState::kConnected, true), TickAction::kNothing)
        << "the test cycle owns the connection";
    // Lost: the next tick tries again.
    EXPECT_EQ(link.Tick(SocketState::kUnconnected, false), TickAction::kConnect);
}

TEST(LanLink, AnAttemptThatCannotStartIsTriedAgain) {
    LanLink link("board.invalid");
    ASSERT_EQ(link.Tick(SocketState::kUnconnected, false), TickAction::kConnect);
    // AttemptNotStarted clears the attempt without any socket change, so the very next unconnected
    // tick asks for kConnect again.
    link.AttemptNotStarted();
    EXPECT_FALSE(link.Connecting());
    EXPECT_EQ(link.Tick(SocketState::kUnconnected, false), TickAction::kConnect);
}

TEST(LanLink, ABlankAddressCannotStart) {
    // Empty and whitespace-only hosts, tabs and line ends included, give kCannotStart and leave no
    // attempt marked.
    for (const char* host : {"", " ", "\t \r\n"}) {
        LanLink link(host);
        EXPECT_EQ(link.Tick(SocketState::kUnconnected, false), TickAction::kCannotStart) << host;
        EXPECT_FALSE(link.Connecting());
    }
}

TEST(LanLink, ANewAddressTakesEffectAtTheNextAttempt) {
    LanLink link("127.0.0.1");
    EXPECT_EQ(link.Repoint("127.0.0.1"), RepointAction::kNothing);
    EXPECT_FALSE(link.HostChanged());

    // A different host is only kept as pending: Host() stays the old one until the next kConnect
    // tick adopts it.
    EXPECT_EQ(link.Repoint("127.0.0.2"), RepointAction::kDropShowNotLinked);
    EXPECT_TRUE(link.HostChanged());
    EXPECT_EQ(link.Host(), "127.0.0.1");
    EXPECT_EQ(link.PendingHost(), "127.0.0.2");
    ASSERT_EQ(link.Tick(SocketState::kUnconnected, false), TickAction::kConnect);
    EXPECT_EQ(link.Host(), "127.0.0.2");
}

TEST(LanLink, ANewAddressDuringAnAttemptWaitsForItsEnd) {
    LanLink link("127.0.0.1");
    ASSERT_EQ(link.Tick(SocketState::kUnconnected, false), TickAction::kConnect);
    // During an attempt the answer is kShowStopping, not a drop; the new host waits for
    // AttemptEnded and the next connect.
    EXPECT_EQ(link.Repoint("127.0.0.3"), RepointAction::kShowStopping);
    EXPECT_EQ(link.Host(), "127.0.0.1") << "the attempt under way keeps its address";
    link.AttemptEnded();
    ASSERT_EQ(link.Tick(SocketState::kUnconnected, false), TickAction::kConnect);
    EXPECT_EQ(link.Host(), "127.0.0.3");
}

TEST(LanLink, AnAddressKeptInCloudModeIsDecidedOnReturn) {
    LanLink link("127.0.0.1");
    // KeepPendingHost stores the host without marking a change, so a later Repoint to that same
    // host still differs from Host() and counts.
    link.KeepPendingHost("127.0.0.4");
    EXPECT_EQ(link.PendingHost(), "127.0.0.4");
    EXPECT_FALSE(link.HostChanged());
    EXPECT_EQ(link.Repoint("127.0.0.4"), RepointAction::kDropShowNotLinked);
    EXPECT_TRUE(link.HostChanged());
}

}  // namespace
}  // namespace boardlink
