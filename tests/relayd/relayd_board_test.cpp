// relayd against the simulated board through the board link: the real program, its API
// socket, its board port and relaysim on loopback (block 15), with the board's and the cloud
// service's faults, and many clients at once.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QProcess>
#include <QTcpSocket>
#include <QTest>
#include <string>

#include "tests/relayd/relayd_with_sim.h"
#include "tests/support/case_name.h"
#include "tests/support/test_sandbox.h"

namespace {

using relayd_test::ApiTestClient;

constexpr int kBlock = 15;
// The board port of a test is this far from its board's address in the block.
constexpr int kPortOffset = 100;
// The initial relays of the boards, and the same after "15" (channel 5 on).
constexpr char kInitialState[] = "1010000000000001";
constexpr char kAfterChannel5On[] = "1010100000000001";
// The simulated cloud service's registered device.
constexpr char kCloudDevice[] = "ZM470SIM000001";
constexpr char kCloudPassword[] = "123456";

std::string Address(int n) {
    return testing_support::LoopbackAddress(kBlock, n);
}

// How many times text occurs in log.
int Count(const QString& log, const QString& text) {
    return static_cast<int>(log.count(text));
}

// Reads a watch client's events until one holds the text.
bool EventWith(ApiTestClient& watcher, const std::string& text) {
    for (std::string line = watcher.ReadLine(); !line.empty(); line = watcher.ReadLine())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

class RelaydBoard : public relayd_test::RelaydWithSim {
  protected:
    // relaysim on address n of the block with flags, and relayd with one board "rack" there,
    // reached as boardLines say (by default its host) and served on address n + kPortOffset.
    void Start(int n, const QStringList& flags, std::string boardLines = {}) {
        ASSERT_NO_FATAL_FAILURE(StartSim(Address(n), flags));
        if (boardLines.empty()) boardLines = "host = " + address_.toStdString() + "\n";
        ASSERT_NO_FATAL_FAILURE(
            StartRelayd(RelaydSection() + "[board rack]\n" + boardLines +
                        "channels = 16\npoll-ms = 200\nserve = " + PortAddress(n) + "\n"));
    }
    static std::string PortAddress(int n) { return Address(n + kPortOffset); }
    // Asks the board port of test n for the state, as a panel does; empty without an answer.
    static std::string PortReport(int n) {
        QTcpSocket panel;
        panel.connectToHost(QString::fromStdString(PortAddress(n)), 6722);
        if (!panel.waitForConnected(kProgramWaitMs)) return {};
        panel.write("00");
        std::string report;
        while (report.size() < 16 && panel.waitForReadyRead(kProgramWaitMs))
            report += panel.readAll().toStdString();
        return report;
    }
};

TEST_F(RelaydBoard, AShortReportLeavesTheUncoveredChannelsUnknown) {
    ASSERT_NO_FATAL_FAILURE(Start(2, {"--no-cloud", "--report", "plain8", "--state", "11"}));
    ASSERT_TRUE(StateShows(R"({"channel":2,"on":true)")) << last_;
    EXPECT_NE(last_.find(R"({"channel":9,"on":null)"), std::string::npos) << last_;
}

// One fault of the simulated board and what relayd makes of it.
struct BoardFault {
    const char* name;
    int n;  // the test's address in the block
    QStringList flags;
    bool online;      // reports arrive: online, states known, commands confirmed
    bool reconnects;  // the board drops the connection and relayd links again
};

// Failure messages name the case rather than print its bytes.
void PrintTo(const BoardFault& fault, std::ostream* out) {
    *out << fault.name;
}

class RelaydBoardFault : public RelaydBoard, public ::testing::WithParamInterface<BoardFault> {};

TEST_P(RelaydBoardFault, ShowsTheRightStateOnlineAndErrors) {
    const BoardFault& fault = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start(
        fault.n,
        fault.flags + QStringList{"--no-cloud", "--report", "plain16", "--state", kInitialState}));
    ApiTestClient watcher(Socket());
    ASSERT_EQ(watcher.Ask(R"({"cmd":"watch"})"), R"({"ok":true})");
    if (!fault.online) {
        // The board is polled (a refusing board is never reached) and never reported to.
        if (!fault.flags.contains("--refuse")) {
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return Count(sim_->Log(), "<- 00") >= 4; }, kProgramWaitMs));
        }
        ASSERT_TRUE(StateShows(R"("online":false)")) << last_;
        EXPECT_NE(last_.find(R"({"channel":1,"on":null)"), std::string::npos) << last_;
        EXPECT_NE(last_.find(R"({"channel":16,"on":null)"), std::string::npos) << last_;
        EXPECT_EQ(client_->Ask(R"({"cmd":"set","board":"rack","channel":5,"on":true})"),
                  R"({"ok":false,"error":"board \"rack\" is offline"})");
        return;
    }
    ASSERT_TRUE(StateShows(R"({"channel":16,"on":true)")) << last_;
    EXPECT_NE(last_.find(R"("online":true)"), std::string::npos) << last_;
    EXPECT_NE(last_.find(R"({"channel":1,"on":true)"), std::string::npos) << last_;
    EXPECT_NE(last_.find(R"({"channel":3,"on":true)"), std::string::npos) << last_;
    EXPECT_NE(last_.find(R"({"channel":5,"on":false)"), std::string::npos) << last_;
    EXPECT_EQ(PortReport(fault.n), kInitialState);
    if (fault.reconnects) {
        ASSERT_TRUE(EventWith(watcher, R"("event":"online","board":"rack","online":false)"));
        ASSERT_TRUE(EventWith(watcher, R"("event":"online","board":"rack","online":true)"));
        EXPECT_TRUE(sim_->Log().contains("dropped after"));
        return;
    }
    EXPECT_EQ(client_->Ask(R"({"cmd":"set","board":"rack","channel":5,"on":true,"confirm":true})"),
              R"({"ok":true})");
    EXPECT_TRUE(sim_->WaitForLog("<- 15"));
    EXPECT_TRUE(EventWith(watcher, R"("event":"state","board":"rack","channel":5,"on":true)"));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RelaydBoardFault,
    ::testing::Values(BoardFault{"none", 10, {}, true, false},
                      BoardFault{"split", 11, {"--split"}, true, false},
                      BoardFault{"double", 12, {"--double"}, true, false},
                      BoardFault{"drop_after_2", 13, {"--drop-after", "2"}, true, true},
                      BoardFault{"silent", 14, {"--silent"}, false, false},
                      BoardFault{"garbage", 15, {"--garbage"}, false, false},
                      BoardFault{"refuse", 16, {"--refuse"}, false, false}),
    [](const testing::TestParamInfo<BoardFault>& info) {
        return testing_support::CaseName(info.param.name);
    });

