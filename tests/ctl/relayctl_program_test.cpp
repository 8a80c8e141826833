// The relayctl program against the relaysim program: exit codes, stdout and stderr over
// TCP, UDP and the cloud service, with the board's and the service's faults.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <atomic>
#include <csignal>
#include <thread>

#include "build_info.h"
#include "protocol/relay_protocol.h"
#include "tests/probe/name_server_stand_in.h"
#include "tests/support/relaysim_process.h"
#include "tests/support/test_sandbox.h"

namespace {

// Block number handed to LoopbackAddress; every simulator, hand-made board and name server here is
// LoopbackAddress(kBlock, n), and each test picks its own n, so no two tests share an address.
constexpr int kBlock = 9;
// Upper bound on how long any single relayctl child may run before the wait fails; it sits well
// above the 10 s "never a hang" bounds below, so those checks fire first.
constexpr int kWaitMs = 15000;
// Written into every Config.ini by Config(); the cloud tests find their commands in the
// simulator's log as this name followed by the command.
constexpr const char* kDevice = "ZM470SIM000001";
constexpr const char* kPassword = "123456";

// relaysim on an address of this suite's block.
class Relaysim : public testing_support::RelaysimProcess {
  public:
    // Each simulator runs RELAYSIM_PATH on the address numbered n in this suite's block, with the
    // given relaysim flags.
    Relaysim(int n, const QStringList& flags)
        : RelaysimProcess(RELAYSIM_PATH,
                          QString::fromStdString(testing_support::LoopbackAddress(kBlock, n)),
                          flags) {}
};

// What one relayctl run left behind: exitCode stays -1 unless the process exited normally, so a
// crash or kill never passes as exit code 0.
struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
    qint64 elapsedMs = 0;
};

// Runs relayctl once with args and collects its outputs. The clock starts before the process does,
// so elapsedMs includes start-up. Tests use it for lower bounds (the time-out was waited out) and
// generous upper bounds (no hang).
Outcome RunCtl(const QStringList& args) {
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(RELAYCTL_PATH, args);
    // On a hang the failure names the arguments; QProcess's destructor then kills the child, so
    // one stuck run cannot stall the rest of the suite.
    EXPECT_TRUE(process.waitForFinished(kWaitMs)) << args.join(' ').toStdString();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError()), clock.elapsed()};
}

// One error line on stderr that holds the text, nothing on stdout.
void ExpectOneErrorLine(const Outcome& run, const QString& text) {
    // The error shape every failing run must keep: no stdout, a "relayctl: " prefix, exactly one
    // newline, and the text. With text "" the contains() check always holds, so only the shape is
    // tested.
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    EXPECT_TRUE(run.err.startsWith("relayctl: ")) << run.err.toStdString();
    EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(text)) << run.err.toStdString();
}

// A test with its own sandbox and a Config.ini pointing at its simulator.
class RelayctlProgram : public ::testing::Test {
  protected:
    // Writes a fresh Config.ini for sim with CRLF line endings, four channels, a caption only for
    // channel 3, and the suite's device and password. `more` goes after the [Channels] lines, so
    // extra lines land in that section. Tests append their own options after these; a later
    // --timeout is expected to win.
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

    // Per-test directory; its xdg/ folder is where the per-user settings tests put Config.ini.
    testing_support::TestSandbox sandbox_;
};

// With --state 1010, channels 1 and 3 are on; channel 3 prints its caption "Pump" from Config.ini,
// while the others have none in the line output.
TEST_F(RelayctlProgram, StateOverTcpAsLinesAndJson) {
    Relaysim sim(20, {"--report", "plain16", "--state", "1010"});
    ASSERT_TRUE(sim.Started());
    const Outcome lines = RunCtl(Config(sim) + QStringList{"state"});
    EXPECT_EQ(lines.exitCode, 0) << lines.err.toStdString();
    EXPECT_EQ(lines.out, "1 on\n2 off\n3 on Pump\n4 off\n");
    EXPECT_TRUE(lines.err.isEmpty());

    // --channels 2 narrows the config's four channels to two; in JSON a channel without a
    // configured caption is expected to show "CHn".
    const Outcome json = RunCtl(Config(sim) + QStringList{"--json", "--channels", "2", "state"});
    EXPECT_EQ(json.exitCode, 0);
    EXPECT_EQ(json.out,
              "{\"channels\":[{\"channel\":1,\"on\":true,\"caption\":\"CH1\"},"
              "{\"channel\":2,\"on\":false,\"caption\":\"CH2\"}]}\n");
}

