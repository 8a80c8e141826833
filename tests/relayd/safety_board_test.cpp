// relayd's safety rules against the simulated board: the real program and relaysim on
// loopback (block 19, addresses from 20). A pulse ends on the board even when relayd is
// killed during it; an interlock holds through the API on a real link.
#include <gtest/gtest.h>
#include <signal.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <string>

#include "tests/relayd/api_test_client.h"
#include "tests/support/relaysim_process.h"
#include "tests/support/test_sandbox.h"

namespace {

using relayd_test::ApiTestClient;

constexpr int kBlock = 19;
constexpr int kWaitMs = 15000;

class SafetyBoard : public ::testing::Test {
  protected:
    // relaysim on address n of the block, and relayd with board "rack" there and these keys.
    void Start(int n, const std::string& keys) {
        address_ = QString::fromStdString(testing_support::LoopbackAddress(kBlock, n));
        sim_ = std::make_unique<testing_support::RelaysimProcess>(
            RELAYSIM_PATH, address_, QStringList{"--no-cloud", "--report", "plain16"});
        ASSERT_TRUE(sim_->Started());
        const std::string config = "[relayd]\nsocket = " + Socket().toStdString() +
                                   "\n[board rack]\nhost = " + address_.toStdString() +
                                   "\nchannels = 8\npoll-ms = 200\n" + keys;
        QFile file(dir_.filePath("relayd.conf"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(config.data(), static_cast<qint64>(config.size()));
        file.close();
        relayd_.start(RELAYD_PATH, {"--config", file.fileName()});
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(Socket()); }, kWaitMs));
        client_ = std::make_unique<ApiTestClient>(Socket());
        ASSERT_TRUE(client_->Connected());
        ASSERT_TRUE(StateShows(R"("online":true)")) << last_;
    }
    void TearDown() override {
        client_.reset();
        relayd_.terminate();
        relayd_.waitForFinished(kWaitMs);
    }
    QString Socket() const { return dir_.filePath("api.sock"); }
    // Asks for the board's state until the answer holds the text.
    bool StateShows(const std::string& text) {
        return QTest::qWaitFor(
            [&] {
                last_ = client_->Ask(R"({"cmd":"state","board":"rack"})");
                return last_.find(text) != std::string::npos;
            },
            kWaitMs);
    }

    QTemporaryDir dir_;
    QString address_;
    std::unique_ptr<testing_support::RelaysimProcess> sim_;
    QProcess relayd_;
    std::unique_ptr<ApiTestClient> client_;
    std::string last_;
};

TEST_F(SafetyBoard, APulseEndsOnTheBoardWhenRelaydIsKilledDuringIt) {
    Start(20, "");
    EXPECT_EQ(client_->Ask(R"({"cmd":"pulse","board":"rack","channel":1,"seconds":3})"),
              R"({"ok":true})");
    ASSERT_TRUE(sim_->WaitForLog("<- 11:3"));
    ASSERT_TRUE(StateShows(R"({"channel":1,"on":true)")) << last_;
    client_.reset();
    ::kill(static_cast<pid_t>(relayd_.processId()), SIGKILL);
    ASSERT_TRUE(relayd_.waitForFinished(kWaitMs));
    ASSERT_EQ(relayd_.exitStatus(), QProcess::CrashExit);
    // Nobody is left to switch it back but the board.
    const qsizetype killedAt = sim_->Log().size();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return sim_->Log().indexOf("relays now 0000000000000000", killedAt) >= 0; }, kWaitMs))
        << sim_->Log().toStdString();
}

TEST_F(SafetyBoard, SwitchingOneMemberOnSwitchesTheOtherOffFirst) {
    Start(21, "interlock = 1,2\ninterlock-ms = 100\n");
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
