// relayd against the simulated board through the board link: the real program, its API
// socket and relaysim on loopback (block 15), with the board's faults.
#include <gtest/gtest.h>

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

constexpr int kBlock = 15;
constexpr int kWaitMs = 15000;

class RelaydBoard : public ::testing::Test {
  protected:
    // relaysim on address n of the block with flags, and relayd with one board "rack" there.
    void Start(int n, const QStringList& flags, int channels = 16) {
        address_ = QString::fromStdString(testing_support::LoopbackAddress(kBlock, n));
        sim_ = std::make_unique<testing_support::RelaysimProcess>(
            RELAYSIM_PATH, address_, flags + QStringList{"--no-cloud"});
        ASSERT_TRUE(sim_->Started());
        const std::string config = "[relayd]\nsocket = " + Socket().toStdString() +
                                   "\n[board rack]\nhost = " + address_.toStdString() +
                                   "\nchannels = " + std::to_string(channels) + "\npoll-ms = 200\n";
        QFile file(dir_.filePath("relayd.conf"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(config.data(), static_cast<qint64>(config.size()));
        file.close();
        relayd_.start(RELAYD_PATH, {"--config", file.fileName()});
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(Socket()); }, kWaitMs));
        client_ = std::make_unique<ApiTestClient>(Socket());
        ASSERT_TRUE(client_->Connected());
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

TEST_F(RelaydBoard, SplitReportsAreReadWholeAndACommandIsConfirmed) {
    Start(1, {"--report", "plain16", "--split", "--state", "1010000000000001"});
    ASSERT_TRUE(StateShows(R"("online":true)")) << last_;
    ASSERT_TRUE(StateShows(R"({"channel":16,"on":true)")) << last_;
    EXPECT_NE(last_.find(R"({"channel":1,"on":true)"), std::string::npos) << last_;
    EXPECT_NE(last_.find(R"({"channel":3,"on":true)"), std::string::npos) << last_;
    EXPECT_NE(last_.find(R"({"channel":8,"on":false)"), std::string::npos) << last_;

    EXPECT_EQ(client_->Ask(R"({"cmd":"set","board":"rack","channel":5,"on":true,"confirm":true})"),
              R"({"ok":true})");
    EXPECT_TRUE(sim_->WaitForLog("<- 15"));
}

TEST_F(RelaydBoard, AShortReportLeavesTheUncoveredChannelsUnknown) {
    Start(2, {"--report", "plain8", "--state", "11"});
    ASSERT_TRUE(StateShows(R"({"channel":2,"on":true)")) << last_;
    EXPECT_NE(last_.find(R"({"channel":9,"on":null)"), std::string::npos) << last_;
}

TEST_F(RelaydBoard, ASilentBoardIsOfflineAndRefusesCommandsAtOnce) {
    Start(3, {"--silent"});
    // Connected, but no report ever comes: never online.
    ASSERT_TRUE(StateShows(R"("online":false)")) << last_;
    const std::string answer =
        client_->Ask(R"({"cmd":"set","board":"rack","channel":1,"on":true})");
    EXPECT_NE(answer.find(R"("ok":false)"), std::string::npos) << answer;
}

}  // namespace