// The board starts with only channel 1 on, so toggle 3 finds channel 3 off and switches it on
// ("13"). Each run adds --confirm, which needs state queries; those ("00") are filtered out of the
// log below.
TEST_F(RelayctlProgram, SwitchingCommandsArriveInOrderAndConfirm) {
    Relaysim sim(21, {"--report", "plain16", "--state", "1"});
    ASSERT_TRUE(sim.Started());
    const QStringList config = Config(sim);
    for (const QStringList& args :
         {QStringList{"on", "2", "16"}, QStringList{"off", "1"}, QStringList{"toggle", "3"},
          QStringList{"pulse", "4", "60"}, QStringList{"all-off"}, QStringList{"all-on"}}) {
        // Expected arrivals per command: on 2 16 → "12", "1G"; off 1 → "21"; toggle 3 → "13";
        // pulse 4 60 → "14:60"; all-off → "2X"; all-on → "1X".
        const Outcome run = RunCtl(config + QStringList{"--confirm"} + args);
        EXPECT_EQ(run.exitCode, 0) << args.join(' ').toStdString() << ": " << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
    // A closing command that no call above sends: once its line is in the log, so is every
    // earlier one (the all-off's "2X" is there before the all-on has been logged).
    EXPECT_EQ(RunCtl(config + QStringList{"send", "25"}).exitCode, 0);
    // Without this wait the log could be read before the simulator has logged the last commands.
    ASSERT_TRUE(sim.WaitForLog("<- 25"));
    QStringList received;
    // Keeps each received line except state queries and takes the first word after " <- ", so
    // "14:60" stays one token.
    for (const QString& line : sim.Log().split('\n'))
        if (line.contains(" <- ") && !line.contains("<- 00"))
            received << line.section(" <- ", 1).section(' ', 0, 0);
    EXPECT_EQ(received, (QStringList{"12", "1G", "21", "13", "14:60", "2X", "1X", "25"}));
}

// Each case sets a report form (hex, plain8, plain16, split halves, doubled) and checks one
// expected line plus the total line count.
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
    // Each case gets its own simulator at a distinct n from 22 to 27; none of them needs the cloud
    // service.
    for (const Case& c : cases) {
        // The halves of a split report come 20 ms apart, well within the short report's wait.
        Relaysim sim(c.n, c.flags + QStringList{"--no-cloud", "--split-gap-ms", "20"});
        ASSERT_TRUE(sim.Started());
        // --channels c.channels overrides the config's 4, so e.g. the plain8 split case asks for
        // 16 channels from an 8-character report.
        const Outcome run = RunCtl(Config(sim) + QStringList{"--channels", c.channels, "state"});
        EXPECT_EQ(run.exitCode, 0) << c.flags.join(' ').toStdString() << run.err.toStdString();
        // contains() rather than equality: e.g. the hex case with state 1000000000000001 prints 16
        // lines, and only "1 on" is checked here.
        EXPECT_TRUE(run.out.contains(c.expected)) << c.flags.join(' ').toStdString() << "\n"
                                                  << run.out.toStdString();
        // One line per requested channel, whatever the report form, including channels the report
        // does not cover.
        EXPECT_EQ(run.out.count('\n'), QString(c.channels).toInt());
    }
}

// Three ways a board can fail over TCP, each expected to end in exit 1 with one error line.
TEST_F(RelayctlProgram, GarbageSilenceAndRefusalEndInExitOne) {
    struct Case {
        int n;
        const char* fault;
        const char* error;
        bool waitsOutTheTimeout;
    };
    // Garbage and silence can only be judged after the 400 ms wait, so those cases must take at
    // least that long; a refused connection fails at once, so it has no lower bound.
    const Case cases[] = {
        {28, "--garbage", "no whole state report within 400 ms", true},
        {29, "--silent", "sent no state report within 400 ms", true},
        {30, "--refuse", "Connection refused", false},
    };
    for (const Case& c : cases) {
        Relaysim sim(c.n, {c.fault, "--no-cloud"});
        ASSERT_TRUE(sim.Started());
        // This --timeout 400 comes after Config()'s 8000 and is the one the error text names.
        const Outcome run = RunCtl(Config(sim) + QStringList{"--timeout", "400", "state"});
        EXPECT_EQ(run.exitCode, 1) << c.fault;
        ExpectOneErrorLine(run, c.error);
        if (c.waitsOutTheTimeout) {
            EXPECT_GE(run.elapsedMs, 400) << c.fault;
        }
        // Also catches a run that ignores --timeout and waits out the 8 s one from Config(), well
        // below kWaitMs.
        EXPECT_LT(run.elapsedMs, 10000) << c.fault << ": never a hang";
    }
}

// relayctl must give up on a TCP connect that is never answered and report it at the time-out.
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
    // A backlog of 0 plus the two filler connections below leaves the queue full; accept is never
    // called, so it stays full.
    ASSERT_EQ(::listen(listener, 0), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 2; ++i) {
        // Non-blocking, so connect returns at once instead of waiting on a listener that never
        // accepts.
        fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        ::connect(fillers.back(), reinterpret_cast<sockaddr*>(&board), sizeof board);
    }
    // No --config here: relayctl gets only the address and a 300 ms time-out.
    const Outcome run =
        RunCtl({"--host", QString::fromStdString(address), "--timeout", "300", "state"});
    EXPECT_EQ(run.exitCode, 1);
    ExpectOneErrorLine(
        run, "no connection to " + QString::fromStdString(address) + " port 6722 within 300 ms");
    EXPECT_GE(run.elapsedMs, 300);
    EXPECT_LT(run.elapsedMs, 10000) << "never a hang";
    // The fillers stay open until after the run so the queue is full for all of it.
    for (const int fd : fillers) ::close(fd);
    ::close(listener);
}

// channel 12 can never be confirmed from an 8-character report, so --confirm runs out its 1000 ms
// (about three 300 ms waits) and ends in exit 3.
TEST_F(RelayctlProgram, ConfirmThatNeverShowsEndsInExitThree) {
    // An 8-character report never shows channel 12; each query waits 300 ms for the rest of a
    // 16-character one.
    Relaysim sim(31, {"--report", "plain8", "--no-cloud"});
    ASSERT_TRUE(sim.Started());
    const Outcome run =
        RunCtl(Config(sim) + QStringList{"--timeout", "1000", "--confirm", "on", "12"});
    EXPECT_EQ(run.exitCode, 3);
    ExpectOneErrorLine(run, "not confirmed within 1000 ms: channel 12 is not in the report");
    // The switching command itself ("on 12" arrives as "1C") is still sent; only the confirmation
    // fails.
    EXPECT_TRUE(sim.WaitForLog("<- 1C"));
}

