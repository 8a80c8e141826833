// The real relaysim program: its help, its refusal of non-loopback addresses and a short
// run answered over TCP.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>

#include "cloud/request_payload.h"
#include "cloud/xml_reply.h"
#include "protocol/relay_protocol.h"
#include "sim/cloud_service.h"
#include "tests/support/test_sandbox.h"

namespace {

constexpr int kBlock = 3;
// Bound for every wait on the program or its sockets: starting, finishing, output, connecting and
// replies.
constexpr int kWaitMs = 10000;

// Runs relaysim to its end and returns its exit code, stdout and stderr.
struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

// Output is read only after the process finished. If the wait times out, the EXPECT fails and
// whatever was read is still returned.
Outcome RunToEnd(const QStringList& args) {
    QProcess process;
    process.start(RELAYSIM_PATH, args);
    EXPECT_TRUE(process.waitForFinished(kWaitMs));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

TEST(RelaysimProgram, HelpExplainsCommandsSuffixesAndFlags) {
    const Outcome help = RunToEnd({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // Each text must appear somewhere in the help output: command forms, flag names and the
    // allowed address range.
    for (const char* text : {"00",         "1X, 2X",       "A-G",       "*",         "K",
                             ":n",         "HX02",         "plain16",   "--address", "--report",
                             "--pulse-ms", "--drop-after", "--silent",  "--refuse",  "--garbage",
                             "--split",    "--double",     "--offline", "--run-ms",  "127.0.0.0/8"})
        EXPECT_TRUE(help.out.contains(text)) << text;
}

TEST(RelaysimProgram, RefusesAddressesOutsideLoopback) {
    // A LAN address, both wildcard addresses and a host name must all make the run exit with code
    // 2 and name the allowed ranges on stderr. "--run-ms 1" keeps a run short if an address were
    // accepted.
    for (const char* address : {"192.168.1.100", "0.0.0.0", "::", "localhost"}) {
        const Outcome run = RunToEnd({"--address", address, "--run-ms", "1"});
        EXPECT_EQ(run.exitCode, 2) << address;
        EXPECT_TRUE(run.err.contains("only 127.0.0.0/8 or ::1")) << run.err.toStdString();
    }
}

TEST(RelaysimProgram, RejectsBadValues) {
    for (const QStringList& args :
         {QStringList{"--report", "binary"}, QStringList{"--tcp-port", "70000"},
          QStringList{"--state", "12"}, QStringList{"--pulse-ms", "-1"},
          QStringList{"--cloud-fault", "4006"}, QStringList{"--cloud-state", "10"},
          QStringList{"--device", "NOPASSWORD"}}) {
        // A valid loopback address is added to every case, so the bad value alone makes the run
        // exit with 2. For example, 70000 is beyond the 16-bit range of a TCP port.
        const Outcome run = RunToEnd(args + QStringList{"--address", "127.0.3.60"});
        EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_FALSE(run.err.isEmpty());
    }
}

TEST(RelaysimProgram, AnswersAndLogsCommandsThenStopsByItself) {
    const QString address = QString::fromStdString(testing_support::LoopbackAddress(kBlock, 61));
    QProcess process;
    process.start(RELAYSIM_PATH, {"--address", address, "--report", "plain16", "--state", "101",
                                  "--run-ms", "3000"});
    ASSERT_TRUE(process.waitForStarted(kWaitMs));
    QByteArray log;
    // The test connects only after "listening" shows in stdout. The log accumulates because each
    // readAllStandardOutput call returns only bytes not read before.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            log += process.readAllStandardOutput();
            return log.contains("listening");
        },
        kWaitMs));

    QTcpSocket client;
    client.connectToHost(QHostAddress(address), relay::kBoardTcpPort);
    ASSERT_TRUE(client.waitForConnected(kWaitMs));
    // One write carries two commands, "12" and then "00". The reply "1110000000000000" is the
    // --state 101 start (channels 1 and 3 on) plus channel 2 switched by "12". Both commands are
    // expected in the log as "<- 12" and "<- 00".
    client.write("1200");
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.bytesAvailable() >= 16; }, kWaitMs));
    EXPECT_EQ(client.readAll(), "1110000000000000");

    // With --run-ms 3000 the program ends on its own with exit code 0. Its last stdout is read
    // after it has finished.
    ASSERT_TRUE(process.waitForFinished(kWaitMs)) << "--run-ms ends the program";
    EXPECT_EQ(process.exitCode(), 0);
    log += process.readAllStandardOutput();
    EXPECT_TRUE(log.contains("<- 12")) << log.toStdString();
    EXPECT_TRUE(log.contains("<- 00")) << log.toStdString();
}

