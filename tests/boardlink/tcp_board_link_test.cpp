// The LAN link without any window: what a program that owns boards sees of it.
#include "boardlink/tcp_board_link.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "protocol/relay_protocol.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_board.h"
#include "tests/support/test_sandbox.h"

namespace boardlink {
namespace {

// Loopback block of these tests.
constexpr int kBlock = 11;
constexpr int kWaitMs = 5000;
// A short poll, so that silence shows within the test's bounds.
constexpr int kPollMs = 100;
// A poll that never comes within a test: only the test's own steps query.
constexpr int kQuietPollMs = 60 * 60 * 1000;

TEST(TcpBoardLink, UnknownUntilAReportCoversAChannelThenSilentAfterThreePolls) {
    const std::string address = testing_support::LoopbackAddress(kBlock, 1);
    testing_support::FakeBoard board(address);  // answers only when told
    ASSERT_TRUE(board.Listen()) << board.Error();
    TcpBoardLink link(address, 16, kPollMs);
    std::vector<LinkState> states;
    QObject::connect(&link, &BoardLink::linkChanged, [&](LinkState s) { states.push_back(s); });
    link.start();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return link.state() == LinkState::kAwaitingReport; }, kWaitMs));
    EXPECT_EQ(link.states(), AllUnknown());
    EXPECT_EQ(link.send("13"), SendResult::kWritten);

    ASSERT_TRUE(board.WaitForAccepted(1));
    board.Send("HX01A0");
    ASSERT_TRUE(QTest::qWaitFor([&] { return link.state() == LinkState::kOnline; }, kWaitMs));
    EXPECT_EQ(link.states()[0], RelayState::kEnergised);
    EXPECT_EQ(link.states()[1], RelayState::kReleased);
    EXPECT_EQ(link.states()[8], RelayState::kUnknown) << "one byte covers channels 1 to 8";

    // No further report: after three poll intervals the link says so and knows nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return link.state() == LinkState::kSilent; }, kWaitMs));
    EXPECT_EQ(link.states(), AllUnknown());
    EXPECT_EQ(states, (std::vector<LinkState>{LinkState::kConnecting, LinkState::kAwaitingReport,
                                              LinkState::kOnline, LinkState::kSilent}));
    EXPECT_TRUE(board.received.startsWith("0013")) << "the connect's query, then the command";
}

TEST(TcpBoardLink, RefusedConnectIsOfflineAndCommandsAreNotSent) {
    TcpBoardLink link(testing_support::LoopbackAddress(kBlock, 2), 8, kPollMs);
    link.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return link.state() == LinkState::kOffline; }, kWaitMs));
    EXPECT_EQ(link.send("11"), SendResult::kNotSent);
    EXPECT_FALSE(link.writable());
}

TEST(TcpBoardLink, AnAddressThatCanNeverWorkDoesNotStart) {
    TcpBoardLink link("300.1.2.3", 8, kPollMs);
    link.start();
    EXPECT_EQ(link.state(), LinkState::kCannotStart);
    EXPECT_FALSE(link.rules().Connecting());
}

// What asks for the state right behind a delayed command.
struct FollowCase {
    const char* name;
    void (*follow)(TcpBoardLink& link);
    int host;  // last byte of the board's loopback address
};

void PrintTo(const FollowCase& c, std::ostream* out) {
    *out << c.name;
}

class TcpBoardLinkAfterDelay : public ::testing::TestWithParam<FollowCase> {};

TEST_P(TcpBoardLinkAfterDelay, TheBoardTakesTheCommandAloneAndTheQueryAfterTheGap) {
    const std::string address = testing_support::LoopbackAddress(kBlock, GetParam().host);
    testing_support::FakeBoard board(address);
    ASSERT_TRUE(board.Listen()) << board.Error();
    TcpBoardLink link(address, 16, kQuietPollMs);
    link.start();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return link.state() == LinkState::kAwaitingReport; }, kWaitMs));
    ASSERT_EQ(board.TakeReceived(), "00") << "the connect's query";

    ASSERT_EQ(link.send("11:3"), SendResult::kWritten);
    GetParam().follow(link);
    // The event loop does not turn here: the board gets only what the link wrote at once.
    ASSERT_TRUE(board.peer->waitForReadyRead(kWaitMs)) << "the command left at once";
    EXPECT_EQ(board.received, "11:3") << "the command alone, not glued to a query";
    board.received.clear();
    EXPECT_EQ(board.TakeReceived(), "00") << "the query once the gap has passed, once";
}

INSTANTIATE_TEST_SUITE_P(
    Follow, TcpBoardLinkAfterDelay,
    ::testing::Values(FollowCase{"QueryNow", [](TcpBoardLink& link) { link.queryNow(); }, 3},
                      FollowCase{"PollStep", [](TcpBoardLink& link) { link.tick(); }, 4},
                      FollowCase{"PollStepAndQueryNow",
                                 [](TcpBoardLink& link) {
                                     link.tick();
                                     link.queryNow();
                                 },
                                 5}),
    [](const auto& info) { return testing_support::CaseName(info.param.name); });

}  // namespace
}  // namespace boardlink