// "on 5 6" over UDP must reach the simulator as two datagrams, "15" before "16", and no TCP
// connection may be made.
TEST_F(RelayctlProgram, UdpSendsDatagramsOnly) {
    Relaysim sim(32, {"--no-cloud"});
    ASSERT_TRUE(sim.Started());
    const Outcome run = RunCtl(Config(sim) + QStringList{"--udp", "on", "5", "6"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    ASSERT_TRUE(sim.WaitForLog("udp <- 16 "));
    // indexOf returns -1 when the line is absent, so the next check also catches a missing "15".
    const qsizetype first = sim.Log().indexOf("udp <- 15 ");
    EXPECT_GE(first, 0);
    EXPECT_LT(first, sim.Log().indexOf("udp <- 16 "));
    EXPECT_FALSE(sim.Log().contains("tcp#"));
    // A state query over UDP is expected to fail, since the board sends nothing back over UDP;
    // only the error line's shape and text are checked here.
    ExpectOneErrorLine(RunCtl(Config(sim) + QStringList{"--udp", "state"}), "never answers");
}

// The board starts with channel 1 on, and the cloud service reports 8 channels. on 3 switches
// channel 3 on; toggle 1 then finds channel 1 on and switches it off ("21"). The final state is 1
// off, 2 off, 3 on.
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
    // Commands that reach the cloud service are logged as the device name followed by the command
    // and a comma.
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
    // Several cases share n: each simulator is destroyed at the end of its loop pass, so the next
    // one can bind the same address. --password and --device come after Config() and replace the
    // file's values.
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
    // Every cloud refusal is exit 1 with the refusal's words in the one error line, for state
    // queries and switching alike.
    for (const Case& c : cases) {
        Relaysim sim(c.n, c.simFlags);
        ASSERT_TRUE(sim.Started());
        const Outcome run = RunCtl(Config(sim) + QStringList{"--cloud"} + c.args);
        EXPECT_EQ(run.exitCode, 1) << c.args.join(' ').toStdString();
        ExpectOneErrorLine(run, c.error);
    }
}

TEST_F(RelayctlProgram, SilentCloudServiceEndsAtTheTimeOut) {
    // The service answers only after 10 s, far beyond the 500 ms time-out given to relayctl.
    Relaysim sim(38, {"--cloud-fault", "slow", "--cloud-delay-ms", "10000"});
    ASSERT_TRUE(sim.Started());
    const Outcome run = RunCtl(Config(sim) + QStringList{"--cloud", "--timeout", "500", "on", "1"});
    EXPECT_EQ(run.exitCode, 1);
    ExpectOneErrorLine(run, "no answer from the cloud service at " + sim.CloudServer());
    EXPECT_GE(run.elapsedMs, 500);
    // Lower than Config()'s 8000 ms, so a run that used the file's time-out instead of --timeout
    // 500 fails too.
    EXPECT_LT(run.elapsedMs, 8000) << "bounded by --timeout, not by the slow reply";
}

TEST_F(RelayctlProgram, UsageErrorsHelpAndVersion) {
    // Each of these argument lists is expected to be a usage error (exit 2). With an empty text,
    // ExpectOneErrorLine checks only the one-line shape, not the message.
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
    // The version line must be exactly "relayctl " plus build_info::kVersion and a newline.
    EXPECT_EQ(version.out.toStdString(), std::string("relayctl ") + build_info::kVersion + "\n")
        << "the one version of every program";
}

// Without --config, relayctl must find the per-user Config.ini under the sandbox's xdg/ folder,
// and must not change it or create anything else.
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
    // The caption comes out as different bytes from those in the file, so it is not passed through
    // unchanged.
    EXPECT_EQ(run.out, "1 off\n2 on \xE7\xBB\xA7\xE7\x94\xB5\xE5\x99\xA8\n");
    // A switching command would be the likeliest moment to write settings back; the file must
    // still hold exactly the original bytes afterwards.
    const Outcome switched = RunCtl({"on", "1"});
    EXPECT_EQ(switched.exitCode, 0);
    EXPECT_EQ(testing_support::TestSandbox::ReadFile(ini), bytes);
    std::size_t files = 0;
    // The iterator counts folders as well as files, so 3 means nothing was created beyond the
    // settings file and its two folders.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(sandbox_.Dir())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 3u) << "only xdg/, xdg/Quorvane/ and its Config.ini";
}

// ---- boards made by hand, for faults relaysim does not show ----

// What a hand-made board does with each state query; it ignores every other command.
struct BoardScript {
    // Indexed by the number of queries answered so far, clamped to the last entry; it must not be
    // empty unless floodBytes is set.
    std::vector<std::string> reports;       // one per query; the last one repeats
    bool closeAfterReply = false;           // closes the connection after each reply
    std::chrono::milliseconds splitGap{0};  // > 0: each report in two halves this far apart
    std::size_t floodBytes = 0;             // > 0: garbage of this size instead of a report
};

// A board on port 6722 of a loopback address, on a thread of its own.
class HandMadeBoard {
  public:
    // Binds and listens on the board port of address with a backlog of 16, then starts the serving
    // thread last, after every member it reads is set.
    HandMadeBoard(const std::string& address, BoardScript script) : script_(std::move(script)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in board{};
        board.sin_family = AF_INET;
        board.sin_port = htons(relay::kBoardTcpPort);
        ::inet_pton(AF_INET, address.c_str(), &board.sin_addr);
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        listening_ = ::bind(listener_, reinterpret_cast<sockaddr*>(&board), sizeof board) == 0 &&
                     ::listen(listener_, 16) == 0;
        thread_ = std::thread([this] { Serve(); });
    }
    // stop_ is seen by Serve() within one 20 ms poll, and by the flood loop between chunks, so
    // join() returns promptly. Client sockets are closed only after the thread has ended.
    ~HandMadeBoard() {
        stop_ = true;
        thread_.join();
        for (const int fd : clients_) ::close(fd);
        ::close(listener_);
    }

