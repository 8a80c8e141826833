// The relayctl program against the relaysim program: exit codes, stdout and stderr over
// TCP, UDP and the cloud service, with the board's and the service's faults.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include "build_info.h"
#include "protocol/relay_protocol.h"
#include "tests/support/test_sandbox.h"

namespace {

constexpr int kBlock = 9;
constexpr int kWaitMs = 15000;
constexpr const char* kDevice = "ZM470SIM000001";
constexpr const char* kPassword = "123456";

// relaysim on a loopback address of the test's own, with its log of what arrived.
class Relaysim {
  public:
    Relaysim(int n, const QStringList& flags)
        : address_(QString::fromStdString(testing_support::LoopbackAddress(kBlock, n))) {
        process_.start(RELAYSIM_PATH, QStringList{"--address", address_} + flags);
        const char* ready = flags.contains("--no-cloud") ? "listening" : "cloud service on";
        started_ = process_.waitForStarted(kWaitMs) &&
                   QTest::qWaitFor([&] { return Log().contains(ready); }, kWaitMs);
    }
    ~Relaysim() {
        process_.terminate();
        process_.waitForFinished(kWaitMs);
    }

    bool Started() const { return started_; }
    const QString& Address() const { return address_; }
    QString CloudServer() const { return address_ + ":6724"; }

    // Everything relaysim printed so far.
    QString Log() {
        log_ += QString::fromUtf8(process_.readAllStandardOutput());
        return log_;
    }

    // Waits until the log holds the text.
    bool WaitForLog(const QString& text) {
        return QTest::qWaitFor([&] { return Log().contains(text); }, kWaitMs);
    }

  private:
    QString address_;
    QProcess process_;
    QString log_;
    bool started_ = false;
};

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
    qint64 elapsedMs = 0;
};

Outcome RunCtl(const QStringList& args) {
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(RELAYCTL_PATH, args);
    EXPECT_TRUE(process.waitForFinished(kWaitMs)) << args.join(' ').toStdString();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError()), clock.elapsed()};
}

// One error line on stderr that holds the text, nothing on stdout.
void ExpectOneErrorLine(const Outcome& run, const QString& text) {
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    EXPECT_TRUE(run.err.startsWith("relayctl: ")) << run.err.toStdString();
    EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(text)) << run.err.toStdString();
}

// A test with its own sandbox and a Config.ini pointing at its simulator.
class RelayctlProgram : public ::testing::Test {
  protected:
    QStringList Config(const Relaysim& sim, const std::string& more = "") {
        const std::filesystem::path ini = sandbox_.WriteFile(
            "Config.ini",
            "[Settings]\r\nHost=" + sim.Address().toStdString() +
                "\r\nChannel Count=4\r\nCloud Server=" + sim.CloudServer().toStdString() +
                "\r\nDevice=" + kDevice + "\r\nPassword=" + kPassword +
                "\r\n[Channels]\r\nCH3=Pump\r\n" + more);
        // A generous bound for slow (sanitizer) builds; tests of the time-out give their own.
        return {"--config", QString::fromStdString(ini.string()), "--timeout", "8000"};
    }

    testing_support::TestSandbox sandbox_;
};

TEST_F(RelayctlProgram, StateOverTcpAsLinesAndJson) {
    Relaysim sim(20, {"--report", "plain16", "--state", "1010"});
    ASSERT_TRUE(sim.Started());
    const Outcome lines = RunCtl(Config(sim) + QStringList{"state"});
    EXPECT_EQ(lines.exitCode, 0) << lines.err.toStdString();
    EXPECT_EQ(lines.out, "1 on\n2 off\n3 on Pump\n4 off\n");
    EXPECT_TRUE(lines.err.isEmpty());

    const Outcome json = RunCtl(Config(sim) + QStringList{"--json", "--channels", "2", "state"});
    EXPECT_EQ(json.exitCode, 0);
    EXPECT_EQ(json.out,
              "{\"channels\":[{\"channel\":1,\"on\":true,\"caption\":\"CH1\"},"
              "{\"channel\":2,\"on\":false,\"caption\":\"CH2\"}]}\n");
}

