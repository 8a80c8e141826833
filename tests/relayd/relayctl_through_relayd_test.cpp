// The relayctl program through relayd (--board, boards, watch), with relayd in this process
// on board links the test drives: what relayctl prints, the commands that reach the board,
// its exit codes.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>

#include "protocol/relay_protocol.h"
#include "relayd/daemon.h"
#include "tests/relayd/fake_connection.h"

namespace {

// The longest wait, in milliseconds, for a relayctl run or any awaited condition.
constexpr int kWaitMs = 15000;
// The boards of every test; rack2 answered on a board port of its own when serve is given.
std::string Boards(const std::string& serve = "") {
    // rack2 has 4 channels and a caption on channel 3 so captions can be checked; door's link is
    // never brought online in SetUp, so it stays offline unless a test changes it.
    return "[board rack2]\nhost = 127.0.14.1\nchannels = 4\ncaption3 = Pump\n" +
           (serve.empty() ? "" : "serve = " + serve + "\n") +
           "[board door]\nhost = 127.0.14.2\nchannels = 2\n";
}
// Where relayd answers as board rack2 (block 14 of the loopback addresses).
constexpr const char* kServed = "127.0.14.20";

struct Outcome {
    // Stays -1 when relayctl crashed instead of exiting.
    int exitCode = -1;
    std::string out;
    std::string err;
};

class RelayctlThroughRelayd : public ::testing::Test {
  protected:
    void SetUp() override {
        // Boards() without serve, so relayd does not answer as a board until a test reloads with
        // kServed.
        const relayd::ParsedConfig parsed = relayd::ParseConfig(Boards());
        // The daemon opens its board links through the fakes, and its log sink drops every line.
        daemon_ = std::make_unique<relayd::Daemon>(links_.Factory(), [](const std::string&) {});
        std::string error;
        ASSERT_TRUE(daemon_->Start(parsed.config, Socket().toStdString(), &error)) << error;
        // Only rack2 is brought online; its report "1000" caches channel 1 on and channels 2 to 4
        // off, which the command and confirm tests read back.
        links_["rack2"].SetOnline(true);
        links_["rack2"].Report("1000");
    }

    QString Socket() const { return dir_.filePath("relayd.sock"); }

    // Runs relayctl to its end while relayd (in this process) keeps running.
    Outcome Run(const QStringList& args) {
        QProcess process;
        process.start(RELAYCTL_PATH, QStringList{"--socket", Socket()} + args);
        // qWaitFor keeps Qt's event loop running while it waits, and relayd lives in this process
        // on that loop; a blocking wait would stall relayd and relayctl would hang waiting for its
        // answer.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, kWaitMs))
            << args.join(' ').toStdString();
        // A crash counts as exit code -1.
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput().toStdString(),
                process.readAllStandardError().toStdString()};
    }

    // Members are destroyed in reverse order: daemon_ first, then the links it was built on, then
    // the directory holding its socket.
    QTemporaryDir dir_;
    relayd_test::FakeLinks links_;
    std::unique_ptr<relayd::Daemon> daemon_;
};

TEST_F(RelayctlThroughRelayd, StateComesFromTheCacheWithUnknownChannelsNamed) {
    links_["rack2"].Report("10??");
    const Outcome lines = Run({"--board", "rack2", "state"});
    EXPECT_EQ(lines.exitCode, 0) << lines.err;
    EXPECT_EQ(lines.out, "1 on\n2 off\n3 unknown Pump\n4 unknown\n");
    const Outcome json = Run({"--board", "rack2", "--json", "state"});
    EXPECT_EQ(json.out, R"({"channels":[{"channel":1,"on":true,"caption":"CH1"},)"
                        R"({"channel":2,"on":false,"caption":"CH2"},{"channel":3,"on":null,)"
                        R"("caption":"Pump"},{"channel":4,"on":null,"caption":"CH4"}]})"
                        "\n");
    EXPECT_TRUE(links_["rack2"].sent.empty()) << "the state comes from relayd's cache";
}

