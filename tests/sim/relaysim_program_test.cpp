// The real relaysim program: its help, its refusal of non-loopback addresses and a short
// run answered over TCP.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTcpSocket>
#include <QTest>

#include "protocol/relay_protocol.h"
#include "tests/support/test_sandbox.h"

namespace {

constexpr int kBlock = 3;
constexpr int kWaitMs = 10000;

// Runs relaysim to its end and returns its exit code, stdout and stderr.
struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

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
    for (const char* text : {"00",         "1X, 2X",       "A-G",       "*",         "K",
                             ":n",         "HX02",         "plain16",   "--address", "--report",
                             "--pulse-ms", "--drop-after", "--silent",  "--refuse",  "--garbage",
                             "--split",    "--double",     "--offline", "--run-ms",  "127.0.0.0/8"})
        EXPECT_TRUE(help.out.contains(text)) << text;
}

TEST(RelaysimProgram, RefusesAddressesOutsideLoopback) {
    for (const char* address : {"192.168.1.100", "0.0.0.0", "::", "localhost"}) {
        const Outcome run = RunToEnd({"--address", address, "--run-ms", "1"});
        EXPECT_EQ(run.exitCode, 2) << address;
        EXPECT_TRUE(run.err.contains("only 127.0.0.0/8 or ::1")) << run.err.toStdString();
    }
}

TEST(RelaysimProgram, RejectsBadValues) {
    for (const QStringList& args :
         {QStringList{"--report", "binary"}, QStringList{"--tcp-port", "70000"},
          QStringList{"--state", "12"}, QStringList{"--pulse-ms", "-1"}}) {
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
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            log += process.readAllStandardOutput();
            return log.contains("listening");
        },
        kWaitMs));

    QTcpSocket client;
    client.connectToHost(QHostAddress(address), relay::kBoardTcpPort);
    ASSERT_TRUE(client.waitForConnected(kWaitMs));
    client.write("1200");
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.bytesAvailable() >= 16; }, kWaitMs));
    EXPECT_EQ(client.readAll(), "1110000000000000");

    ASSERT_TRUE(process.waitForFinished(kWaitMs)) << "--run-ms ends the program";
    EXPECT_EQ(process.exitCode(), 0);
    log += process.readAllStandardOutput();
    EXPECT_TRUE(log.contains("<- 12")) << log.toStdString();
    EXPECT_TRUE(log.contains("<- 00")) << log.toStdString();
}

}  // namespace