TEST_F(RelayctlProgram, SwitchingCommandsArriveInOrderAndConfirm) {
    Relaysim sim(21, {"--report", "plain16", "--state", "1"});
    ASSERT_TRUE(sim.Started());
    const QStringList config = Config(sim);
    for (const QStringList& args :
         {QStringList{"on", "2", "16"}, QStringList{"off", "1"}, QStringList{"toggle", "3"},
          QStringList{"pulse", "4", "60"}, QStringList{"all-off"}, QStringList{"all-on"}}) {
        const Outcome run = RunCtl(config + QStringList{"--confirm"} + args);
        EXPECT_EQ(run.exitCode, 0) << args.join(' ').toStdString() << ": " << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
    EXPECT_EQ(RunCtl(config + QStringList{"send", "2X"}).exitCode, 0);
    ASSERT_TRUE(sim.WaitForLog("<- 2X"));
    QStringList received;
    for (const QString& line : sim.Log().split('\n'))
        if (line.contains(" <- ") && !line.contains("<- 00"))
            received << line.section(" <- ", 1).section(' ', 0, 0);
    EXPECT_EQ(received, (QStringList{"12", "1G", "21", "13", "14:60", "2X", "1X", "2X"}));
}

TEST_F(RelayctlProgram, ReportFormsAndSplitReports) {
    struct Case {
        int n;
        QStringList flags;
        const char* channels;
        const char* expected;
    };
    const Case cases[] = {
        {22, {"--report", "hex", "--state", "1000000000000001"}, "16", "1 on\n"},
        {23, {"--report", "plain8", "--state", "01"}, "2", "1 off\n2 on\n"},
        {24, {"--report", "plain16", "--state", "0000000000000001", "--split"}, "16", "16 on\n"},
        {25, {"--report", "plain8", "--state", "1", "--split"}, "16", "1 on\n"},
        {26, {"--report", "hex", "--state", "0000000000000001", "--split"}, "16", "16 on\n"},
        {27, {"--report", "plain16", "--state", "1", "--double"}, "16", "1 on\n"},
    };
    for (const Case& c : cases) {
        // The halves of a split report come 20 ms apart, well within the short report's wait.
        Relaysim sim(c.n, c.flags + QStringList{"--no-cloud", "--split-gap-ms", "20"});
        ASSERT_TRUE(sim.Started());
        const Outcome run = RunCtl(Config(sim) + QStringList{"--channels", c.channels, "state"});
        EXPECT_EQ(run.exitCode, 0) << c.flags.join(' ').toStdString() << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(c.expected)) << c.flags.join(' ').toStdString() << "\n"
                                                  << run.out.toStdString();
        EXPECT_EQ(run.out.count('\n'), QString(c.channels).toInt());
    }
}

TEST_F(RelayctlProgram, GarbageSilenceAndRefusalEndInExitOne) {
    struct Case {
        int n;
        const char* fault;
        const char* error;
        bool waitsOutTheTimeout;
    };
    const Case cases[] = {
        {28, "--garbage", "no whole state report within 400 ms", true},
        {29, "--silent", "sent no state report within 400 ms", true},
        {30, "--refuse", "Connection refused", false},
    };
    for (const Case& c : cases) {
        Relaysim sim(c.n, {c.fault, "--no-cloud"});
        ASSERT_TRUE(sim.Started());
        const Outcome run = RunCtl(Config(sim) + QStringList{"--timeout", "400", "state"});
        EXPECT_EQ(run.exitCode, 1) << c.fault;
        ExpectOneErrorLine(run, c.error);
        if (c.waitsOutTheTimeout) {
            EXPECT_GE(run.elapsedMs, 400) << c.fault;
        }
        EXPECT_LT(run.elapsedMs, 10000) << c.fault << ": never a hang";
    }
}

TEST_F(RelayctlProgram, ConnectionThatNeverCompletesEndsAtTheTimeOut) {
    // A listener whose accept queue is full drops further connection attempts unanswered.
    const std::string address = testing_support::LoopbackAddress(kBlock, 41);
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in board{};
    board.sin_family = AF_INET;
    board.sin_port = htons(relay::kBoardTcpPort);
    ::inet_pton(AF_INET, address.c_str(), &board.sin_addr);
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&board), sizeof board), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 2; ++i) {
        fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        ::connect(fillers.back(), reinterpret_cast<sockaddr*>(&board), sizeof board);
    }
    const Outcome run =
        RunCtl({"--host", QString::fromStdString(address), "--timeout", "300", "state"});
    EXPECT_EQ(run.exitCode, 1);
    ExpectOneErrorLine(
        run, "no connection to " + QString::fromStdString(address) + " port 6722 within 300 ms");
    EXPECT_GE(run.elapsedMs, 300);
    EXPECT_LT(run.elapsedMs, 10000) << "never a hang";
    for (const int fd : fillers) ::close(fd);
    ::close(listener);
}

TEST_F(RelayctlProgram, ConfirmThatNeverShowsEndsInExitThree) {
    // An 8-character report never shows channel 12 on.
    Relaysim sim(31, {"--report", "plain8", "--no-cloud"});
    ASSERT_TRUE(sim.Started());
    const Outcome run =
        RunCtl(Config(sim) + QStringList{"--timeout", "300", "--confirm", "on", "12"});
    EXPECT_EQ(run.exitCode, 3);
    ExpectOneErrorLine(run, "not confirmed within 300 ms: channel 12 shows off");
    EXPECT_TRUE(sim.WaitForLog("<- 1C"));
}

