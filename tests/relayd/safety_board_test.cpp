// relayd's safety rules against the simulated board: the real program and relaysim on
// loopback (block 19, addresses from 20). A pulse ends on the board even when relayd is
// killed during it; an interlock holds through the API on a real link.
#include <gtest/gtest.h>
#include <signal.h>

#include <QTest>
#include <string>

#include "tests/relayd/relayd_with_sim.h"
#include "tests/support/test_sandbox.h"

namespace {

constexpr int kBlock = 19;

class SafetyBoard : public relayd_test::RelaydWithSim {
  protected:
    // relaysim on address n of the block, and relayd with board "rack" there and these keys.
    void Start(int n, const std::string& keys) {
        ASSERT_NO_FATAL_FAILURE(StartSim(testing_support::LoopbackAddress(kBlock, n),
                                         {"--no-cloud", "--report", "plain16"}));
        ASSERT_NO_FATAL_FAILURE(StartRelayd(RelaydSection() +
                                            "[board rack]\nhost = " + address_.toStdString() +
                                            "\nchannels = 8\npoll-ms = 200\n" + keys));
        ASSERT_TRUE(StateShows(R"("online":true)")) << last_;
    }
};

TEST_F(SafetyBoard, APulseEndsOnTheBoardWhenRelaydIsKilledDuringIt) {
    ASSERT_NO_FATAL_FAILURE(Start(20, ""));
    EXPECT_EQ(client_->Ask(R"({"cmd":"pulse","board":"rack","channel":1,"seconds":3})"),
              R"({"ok":true})");
    ASSERT_TRUE(sim_->WaitForLog("<- 11:3"));
    ASSERT_TRUE(StateShows(R"({"channel":1,"on":true)")) << last_;
    client_.reset();
    ::kill(static_cast<pid_t>(relayd_.processId()), SIGKILL);
    ASSERT_TRUE(relayd_.waitForFinished(kProgramWaitMs));
    ASSERT_EQ(relayd_.exitStatus(), QProcess::CrashExit);
    // Nobody is left to switch it back but the board.
    const qsizetype killedAt = sim_->Log().size();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return sim_->Log().indexOf("relays now 0000000000000000", killedAt) >= 0; },
        kProgramWaitMs))
        << sim_->Log().toStdString();
}

TEST_F(SafetyBoard, SwitchingOneMemberOnSwitchesTheOtherOffFirst) {
    ASSERT_NO_FATAL_FAILURE(Start(21, "interlock = 1,2\ninterlock-ms = 100\n"));
    EXPECT_EQ(client_->Ask(R"({"cmd":"set","board":"rack","channel":1,"on":true,"confirm":true})"),
              R"({"ok":true})");
    EXPECT_EQ(client_->Ask(R"({"cmd":"set","board":"rack","channel":2,"on":true,"confirm":true})"),
              R"({"ok":true})");
    ASSERT_TRUE(StateShows(R"([{"channel":1,"on":false,"caption":"CH1"},{"channel":2,"on":true)"))
        << last_;
    const QString log = sim_->Log();
    EXPECT_LT(log.indexOf("<- 21"), log.indexOf("<- 12")) << log.toStdString();
    EXPECT_EQ(log.indexOf("relays now 11"), -1) << "never both on: " << log.toStdString();
    EXPECT_EQ(client_->Ask(R"({"cmd":"send","board":"rack","text":"1X"})"),
              R"x({"ok":false,"error":"all-on is refused on a board with interlocks (1,2)"})x");
}

}  // namespace