    bool Listening() const { return listening_; }

  private:
    // Rebuilds the poll set each round from the listener and the open clients; the 20 ms time-out
    // bounds how long a stop request waits.
    void Serve() {
        while (!stop_) {
            std::vector<pollfd> entries{{listener_, POLLIN, 0}};
            for (const int fd : clients_) entries.push_back({fd, POLLIN, 0});
            if (::poll(entries.data(), entries.size(), 20) <= 0) continue;
            if (entries[0].revents & POLLIN)
                clients_.push_back(::accept(listener_, nullptr, nullptr));
            for (std::size_t i = 1; i < entries.size(); ++i)
                if (entries[i].revents != 0) Serve(entries[i].fd);
            // Close() only marks entries with -1, so the index loop above stays valid while it
            // runs; the marks are dropped here.
            std::erase(clients_, -1);
        }
    }

    // Reads what the client sent and answers each "00" in it.
    void Serve(int fd) {
        // A query can arrive split over several reads (e.g. "0" then "0"); pending_ keeps the
        // unmatched tail per connection until the next read.
        char buffer[512];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // Created before the error check; Close() removes it again when the connection ends.
        auto& pending = pending_[fd];
        if (n <= 0) {
            Close(fd);
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t at; (at = pending.find("00")) != std::string::npos;) {
            // Drops everything up to and including the "00", so other commands in between are
            // discarded unanswered. "0000" gets two replies.
            pending.erase(0, at + 2);
            // A false return means Close() has already erased this connection's buffer, so
            // `pending` must not be touched again.
            if (!Reply(fd)) return;
        }
    }

    // Sends the next answer; false when the connection is gone.
    bool Reply(int fd) {
        bool sent = true;
        if (script_.floodBytes > 0) {
            // Sends the flood in 64 KiB chunks until at least floodBytes have gone out; e.g. 96
            // MiB is 1536 chunks, and every query gets the whole flood.
            const std::string garbage(64 * 1024, '#');
            for (std::size_t done = 0; sent && done < script_.floodBytes && !stop_;
                 done += garbage.size())
                sent = ::send(fd, garbage.data(), garbage.size(), MSG_NOSIGNAL) > 0;
        } else {
            // answered_ counts across all connections, so with reports {a, b, c} the first three
            // queries get a, b and c even if each comes on a new connection, and every later one
            // gets c.
            const std::string report =
                script_.reports[std::min(answered_, script_.reports.size() - 1)];
            ++answered_;
            if (script_.splitGap.count() > 0) {
                // A 16-character report goes out as 8 characters, the pause, then the other 8.
                const std::size_t half = report.size() / 2;
                sent = ::send(fd, report.data(), half, MSG_NOSIGNAL) > 0;
                // The pause blocks the whole thread, so no other connection is served during it.
                std::this_thread::sleep_for(script_.splitGap);  // the board's own pace
                // The second half is skipped once the first send has failed.
                sent = sent &&
                       ::send(fd, report.data() + half, report.size() - half, MSG_NOSIGNAL) > 0;
            } else {
                sent = ::send(fd, report.data(), report.size(), MSG_NOSIGNAL) > 0;
            }
        }
        if (!sent || script_.closeAfterReply) {
            Close(fd);
            return false;
        }
        return true;
    }

    // Marks the descriptor with -1 instead of erasing it, because Serve() may still be walking
    // clients_ through its poll entries; Serve() removes the marks afterwards.
    void Close(int fd) {
        ::close(fd);
        pending_.erase(fd);
        std::replace(clients_.begin(), clients_.end(), fd, -1);
    }

    BoardScript script_;
    int listener_ = -1;
    bool listening_ = false;
    // Atomic because the destructor sets it from the test's thread while Serve() reads it on the
    // board's thread.
    std::atomic<bool> stop_{false};
    std::vector<int> clients_;
    std::map<int, std::string> pending_;
    // Shared by all connections, so the script advances by queries, not by connections.
    std::size_t answered_ = 0;
    std::thread thread_;
};

// The commands relaysim received over TCP other than state queries, in order.
QStringList SwitchingCommands(Relaysim& sim) {
    QStringList received;
    for (const QString& line : sim.Log().split('\n'))
        if (line.contains(" <- ") && !line.contains("<- 00"))
            received << line.section(" <- ", 1).section(' ', 0, 0);
    return received;
}

// The simulator drops the connection after each reply. Channel 1 starts on, so the three toggles
// send "21", "11", "21". on 2 3 sends "12" and "13", and toggle 2 then finds channel 2 on and
// sends "22".
TEST_F(RelayctlProgram, SwitchingCommandsReachABoardThatClosesAfterEachReply) {
    Relaysim sim(50, {"--drop-after", "1", "--state", "1", "--no-cloud"});
    ASSERT_TRUE(sim.Started());
    const QStringList config = Config(sim);
    for (const QStringList& args :
         {QStringList{"toggle", "1"}, QStringList{"toggle", "1"}, QStringList{"toggle", "1"},
          QStringList{"--confirm", "on", "2", "3"}, QStringList{"--confirm", "toggle", "2"}}) {
        const Outcome run = RunCtl(config + args);
        EXPECT_EQ(run.exitCode, 0) << args.join(' ').toStdString() << ": " << run.err.toStdString();
    }
    ASSERT_TRUE(sim.WaitForLog("<- 22"));
    EXPECT_EQ(SwitchingCommands(sim), (QStringList{"21", "11", "21", "12", "13", "22"}));
}