// A board reached through the simulated cloud service, and what relayd makes of it.
struct CloudCase {
    const char* name;
    int n;
    QStringList flags;
    const char* password;
    const char* serviceSays;  // the service's log line for relayd's query
    bool online;
};

void PrintTo(const CloudCase& cloudCase, std::ostream* out) {
    *out << cloudCase.name;
}

class RelaydCloudBoard : public RelaydBoard, public ::testing::WithParamInterface<CloudCase> {};

TEST_P(RelaydCloudBoard, IsServedThroughTheCloudService) {
    const CloudCase& cloudCase = GetParam();
    const std::string address = Address(cloudCase.n);
    ASSERT_NO_FATAL_FAILURE(Start(cloudCase.n,
                                  cloudCase.flags + QStringList{"--state", kInitialState},
                                  "cloud-server = " + address + ":6724\ndevice = " + kCloudDevice +
                                      "\npassword = " + cloudCase.password + "\n"));
    ASSERT_TRUE(sim_->WaitForLog(cloudCase.serviceSays)) << sim_->Log().toStdString();
    if (!cloudCase.online) {
        ASSERT_TRUE(StateShows(R"("online":false)")) << last_;
        EXPECT_NE(last_.find(R"({"channel":1,"on":null)"), std::string::npos) << last_;
        EXPECT_EQ(client_->Ask(R"({"cmd":"set","board":"rack","channel":5,"on":true})"),
                  R"({"ok":false,"error":"board \"rack\" is offline"})");
        return;
    }
    ASSERT_TRUE(StateShows(R"("online":true)")) << last_;
    EXPECT_NE(last_.find(R"({"channel":16,"on":true)"), std::string::npos) << last_;
    EXPECT_NE(last_.find(R"({"channel":5,"on":false)"), std::string::npos) << last_;
    // The next query after the command shows it: within a poll or two.
    EXPECT_EQ(client_->Ask(R"({"cmd":"set","board":"rack","channel":5,"on":true,"confirm":true,)"
                           R"("timeout_ms":10000})"),
              R"({"ok":true})");
    EXPECT_TRUE(sim_->Log().contains(QString("cloud <- command: ") + kCloudDevice + " 15"));
    EXPECT_EQ(PortReport(cloudCase.n), kAfterChannel5On);
}