TEST(RelaysimProgram, SeveralBoardsOnConsecutiveAddressesHaveRelaysOfTheirOwn) {
    constexpr int kManyBoardsBlock = 15;
    const QString first =
        QString::fromStdString(testing_support::LoopbackAddress(kManyBoardsBlock, 250));
    const QString third =
        QString::fromStdString(testing_support::LoopbackAddress(kManyBoardsBlock, 252));
    QProcess process;
    // Three boards take hosts 250, 251 and 252 of block 15, each starting with channel 1 on. The
    // wait is for the third board's "listening on" line.
    process.start(RELAYSIM_PATH,
                  {"--address", first, "--boards", "3", "--state", "1", "--no-cloud"});
    QByteArray log;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            log += process.readAllStandardOutput();
            return log.contains("listening on " + third.toUtf8());
        },
        kWaitMs));

    QTcpSocket board3;
    board3.connectToHost(QHostAddress(third), relay::kBoardTcpPort);
    ASSERT_TRUE(board3.waitForConnected(kWaitMs));
    // After "12", board 3 answers with the 8-character "11000000". A "00" query to board 1 still
    // shows only channel 1 on.
    board3.write("1200");
    ASSERT_TRUE(QTest::qWaitFor([&] { return board3.bytesAvailable() >= 8; }, kWaitMs));
    EXPECT_EQ(board3.readAll(), "11000000");
    QTcpSocket board1;
    board1.connectToHost(QHostAddress(first), relay::kBoardTcpPort);
    ASSERT_TRUE(board1.waitForConnected(kWaitMs));
    board1.write("00");
    ASSERT_TRUE(QTest::qWaitFor([&] { return board1.bytesAvailable() >= 8; }, kWaitMs));
    EXPECT_EQ(board1.readAll(), "10000000") << "the third board's command stays there";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            log += process.readAllStandardOutput();
            // The log line names the board's address and its connection before the command, as
            // "<address> tcp#1 <- 12".
            return log.contains(third.toUtf8() + " tcp#1 <- 12");
        },
        kWaitMs))
        << log.toStdString();
    process.terminate();
    process.waitForFinished(kWaitMs);

    for (const char* from : {"127.255.255.255", "::1"}) {
        const Outcome run = RunToEnd({"--address", from, "--boards", "2", "--run-ms", "1"});
        EXPECT_EQ(run.exitCode, 2) << from;
        EXPECT_TRUE(run.err.contains("--boards")) << run.err.toStdString();
    }
}

TEST(RelaysimProgram, CloudCommandSwitchesTheBoardOnTheLan) {
    const QString address = QString::fromStdString(testing_support::LoopbackAddress(kBlock, 62));
    QProcess process;
    process.start(RELAYSIM_PATH, {"--address", address, "--cloud-port", "0", "--device",
                                  "ZM470TEST00001:pw", "--run-ms", "5000"});
    ASSERT_TRUE(process.waitForStarted(kWaitMs));
    const QRegularExpression portLine("cloud service on http://[^:]+:(\\d+)");
    QByteArray log;
    QRegularExpressionMatch match;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            log += process.readAllStandardOutput();
            match = portLine.match(QString::fromUtf8(log));
            return match.hasMatch();
        },
        kWaitMs))
        << log.toStdString();

    const cloud::PayloadBuilder builder(
        0,
        [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
        },
        cloud::MakeClockSeededDraw());
    httplib::Client client(address.toStdString(), match.captured(1).toInt());
    // The payload is built for the device registered through --device as "ZM470TEST00001:pw", with
    // command "13". The reply text "0" is what an accepted command answers.
    const std::string body =
        "\"" + builder.BuildPayload({"", "ZM470TEST00001", "pw", "13"}, true) + "\"";
    const httplib::Result reply =
        client.Post(std::string(sim::kCloudCommandPath), body, "application/json");
    ASSERT_TRUE(reply);
    EXPECT_EQ(cloud::DocumentElementText(reply->body), "0");

    QTcpSocket board;
    board.connectToHost(QHostAddress(address), relay::kBoardTcpPort);
    ASSERT_TRUE(board.waitForConnected(kWaitMs));
    // A "00" query on the board's LAN port must show channel 3 on ("00100000"), proving the cloud
    // command reached the board.
    board.write("00");
    ASSERT_TRUE(QTest::qWaitFor([&] { return board.bytesAvailable() >= 8; }, kWaitMs));
    EXPECT_EQ(board.readAll(), "00100000");
    // The program would run for 5000 ms, and terminate ends it sooner.
    process.terminate();
    EXPECT_TRUE(process.waitForFinished(kWaitMs));
}

}  // namespace
