// Faults and soaks with the real relaypanel program on loopback. The counts are small by
// default so the suite stays quick; the long runs set them through the environment:
//   SOAK_DROPS (connections the board drops, default 10), SOAK_FLOOD_SECONDS (default 8),
//   SOAK_KILLS (writer processes killed mid-write, default 200).
#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <fstream>
#include <regex>

#include "settings/profile_file.h"
#include "sim/board_simulator.h"
#include "tests/e2e/panel_process.h"
#include "tests/support/fake_board.h"
#include "tests/support/process_probe.h"
#include "tests/support/test_sandbox.h"

namespace {

constexpr int kBlock = 6;

int EnvCount(const char* name, int fallback) {
    const QByteArray value = qgetenv(name);
    return value.isEmpty() ? fallback : value.toInt();
}

std::string HostLine(int n) {
    return "Host=" + testing_support::LoopbackAddress(kBlock, n) + "\r\nChannel Count=16\r\n";
}

// The board drops every connection after its first reply; the panel must come back each
// time, at the pace of its one-second tick, without leaking descriptors or memory.
TEST(Soak, PanelReconnectsAfterEveryDrop) {
    const int drops = EnvCount("SOAK_DROPS", 10);
    testing_support::TestSandbox sandbox;
    sim::BoardOptions options;
    options.address =
        QHostAddress(QString::fromStdString(testing_support::LoopbackAddress(kBlock, 1)));
    sim::BoardSimulator board(options);
    ASSERT_TRUE(board.Start());
    e2e::PanelProcess panel(sandbox.Dir(), HostLine(1));
    ASSERT_TRUE(panel.Start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return board.AcceptedCount() >= 1; }, 20000));
    board.SetDropAfterReplies(1);
    // The first report and reconnect warm the program up (painting, lookups); count from
    // the second connection on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return board.AcceptedCount() >= 2; }, 5000));
    const int descriptorsBefore = testing_support::OpenDescriptors(panel.Pid());
    const qint64 memoryBefore = testing_support::ResidentKiB(panel.Pid());

    QElapsedTimer sinceLastAccept;
    sinceLastAccept.start();
    qint64 longestGapMs = 0;
    for (int accepted = board.AcceptedCount(); accepted <= drops + 1;) {
        // Each drop is followed by one new attempt per tick; three ticks is plenty.
        ASSERT_TRUE(QTest::qWaitFor([&] { return board.AcceptedCount() > accepted; }, 3500))
            << "no reconnect after drop " << accepted;
        accepted = board.AcceptedCount();
        longestGapMs = std::max(longestGapMs, sinceLastAccept.restart());
    }
    ASSERT_TRUE(panel.Running());
    const int descriptorsAfter = testing_support::OpenDescriptors(panel.Pid());
    const qint64 memoryAfter = testing_support::ResidentKiB(panel.Pid());
    std::printf("drops %d, longest gap %lld ms, descriptors %d -> %d, RSS %lld -> %lld KiB\n",
                drops, static_cast<long long>(longestGapMs), descriptorsBefore, descriptorsAfter,
                static_cast<long long>(memoryBefore), static_cast<long long>(memoryAfter));
    EXPECT_LE(descriptorsAfter, descriptorsBefore + 1);  // at most the socket of the next try
    EXPECT_LT(memoryAfter - memoryBefore, 8 * 1024);
}

// A board that floods garbage and oversized reports: the panel keeps polling once a second
// and its memory stays bounded.
TEST(Soak, PanelKeepsItsTickUnderAFlood) {
    const int seconds = EnvCount("SOAK_FLOOD_SECONDS", 8);
    testing_support::TestSandbox sandbox;
    testing_support::FakeBoard board(testing_support::LoopbackAddress(kBlock, 2));
    ASSERT_TRUE(board.Listen()) << board.Error();
    e2e::PanelProcess panel(sandbox.Dir(), HostLine(2));
    ASSERT_TRUE(panel.Start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return board.accepted > 0; }, 20000));
    ASSERT_FALSE(board.TakeReceived().isEmpty());
    const qint64 memoryBefore = testing_support::ResidentKiB(panel.Pid());

    QByteArray chunk(64 * 1024, '\0');
    for (int i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 7919 % 251);
    chunk.replace(0, 16, "1111111111111111");  // an oversized "report" among the garbage
    int polls = 0;
    QElapsedTimer flood;
    flood.start();
    while (flood.elapsed() < seconds * 1000) {
        if (board.peer->bytesToWrite() < 1024 * 1024) board.Send(chunk);
        polls += board.received.count("00");
        board.received.clear();
        QTest::qWait(5);
    }
    const qint64 memoryAfter = testing_support::ResidentKiB(panel.Pid());
    std::printf("flood %d s: %d polls, RSS %lld -> %lld KiB\n", seconds, polls,
                static_cast<long long>(memoryBefore), static_cast<long long>(memoryAfter));
    ASSERT_TRUE(panel.Running());
    EXPECT_GE(polls, seconds - 2);  // about one "00" per tick all through the flood
    EXPECT_LT(memoryAfter - memoryBefore, 64 * 1024);
}

// A writer killed at random moments never leaves a torn Config.ini: the file always holds
// the old or the new version, every other line intact.
TEST(Soak, ConfigWriteKilledAtRandomIsNeverTorn) {
    const int kills = EnvCount("SOAK_KILLS", 200);
    testing_support::TestSandbox sandbox;
    const std::string head = "; hand-written\r\n[Settings]\r\nTitle=\xb2\xe2\xca\xd4\r\nHost=";
    const std::string tail = "\r\nChannel Count=4\r\n\r\n[UseNC]\r\nCH2=1\r\n";
    const auto path = sandbox.WriteFile("Config.ini", head + "v0-" + tail);
    const std::regex whole("v([0-9]+)-(x*)");
    for (int i = 0; i < kills; ++i) {
        QProcess writer;
        writer.start(INI_WRITER_PATH, {QString::fromStdString(path.string())});
        ASSERT_TRUE(writer.waitForStarted(5000));
        QTest::qWait(QRandomGenerator::global()->bounded(1, 15));
        ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
        writer.waitForFinished(5000);

        const std::string text = testing_support::TestSandbox::ReadFile(path);
        ASSERT_GE(text.size(), head.size() + tail.size()) << "kill " << i;
        ASSERT_EQ(text.substr(0, head.size()), head) << "kill " << i;
        ASSERT_EQ(text.substr(text.size() - tail.size()), tail) << "kill " << i;
        const std::string value = text.substr(head.size(), text.size() - head.size() - tail.size());
        std::smatch match;
        ASSERT_TRUE(std::regex_match(value, match, whole)) << "torn value after kill " << i;
        ASSERT_EQ(match[2].length(), std::stol(match[1]) % 300) << "torn value after kill " << i;
    }
}

}  // namespace