TEST_F(RelayctlProgram, UdpSendsDatagramsOnly) {
    Relaysim sim(32, {"--no-cloud"});
    ASSERT_TRUE(sim.Started());
    const Outcome run = RunCtl(Config(sim) + QStringList{"--udp", "on", "5", "6"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    ASSERT_TRUE(sim.WaitForLog("udp <- 16 "));
    const qsizetype first = sim.Log().indexOf("udp <- 15 ");
    EXPECT_GE(first, 0);
    EXPECT_LT(first, sim.Log().indexOf("udp <- 16 "));
    EXPECT_FALSE(sim.Log().contains("tcp#"));
    ExpectOneErrorLine(RunCtl(Config(sim) + QStringList{"--udp", "state"}), "never answers");
}

TEST_F(RelayctlProgram, CloudStateSwitchingAndConfirmation) {
    Relaysim sim(33, {"--state", "1", "--cloud-state", "8"});
    ASSERT_TRUE(sim.Started());
    const QStringList config = Config(sim);
    const Outcome on = RunCtl(config + QStringList{"--cloud", "--confirm", "on", "3"});
    EXPECT_EQ(on.exitCode, 0) << on.err.toStdString();
    const Outcome toggle = RunCtl(config + QStringList{"--cloud", "--confirm", "toggle", "1"});
    EXPECT_EQ(toggle.exitCode, 0) << toggle.err.toStdString();
    const Outcome state = RunCtl(config + QStringList{"--cloud", "state"});
    EXPECT_EQ(state.exitCode, 0) << state.err.toStdString();
    EXPECT_EQ(state.out, "1 off\n2 off\n3 on Pump\n4 off\n");
    EXPECT_TRUE(sim.WaitForLog("ZM470SIM000001 13,"));
    EXPECT_TRUE(sim.WaitForLog("ZM470SIM000001 21,"));
}

TEST_F(RelayctlProgram, CloudRefusalsInWords) {
    struct Case {
        int n;
        QStringList simFlags;
        QStringList args;
        const char* error;
    };
    const Case cases[] = {
        {34, {}, {"--password", "wrong", "state"}, "wrong password"},
        {34, {}, {"--password", "wrong", "on", "1"}, "wrong password"},
        {34, {}, {"--device", "ZM470SIM000099", "state"}, "unknown device"},
        {34, {}, {"--device", "ZM470SIM000099", "off", "1"}, "unknown device"},
        {35, {"--offline"}, {"state"}, "the module is offline"},
        {35, {"--offline"}, {"on", "1"}, "the module is offline (code 4004)"},
        {36, {"--cloud-fault", "4003"}, {"on", "1"}, "previous command (code 4003)"},
        {37, {"--cloud-fault", "http500"}, {"state"}, "gave no state"},
    };
    for (const Case& c : cases) {
        Relaysim sim(c.n, c.simFlags);
        ASSERT_TRUE(sim.Started());
        const Outcome run = RunCtl(Config(sim) + QStringList{"--cloud"} + c.args);
        EXPECT_EQ(run.exitCode, 1) << c.args.join(' ').toStdString();
        ExpectOneErrorLine(run, c.error);
    }
}

TEST_F(RelayctlProgram, SilentCloudServiceEndsAtTheTimeOut) {
    Relaysim sim(38, {"--cloud-fault", "slow", "--cloud-delay-ms", "10000"});
    ASSERT_TRUE(sim.Started());
    const Outcome run = RunCtl(Config(sim) + QStringList{"--cloud", "--timeout", "500", "on", "1"});
    EXPECT_EQ(run.exitCode, 1);
    ExpectOneErrorLine(run, "no answer from the cloud service at " + sim.CloudServer());
    EXPECT_GE(run.elapsedMs, 500);
    EXPECT_LT(run.elapsedMs, 8000) << "bounded by --timeout, not by the slow reply";
}

TEST_F(RelayctlProgram, UsageErrorsHelpAndVersion) {
    for (const QStringList& args : {QStringList{}, QStringList{"frob"}, QStringList{"on", "17"},
                                    QStringList{"--udp", "state"},
                                    QStringList{"--config", "/nonexistent/Config.ini", "state"},
                                    QStringList{"--cloud", "--device", "SHORT", "state"}}) {
        const Outcome run = RunCtl(args);
        EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString();
        ExpectOneErrorLine(run, "");
    }
    const Outcome help = RunCtl({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith("Usage: relayctl"));
    const Outcome version = RunCtl({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.toStdString(), std::string("relayctl ") + build_info::kVersion + "\n")
        << "the one version of every program";
}

TEST_F(RelayctlProgram, PerUserConfigIsReadAndNeverWritten) {
    Relaysim sim(39, {"--state", "01", "--no-cloud"});
    ASSERT_TRUE(sim.Started());
    // The sandbox's xdg/ is XDG_CONFIG_HOME: the per-user Config.ini is read when none lies
    // beside the program.
    const std::string bytes = "[Settings]\nHost=" + sim.Address().toStdString() +
                              "\nChannel Count=2\n[Channels]\nCH2=\xBC\xCC\xB5\xE7\xC6\xF7\n";
    const std::filesystem::path ini = sandbox_.WriteFile("xdg/Quorvane/Config.ini", bytes);
    const Outcome run = RunCtl({"state"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "1 off\n2 on \xE7\xBB\xA7\xE7\x94\xB5\xE5\x99\xA8\n");
    const Outcome switched = RunCtl({"on", "1"});
    EXPECT_EQ(switched.exitCode, 0);
    EXPECT_EQ(testing_support::TestSandbox::ReadFile(ini), bytes);
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(sandbox_.Dir())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 3u) << "only xdg/, xdg/Quorvane/ and its Config.ini";
}

}  // namespace