TEST_F(RelayctlProgram, ConfirmQueriesAgainWhenTheBoardClosesTheQueryConnection) {
    const std::string address = testing_support::LoopbackAddress(kBlock, 51);
    // The board ignores the switching command and closes after each reply. Channel 3 appears on
    // only in the third report, so confirmation succeeds only if relayctl opens new connections
    // and keeps querying until it sees that report.
    HandMadeBoard board(address, {{"00000000", "00000000", "00100000"}, true});
    ASSERT_TRUE(board.Listening());
    const Outcome run = RunCtl({"--host", QString::fromStdString(address), "--confirm", "on", "3"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
}

// A report that tells fewer channels than the call reads, or arrives in pieces.
struct PartialReportCase {
    // Names the generated test and is what PrintTo prints.
    const char* name;
    int n;
    QStringList simFlags;
    QStringList args;
    int exitCode;
    const char* outPart;      // in standard output ("" for none expected)
    const char* errPart;      // in the one error line ("" for no error)
    const char* sentCommand;  // a switching command relaysim must get ("" for none)
};

// Lets gtest print a case by its name instead of a dump of its bytes.
void PrintTo(const PartialReportCase& c, std::ostream* out) {
    *out << c.name;
}

class RelayctlPartialReport : public RelayctlProgram,
                              public ::testing::WithParamInterface<PartialReportCase> {};

// Each case pairs simulator flags with relayctl arguments and expects an exit code, a piece of
// stdout, an error (or none) and the one switching command that must arrive (or none).
TEST_P(RelayctlPartialReport, TellsOnlyWhatTheReportShows) {
    const PartialReportCase& c = GetParam();
    Relaysim sim(c.n, c.simFlags);
    ASSERT_TRUE(sim.Started());
    // Cloud commands are logged under the device name instead of after "<- ", so both the arrival
    // text and the checks below differ.
    const bool cloud = c.args.contains("--cloud");
    // Config() gives 4 channels and a time-out of 8 s; the case's own options come after.
    const Outcome run = RunCtl(Config(sim) + c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
    // An empty outPart makes this check always pass.
    EXPECT_TRUE(run.out.contains(c.outPart)) << run.out.toStdString();
    if (*c.errPart == '\0') {
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    } else {
        ExpectOneErrorLine(run, c.errPart);
    }
    if (*c.sentCommand != '\0') {
        const QString arrival = (cloud ? "ZM470SIM000001 " : "<- ") + QString(c.sentCommand);
        EXPECT_TRUE(sim.WaitForLog(arrival)) << c.sentCommand;
        if (!cloud) {
            // Over TCP exactly the expected command must arrive, no more.
            EXPECT_EQ(SwitchingCommands(sim), QStringList{c.sentCommand});
        }
    } else if (!cloud) {
        // When no command is expected, a TCP case must send none at all; for the cloud nothing is
        // checked here.
        EXPECT_TRUE(SwitchingCommands(sim).isEmpty())
            << SwitchingCommands(sim).join(' ').toStdString();
    }
}

// Channels 12 to 16 are on in a 16-character report sent in two halves 20 ms apart, so channels 9
// to 16 are known only once the second half has arrived.
const QStringList kSplitSixteen = {"--no-cloud", "--split", "--split-gap-ms", "20",
                                   "--report",   "plain16", "--state",        "0000000000011111"};

// Traces: toggle 16 sees channel 16 on in the second half and sends "2G". on 12 sends "1C" and
// sees channel 12 on. A 3000 ms gap with a 150 ms time-out is no report at all. An 8-character
// report leaves channels 9 to 12 unknown, which is null in JSON. Toggling an unknown channel sends
// nothing and exits 1. off 12 sends "2C" but never confirms and exits 3.
INSTANTIATE_TEST_SUITE_P(
    Reports, RelayctlPartialReport,
    ::testing::Values(PartialReportCase{"RawQueryPrintsTheWholeSplitReport",
                                        52,
                                        kSplitSixteen,
                                        {"send", "00"},
                                        0,
                                        "0000000000011111\n",
                                        "",
                                        ""},
                      PartialReportCase{"ToggleReadsChannelSixteenFromTheSecondHalf",
                                        53,
                                        kSplitSixteen,
                                        {"toggle", "16"},
                                        0,
                                        "",
                                        "",
                                        "2G"},
                      PartialReportCase{"ConfirmSeesChannelTwelveInTheSecondHalf",
                                        54,
                                        kSplitSixteen,
                                        {"--confirm", "on", "12"},
                                        0,
                                        "",
                                        "",
                                        "1C"},
                      PartialReportCase{"HalfAReportAtTheTimeOutIsNoReport",
                                        55,
                                        {"--no-cloud", "--split", "--split-gap-ms", "3000",
                                         "--report", "plain16"},
                                        {"--timeout", "150", "--channels", "16", "state"},
                                        1,
                                        "",
                                        "no whole state report within 150 ms",
                                        ""},
                      PartialReportCase{"EightChannelsLeaveTheRestUnknown",
                                        56,
                                        {"--no-cloud", "--report", "plain8", "--state", "1010"},
                                        {"--channels", "12", "state"},
                                        0,
                                        "8 off\n9 unknown\n",
                                        "",
                                        ""},
                      PartialReportCase{"UnknownIsNullInJson",
                                        57,
                                        {"--no-cloud", "--report", "plain8", "--state", "1"},
                                        {"--channels", "9", "--json", "state"},
                                        0,
                                        R"({"channel":9,"on":null,"caption":"CH9"})",
                                        "",
                                        ""},
                      PartialReportCase{"ToggleOfAnUnknownChannelSendsNothing",
                                        58,
                                        {"--no-cloud", "--report", "plain8"},
                                        {"toggle", "12"},
                                        1,
                                        "",
                                        "channel 12 is not in the board's report",
                                        ""},
                      PartialReportCase{"ConfirmNeverCountsAnUnknownChannel",
                                        59,
                                        {"--no-cloud", "--report", "plain8"},
                                        {"--timeout", "1000", "--confirm", "off", "12"},
                                        3,
                                        "",
                                        "channel 12 is not in the report",
                                        "2C"},
                      PartialReportCase{"CloudStateOfEightChannelsLeavesTheRestUnknown",
                                        60,
                                        {"--cloud-state", "8", "--state", "1"},
                                        {"--cloud", "--channels", "10", "state"},
                                        0,
                                        "8 off\n9 unknown\n10 unknown\n",
                                        "",
                                        ""},
                      PartialReportCase{"CloudToggleOfAnUnknownChannelSendsNothing",
                                        61,
                                        {"--cloud-state", "8"},
                                        {"--cloud", "toggle", "12"},
                                        1,
                                        "",
                                        "channel 12 is not in the board's report",
                                        ""}),
    [](const ::testing::TestParamInfo<PartialReportCase>& info) { return info.param.name; });

// The first half alone is 8 characters, all off. If relayctl read it as an 8-channel report,
// channel 12 would be unknown and --confirm would end in exit 3 like the cases above. Exit 1 shows
// that half a report is never taken as one.
TEST_F(RelayctlProgram, ConfirmAtTheTimeOutNeverTakesHalfAReport) {
    // Channel 12 stays on: the board ignores commands and reports in two halves, the second
    // one later than the time-out.
    const std::string address = testing_support::LoopbackAddress(kBlock, 62);
    // The halves come 2000 ms apart, far beyond the 200 ms time-out.
    HandMadeBoard board(address, {{"0000000000010000"}, false, std::chrono::milliseconds(2000)});
    ASSERT_TRUE(board.Listening());
    const Outcome run = RunCtl({"--host", QString::fromStdString(address), "--channels", "16",
                                "--timeout", "200", "--confirm", "off", "12"});
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    ExpectOneErrorLine(run, "no whole state report within 200 ms");
}

// ---- name lookups ----

struct LookupCase {
    const char* name;
    // Cases must therefore be at least 2 apart in n.
    int n;  // the name server on 127.0.9.n, the board on .n+1
    QStringList args;
    bool answers;  // false: the name server stays silent
    const char* error;
};

void PrintTo(const LookupCase& c, std::ostream* out) {
    *out << c.name;
}

class RelayctlLookup : public RelayctlProgram, public ::testing::WithParamInterface<LookupCase> {};

// The time-out bounds a lookup that answers late (3 s) or never, and nothing is sent after it.
TEST_P(RelayctlLookup, EndsAtTheTimeOut) {
    const LookupCase& c = GetParam();
    const std::string nameServerAddress = testing_support::LoopbackAddress(kBlock, c.n);
    const std::string boardAddress = testing_support::LoopbackAddress(kBlock, c.n + 1);
    probe_testing::PrivateResolver resolver(sandbox_.Dir(), nameServerAddress, 10);
    ASSERT_TRUE(resolver.Active()) << resolver.Error();
    // Answers after 3000 ms, with the board's address or (when answers is false) not at all.
    probe_testing::NameServerStandIn nameServer(
        nameServerAddress, std::chrono::milliseconds(3000),
        c.answers ? std::optional(boardAddress) : std::nullopt);
    ASSERT_TRUE(nameServer.Listening()) << nameServer.Error();
    // No --config: the host name is given on the command line, so it is resolved through the name
    // server.
    const Outcome run = RunCtl(QStringList{"--timeout", "500"} + c.args);
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    ExpectOneErrorLine(run, c.error);
    // A run that waited for the 3000 ms answer would exceed this bound.
    EXPECT_LT(run.elapsedMs, 2500) << "bounded by --timeout, not by the name server";
}

// For the cloud case the error names the service address instead of the host name.
INSTANTIATE_TEST_SUITE_P(
    NameServers, RelayctlLookup,
    ::testing::Values(LookupCase{"TcpLateAnswer",
                                 70,
                                 {"--host", "board.test", "on", "2"},
                                 true,
                                 "no address for board.test within 500 ms"},
                      LookupCase{"TcpSilent",
                                 72,
                                 {"--host", "board.test", "state"},
                                 false,
                                 "no address for board.test within 500 ms"},
                      LookupCase{"UdpLateAnswer",
                                 74,
                                 {"--udp", "--host", "board.test", "on", "2"},
                                 true,
                                 "no address for board.test within 500 ms"},
                      LookupCase{"CloudLateAnswer",
                                 76,
                                 {"--cloud", "--server", "board.test:6724", "--device",
                                  "ZM470SIM000001", "on", "2"},
                                 true,
                                 "no answer from the cloud service at board.test:6724"}),
    [](const ::testing::TestParamInfo<LookupCase>& info) { return info.param.name; });

// A single lookup may be several queries; the state run's count is the unit. A confirmed switch,
// which both switches and queries, must cost exactly one more such unit, so the name is resolved
// once per run, not once per connection.
TEST_F(RelayctlProgram, ConfirmLooksTheNameUpOnce) {
    const std::string nameServerAddress = testing_support::LoopbackAddress(kBlock, 78);
    Relaysim sim(79, {"--no-cloud"});
    ASSERT_TRUE(sim.Started());
    probe_testing::PrivateResolver resolver(sandbox_.Dir(), nameServerAddress, 10);
    ASSERT_TRUE(resolver.Active()) << resolver.Error();
    probe_testing::NameServerStandIn nameServer(nameServerAddress, std::chrono::milliseconds(0),
                                                sim.Address().toStdString());
    ASSERT_TRUE(nameServer.Listening()) << nameServer.Error();
    const Outcome state = RunCtl({"--host", "board.test", "state"});
    ASSERT_EQ(state.exitCode, 0) << state.err.toStdString();
    const int oneLookup = nameServer.QueriesSeen();
    ASSERT_GT(oneLookup, 0);
    const Outcome confirm = RunCtl({"--host", "board.test", "--confirm", "on", "2"});
    ASSERT_EQ(confirm.exitCode, 0) << confirm.err.toStdString();
    EXPECT_EQ(nameServer.QueriesSeen() - oneLookup, oneLookup);
}

// ---- settings files ----

// How a settings file that exists cannot be read.
struct UnreadableSettingsCase {
    const char* name;
    // Other tests in this suite do not use these n values.
    int n;              // relaysim on 127.0.9.n
    bool explicitFile;  // named by --config, else the per-user one
    bool directory;     // a folder in its place, else a file of mode 000 read by nobody
    const char* reason;
};

void PrintTo(const UnreadableSettingsCase& c, std::ostream* out) {
    *out << c.name;
}

class RelayctlUnreadableSettings : public RelayctlProgram,
                                   public ::testing::WithParamInterface<UnreadableSettingsCase> {};

// Either way the settings file exists but cannot be read, and relayctl must name the path and the
// system's reason and exit 2.
TEST_P(RelayctlUnreadableSettings, AreAUsageErrorWithPathAndReason) {
    const UnreadableSettingsCase& c = GetParam();
    Relaysim sim(c.n, {"--no-cloud"});
    ASSERT_TRUE(sim.Started());
    namespace fs = std::filesystem;
    const fs::path ini = sandbox_.Dir() / "xdg" / "Quorvane" / "Config.ini";
    if (c.directory) {
        // Makes Config.ini itself a folder.
        fs::create_directories(ini);
    } else {
        sandbox_.WriteFile("xdg/Quorvane/Config.ini", "[Settings]\nHost=192.0.2.1\n");
        // The unprivileged user below must be able to reach the file, or it would fail with a
        // different reason.
        for (const fs::path& folder :
             {sandbox_.Dir(), ini.parent_path().parent_path(), ini.parent_path()})
            fs::permissions(folder, fs::perms(0755));
        fs::permissions(ini, fs::perms::none);
    }
    // --host is given so only reading the settings file can fail.
    QStringList args = {"--host", sim.Address(), "state"};
    if (c.explicitFile) args = QStringList{"--config", QString::fromStdString(ini.string())} + args;
    // The folder case needs no other user; only the permission case is run through setpriv as uid
    // and gid 65534.
    const Outcome run = c.directory ? RunCtl(args) : [&] {
        // As an unprivileged user: root reads any file.
        QProcess process;
        process.start(
            "setpriv",
            QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", RELAYCTL_PATH} + args);
        EXPECT_TRUE(process.waitForFinished(kWaitMs));
        // Elapsed time is not measured here and stays 0.
        return Outcome{process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                       QString::fromUtf8(process.readAllStandardError()), 0};
    }();
    EXPECT_EQ(run.exitCode, 2) << run.out.toStdString();
    ExpectOneErrorLine(run, "cannot read the settings file " +
                                QString::fromStdString(ini.string()) + ": " + c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RelayctlUnreadableSettings,
    ::testing::Values(UnreadableSettingsCase{"PerUserFolder", 85, false, true, "Is a directory"},
                      UnreadableSettingsCase{"ExplicitFolder", 86, true, true, "Is a directory"},
                      UnreadableSettingsCase{"PerUserWithoutReadPermission", 87, false, false,
                                             "Permission denied"},
                      UnreadableSettingsCase{"ExplicitWithoutReadPermission", 88, true, false,
                                             "Permission denied"}),
    [](const ::testing::TestParamInfo<UnreadableSettingsCase>& info) { return info.param.name; });

// --config /dev/stdin must read the settings from the pipe; they reach relayctl only after it has
// started.
TEST_F(RelayctlProgram, SettingsAreReadFromStandardInput) {
    Relaysim sim(81, {"--state", "001", "--no-cloud"});
    ASSERT_TRUE(sim.Started());
    QProcess process;
    process.start(RELAYCTL_PATH, {"--config", "/dev/stdin", "state"});
    ASSERT_TRUE(process.waitForStarted(kWaitMs));
    process.write(QByteArray::fromStdString("[Settings]\nHost=" + sim.Address().toStdString() +
                                            "\nChannel Count=3\n[Channels]\nCH3=Pump\n"));
    // Closing the channel gives relayctl end-of-file, which ends the settings text; without it the
    // read would wait until the time-out of waitForFinished.
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(kWaitMs));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // --state 001 leaves only channel 3 on, shown with its caption from the settings read on
    // standard input.
    EXPECT_EQ(process.readAllStandardOutput(), "1 off\n2 off\n3 on Pump\n");
}

// ---- standard output ----

// One relayctl run with its standard output on a descriptor of the test's making.
struct RawOutcome {
    int exitCode = -1;
    std::string err;
    // From wait4's ru_maxrss, which Linux reports in kilobytes.
    long maxResidentKiB = 0;
};

// Runs relayctl with standard output on stdoutFd (-1: closed) and SIGPIPE ignored, as a
// script that ignores it would.
RawOutcome RunCtlWithStdout(const QStringList& args, int stdoutFd) {
    int errPipe[2];
    // The dup2 copy on fd 2 in the child is not close-on-exec, while both original pipe ends close
    // at exec.
    EXPECT_EQ(::pipe2(errPipe, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd < 0)
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
    else
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    // Standard error always goes to the pipe, so the error line can be read back even when stdout
    // fails.
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    std::vector<std::string> words = {RELAYCTL_PATH};
    for (const QString& arg : args) words.push_back(arg.toStdString());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // Ignored only around the spawn, so the child inherits it; the test process's own handling is
    // restored right after.
    const auto oldPipeHandler = std::signal(SIGPIPE, SIG_IGN);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, RELAYCTL_PATH, &actions, nullptr, argv.data(), environ);
    std::signal(SIGPIPE, oldPipeHandler);
    posix_spawn_file_actions_destroy(&actions);
    ::close(errPipe[1]);
    RawOutcome outcome;
    EXPECT_EQ(spawned, 0);
    // exitCode stays -1 and err stays empty when the spawn failed.
    if (spawned != 0) return outcome;
    char buffer[4096];
    for (ssize_t n; (n = ::read(errPipe[0], buffer, sizeof buffer)) > 0;)
        outcome.err.append(buffer, static_cast<std::size_t>(n));
    ::close(errPipe[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.maxResidentKiB = usage.ru_maxrss;
    return outcome;
}

enum class Stdout { kFullDisk, kClosed, kPipeWithoutReader };

struct OutputFailureCase {
    const char* name;
    int n;  // relaysim on 127.0.9.n
    Stdout stdoutKind;
};

void PrintTo(const OutputFailureCase& c, std::ostream* out) {
    *out << c.name;
}

class RelayctlOutputFailure : public RelayctlProgram,
                              public ::testing::WithParamInterface<OutputFailureCase> {};

// Three ways the write of the JSON state can fail. Each must end in exit 1 with one "cannot write
// to standard output" line on stderr.
TEST_P(RelayctlOutputFailure, IsExitOneWithOneLine) {
    Relaysim sim(GetParam().n, {"--no-cloud"});
    ASSERT_TRUE(sim.Started());
    int fd = -1;
    int pipeEnds[2] = {-1, -1};
    switch (GetParam().stdoutKind) {
        case Stdout::kFullDisk:
            // Writes to /dev/full fail with ENOSPC.
            fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
            break;
        // fd stays -1, so the child starts with descriptor 1 closed.
        case Stdout::kClosed:
            break;
        case Stdout::kPipeWithoutReader:
            ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
            ::close(pipeEnds[0]);
            fd = pipeEnds[1];
            break;
    }
    const RawOutcome run = RunCtlWithStdout(Config(sim) + QStringList{"--json", "state"}, fd);
    // Closed only after the run, so the child's copy was the only reader-side state it saw.
    if (fd >= 0) ::close(fd);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(run.err.starts_with("relayctl: cannot write to standard output: ")) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, RelayctlOutputFailure,
    ::testing::Values(OutputFailureCase{"FullDisk", 82, Stdout::kFullDisk},
                      OutputFailureCase{"ClosedDescriptor", 89, Stdout::kClosed},
                      OutputFailureCase{"PipeWithoutReader", 90, Stdout::kPipeWithoutReader}),
    [](const ::testing::TestParamInfo<OutputFailureCase>& info) { return info.param.name; });

// ---- a flood ----

TEST_F(RelayctlProgram, AFloodDoesNotGrowTheProcess) {
    // The quiet board answers every query with an 8-character report; its run gives the baseline
    // memory use.
    const std::string quiet = testing_support::LoopbackAddress(kBlock, 83);
    const std::string flooding = testing_support::LoopbackAddress(kBlock, 84);
    HandMadeBoard quietBoard(quiet, {{"10100000"}});
    constexpr std::size_t kFloodBytes = 96 * 1024 * 1024;
    // The flooding board answers each query with 96 MiB of '#' instead of a report.
    HandMadeBoard floodingBoard(flooding, {{}, false, {}, kFloodBytes});
    ASSERT_TRUE(quietBoard.Listening() && floodingBoard.Listening());
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const RawOutcome normal =
        RunCtlWithStdout({"--host", QString::fromStdString(quiet), "state"}, devNull);
    // The longer time-out gives relayctl time to read a large share of the flood before it gives
    // up.
    const RawOutcome flood = RunCtlWithStdout(
        {"--host", QString::fromStdString(flooding), "--timeout", "4000", "state"}, devNull);
    ::close(devNull);
    EXPECT_EQ(normal.exitCode, 0) << normal.err;
    EXPECT_EQ(flood.exitCode, 1) << flood.err;
    // The error must say that data came but no whole report did, not that the board was silent.
    EXPECT_NE(flood.err.find("but no whole state report"), std::string::npos) << flood.err;
    // The flood is 96 MiB: kept, it would show many times over.
    EXPECT_LT(flood.maxResidentKiB, normal.maxResidentKiB + 16 * 1024)
        << "normal " << normal.maxResidentKiB << " KiB";
}

}  // namespace