// "on 2 4" becomes two commands, 12 and 14, each followed by the query 00; all-off and all-on
// become 2X and 1X, and send passes its text through unchanged.
TEST_F(RelayctlThroughRelayd, EveryCommandReachesTheBoardInOrder) {
    for (const QStringList& args :
         {QStringList{"on", "2", "4"}, QStringList{"off", "1"}, QStringList{"toggle", "1"},
          QStringList{"pulse", "3", "60"}, QStringList{"all-off"}, QStringList{"all-on"},
          QStringList{"send", "2XK"}}) {
        const Outcome run = Run(QStringList{"--board", "rack2"} + args);
        EXPECT_EQ(run.exitCode, 0) << args.join(' ').toStdString() << ": " << run.err;
        EXPECT_EQ(run.out, "");
    }
    // toggle read channel 1 as on from the cache (the fake reports nothing new); no query
    // follows the delayed pulse.
    EXPECT_EQ(links_["rack2"].sent,
              (std::vector<std::string>{"12", "00", "14", "00", "21", "00", "21", "00", "13:60",
                                        "2X", "00", "1X", "00", "2XK", "00"}));
}

TEST_F(RelayctlThroughRelayd, ConfirmWaitsForTheReportAndExitsThreeWithoutIt) {
    QProcess confirmed;
    confirmed.start(RELAYCTL_PATH,
                    {"--socket", Socket(), "--board", "rack2", "--confirm", "on", "2"});
    // Two sent commands means "12" and its query "00" have gone out; only then does the report
    // 1100, with channel 2 on, let the confirm succeed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return links_["rack2"].sent.size() == 2; }, kWaitMs));
    links_["rack2"].Report("1100");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return confirmed.state() == QProcess::NotRunning; }, kWaitMs));
    EXPECT_EQ(confirmed.exitCode(), 0) << confirmed.readAllStandardError().toStdString();

    // The fake never reports again, so the cache still says channel 1 is on and after 300 ms
    // relayctl exits 3 naming that state.
    const Outcome timedOut = Run({"--board", "rack2", "--confirm", "--timeout", "300", "off", "1"});
    EXPECT_EQ(timedOut.exitCode, 3);
    EXPECT_NE(timedOut.err.find("relayctl: not confirmed within"), std::string::npos)
        << timedOut.err;
    EXPECT_NE(timedOut.err.find("channel 1 is on"), std::string::npos) << timedOut.err;
}