INSTANTIATE_TEST_SUITE_P(
    Cloud, RelaydCloudBoard,
    ::testing::Values(
        CloudCase{"registered", 20, {}, kCloudPassword, "cloud <- query: ZM470SIM000001", true},
        CloudCase{"board_not_linked_to_the_service",
                  21,
                  {"--offline"},
                  kCloudPassword,
                  "ZM470SIM000001 offline",
                  false},
        CloudCase{"wrong_password", 22, {}, "654321", "credentials rejected", false}),
    [](const testing::TestParamInfo<CloudCase>& info) {
        return testing_support::CaseName(info.param.name);
    });

TEST_F(RelaydBoard, ACommandTheCloudServiceRefusesIsLoggedWithItsReason) {
    const std::string address = Address(23);
    ASSERT_NO_FATAL_FAILURE(Start(23, {"--cloud-fault", "4001"},
                                  "cloud-server = " + address + ":6724\ndevice = " + kCloudDevice +
                                      "\npassword = " + kCloudPassword + "\n"));
    ASSERT_TRUE(StateShows(R"("online":true)")) << last_;
    // The command was handed to the service: the client's answer cannot wait for its result.
    EXPECT_EQ(client_->Ask(R"({"cmd":"set","board":"rack","channel":5,"on":true})"),
              R"({"ok":true})");
    QByteArray log;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            log += relayd_.readAllStandardError();
            return log.contains("board \"rack\": the cloud service refused a command (4001: ");
        },
        kProgramWaitMs))
        << log.toStdString();
}

// A client that sends many requests and never reads an answer.
class StuckClient {
  public:
    StuckClient(const std::string& path, const std::string& request, int times)
        : fd_(socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
        std::string lines;
        for (int i = 0; i < times; ++i) lines += request + "\n";
        // Written whole: the kernel takes what relayd reads; relayd reads while it answers.
        std::size_t done = 0;
        while (done < lines.size()) {
            const ssize_t wrote = write(fd_, lines.data() + done, lines.size() - done);
            if (wrote <= 0) return;
            done += static_cast<std::size_t>(wrote);
            QCoreApplication::processEvents();
        }
        written_ = true;
    }
    ~StuckClient() { close(fd_); }
    bool Written() const { return written_; }

  private:
    int fd_;
    bool written_ = false;
};

TEST_F(RelaydBoard, AHundredClientsAtOnceAndOneThatNeverReadsIsDroppedAlone) {
    constexpr int kClients = 99;
    constexpr int kStuckRequests = 4000;  // answers beyond what relayd queues for one client
    ASSERT_NO_FATAL_FAILURE(
        Start(30, {"--no-cloud", "--report", "plain16", "--state", kInitialState}));
    ASSERT_TRUE(StateShows(R"("online":true)")) << last_;
    std::vector<std::unique_ptr<ApiTestClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<ApiTestClient>(Socket()));
        ASSERT_EQ(clients.back()->Ask(R"({"cmd":"watch"})"), R"({"ok":true})");
    }
    // The stuck client's answers pile up while every other client is served.
    StuckClient stuck(Socket().toStdString(), R"({"cmd":"state","board":"rack"})", kStuckRequests);
    ASSERT_TRUE(stuck.Written());
    for (int channel = 4; channel <= 9; ++channel) {
        const std::string on = R"({"cmd":"set","board":"rack","channel":)" +
                               std::to_string(channel) + R"(,"on":true,"confirm":true})";
        ASSERT_EQ(client_->Ask(on), R"({"ok":true})");
    }
    for (auto& client : clients) {
        for (int channel = 4; channel <= 9; ++channel)
            ASSERT_TRUE(EventWith(*client, R"("event":"state","board":"rack","channel":)" +
                                               std::to_string(channel) + R"(,"on":true)"));
    }
    QByteArray log;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            log += relayd_.readAllStandardError();
            return log.contains("dropping API client");
        },
        kProgramWaitMs));
    EXPECT_EQ(log.count("dropping API client"), 1) << log.toStdString();
}

}  // namespace