// door is offline since SetUp, rack9 is not configured and rack2 has only 4 channels; each refusal
// must be exactly one line on stderr with exit code 1.
TEST_F(RelayctlThroughRelayd, RefusalsAndAMissingRelaydAreOneLineAndExitOne) {
    const struct {
        QStringList args;
        const char* error;
    } cases[] = {
        {{"--board", "door", "on", "1"}, "relayctl: board \"door\" is offline\n"},
        {{"--board", "door", "state"}, "relayctl: board \"door\" is offline\n"},
        {{"--board", "rack9", "state"}, "relayctl: unknown board \"rack9\"\n"},
        {{"--board", "rack2", "on", "5"}, "relayctl: board \"rack2\" has 4 channels\n"},
    };
    for (const auto& c : cases) {
        const Outcome run = Run(c.args);
        EXPECT_EQ(run.exitCode, 1) << c.args.join(' ').toStdString();
        EXPECT_EQ(run.err, c.error);
    }
    QProcess missing;
    missing.start(RELAYCTL_PATH,
                  {"--socket", dir_.filePath("none.sock"), "--board", "rack2", "state"});
    // No relayd takes part here, so blocking in waitForFinished is harmless.
    ASSERT_TRUE(missing.waitForFinished(kWaitMs));
    EXPECT_EQ(missing.exitCode(), 1);
    const std::string err = missing.readAllStandardError().toStdString();
    // rfind from position 0 checks that the message starts with this text.
    EXPECT_EQ(err.rfind("relayctl: cannot reach relayd at ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

TEST_F(RelayctlThroughRelayd, RelayctlWrittenForABoardSharesItThroughTheBoardPort) {
    const relayd::ParsedConfig served = relayd::ParseConfig(Boards(kServed));
    ASSERT_TRUE(served.faults.empty());
    // With serve set, relayd also listens on kServed as if it were board rack2, so relayctl with
    // --host speaks the board protocol to relayd instead of using the API.
    daemon_->Reload(served.config);
    // Two calls at once straight to the board port, as to the board, and one through the API.
    QProcess first;
    QProcess second;
    first.start(RELAYCTL_PATH, {"--host", kServed, "--channels", "4", "on", "2"});
    second.start(RELAYCTL_PATH, {"--host", kServed, "--channels", "4", "state"});
    const Outcome api = Run({"--board", "rack2", "on", "3"});
    EXPECT_EQ(api.exitCode, 0) << api.err;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return first.state() == QProcess::NotRunning && second.state() == QProcess::NotRunning;
        },
        kWaitMs));
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    // The fake never reports the switches, so the state read through the board port is still the
    // cached "1000".
    EXPECT_EQ(second.readAllStandardOutput().toStdString(), "1 on\n2 off\n3 off\n4 off\n");
    std::vector<std::string> switching;
    // Queries are dropped and the rest sorted, since the three clients' commands may reach the
    // board in any order; only 12 and 13 must remain.
    for (const std::string& command : links_["rack2"].sent)
        if (command != "00") switching.push_back(command);
    std::sort(switching.begin(), switching.end());
    EXPECT_EQ(switching, (std::vector<std::string>{"12", "13"}));
}

TEST_F(RelayctlThroughRelayd, BoardsAndWatch) {
    const Outcome boards = Run({"boards"});
    EXPECT_EQ(boards.exitCode, 0);
    // door comes before rack2, each line giving the board's online state and channel count.
    EXPECT_EQ(boards.out, "door offline 2\nrack2 online 4\n");
    const Outcome json = Run({"--json", "boards"});
    EXPECT_EQ(json.out, R"({"boards":[{"board":"door","online":false,"channels":2},)"
                        R"({"board":"rack2","online":true,"channels":4}]})"
                        "\n");

    // The watch runs once as text and once as JSON, each round starting with door offline.
    for (const bool asJson : {false, true}) {
        QProcess watch;
        watch.start(RELAYCTL_PATH,
                    QStringList{"--socket", Socket()} +
                        (asJson ? QStringList{"--json", "watch"} : QStringList{"watch"}));
        // The watch is in place once relayd has a client that asked for events: a report
        // made before that would be lost, so the test repeats the change until it shows.
        QByteArray out;
        bool on = false;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Flipping door on and off each round keeps producing events until the watch is
                // listening; the wait ends once an online event shows.
                on = !on;
                links_["door"].SetOnline(on);
                out += watch.readAllStandardOutput();
                return out.contains("door online") || out.contains(R"("online":true)");
            },
            kWaitMs))
            << out.toStdString();
        // "01" leaves channel 1 off and turns channel 2 on, which the watch must print.
        links_["door"].Report("01");
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                out += watch.readAllStandardOutput();
                return out.contains(asJson ? R"("channel":2,"on":true)" : "door 2 on");
            },
            kWaitMs))
            << out.toStdString();
        EXPECT_TRUE(asJson ? out.startsWith(R"({"event":)") : out.startsWith("20"))
            << "a line starts with the event's time, or is relayd's event line";
        watch.kill();
        watch.waitForFinished(kWaitMs);
        // door goes back offline so the next round starts from the same state as the first.
        links_["door"].SetOnline(false);
    }
}

}  // namespace
