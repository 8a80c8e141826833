// Whole-process costs of relaypanel against minimal_client (a Qt Widgets program with the
// same visible content and one polling socket), side by side in one run:
//   process start -> first "00" at the board, wall and CPU time (medians of several starts,
//   alternating);
//   idle CPU over SECONDS of polling, counted from after start-up in nanoseconds
//   (/proc/PID/task/*/schedstat), and resident memory at its end, both programs at once.
//   process_cost BIN_DIR [SECONDS] [STARTS]      (run it inside scripts/netns)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <memory>

#include "bench/bench_stats.h"
#include "bench/event_loop.h"
#include "tests/support/process_probe.h"

namespace {

constexpr quint16 kPort = 6722;
// Start-up is over this long after the first query: the idle count begins then.
constexpr int kSettleMs = 2000;

// CPU time of each of the process's threads in nanoseconds, by thread id: the first field of
// each thread's schedstat (time spent on a core).
std::map<QString, qint64> ThreadCpuNanoseconds(qint64 pid) {
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    std::map<QString, qint64> cpu;
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks + "/" + task + "/schedstat");
        if (schedstat.open(QIODevice::ReadOnly))
            cpu[task] = schedstat.readAll().split(' ').front().toLongLong();
    }
    return cpu;
}

// CPU time the process's threads have used since `before` was read. A thread that ended in
// between drops out (an idle pool thread that expires would otherwise take its whole past
// with it); a new one counts in full.
qint64 CpuNanosecondsSince(qint64 pid, const std::map<QString, qint64>& before) {
    qint64 total = 0;
    for (const auto& [task, ns] : ThreadCpuNanoseconds(pid)) {
        const auto earlier = before.find(task);
        total += ns - (earlier == before.end() ? 0 : earlier->second);
    }
    return total;
}

// A board that answers every "00" with a report and notes when the first one came, and how
// much CPU time the program (pid) had used by then.
struct Board {
    QTcpServer server;
    QElapsedTimer* clock = nullptr;
    qint64 pid = 0;
    qint64 firstQueryNs = -1;
    qint64 firstQueryCpuNs = -1;

    bool Listen(const QString& address) {
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* peer = server.nextPendingConnection()) {
                QObject::connect(peer, &QTcpSocket::readyRead, [this, peer] {
                    if (peer->readAll().contains("00")) {
                        if (firstQueryNs < 0 && clock) {
                            firstQueryNs = clock->nsecsElapsed();
                            if (pid > 0) firstQueryCpuNs = CpuNanosecondsSince(pid, {});
                        }
                        peer->write("10100000");
                    }
                });
            }
        });
        return server.listen(QHostAddress(address), kPort);
    }
};

// relaypanel reads Config.ini beside its executable, so it runs from a copy in a folder of
// its own, pointed at the given board address.
std::unique_ptr<QTemporaryDir> PreparePanel(const QString& binDir, const QString& address) {
    auto folder = std::make_unique<QTemporaryDir>();
    QFile::copy(binDir + "/relaypanel", folder->path() + "/relaypanel");
    QFile config(folder->path() + "/Config.ini");
    config.open(QIODevice::WriteOnly);
    config.write("[Settings]\r\nHost=" + address.toUtf8() + "\r\nChannel Count=16\r\n");
    return folder;
}

struct Program {
    QString path;
    QStringList arguments;
};

// One start: milliseconds from start to the first "00" at the board, and the CPU time the
// program had used by then (less noisy on a busy machine, where the wall time waits for a core).
struct StartCost {
    double wallMs = -1;
    double cpuMs = -1;
};

StartCost StartToFirstQuery(const Program& program, const QString& address) {
    Board board;
    if (!board.Listen(address)) return {};
    QElapsedTimer clock;
    board.clock = &clock;
    QProcess process;
    clock.start();
    process.start(program.path, program.arguments);
    board.pid = process.processId();
    bench::WaitUntil([&] { return board.firstQueryNs >= 0; }, 10000);
    process.kill();
    process.waitForFinished(5000);
    return {board.firstQueryNs / 1e6, board.firstQueryCpuNs / 1e6};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: process_cost BIN_DIR [SECONDS] [STARTS]\n");
        return 2;
    }
    const QString binDir = QString::fromLocal8Bit(argv[1]);
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    const int starts = argc > 3 ? std::atoi(argv[3]) : 7;
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", "offscreen").toUtf8());
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", (home.path() + "/xdg").toUtf8());

    const QString panelAddress = QStringLiteral("127.0.7.10");
    const QString minimalAddress = QStringLiteral("127.0.7.11");
    auto panelFolder = PreparePanel(binDir, panelAddress);
    const Program panel{panelFolder->path() + "/relaypanel", {}};
    const Program minimal{binDir + "/minimal_client", {minimalAddress}};

    std::vector<double> panelStart, minimalStart, panelStartCpu, minimalStartCpu;
    for (int i = 0; i < starts; ++i) {  // alternate, so both see the same machine
        const StartCost ours = StartToFirstQuery(panel, panelAddress);
        const StartCost yardstick = StartToFirstQuery(minimal, minimalAddress);
        panelStart.push_back(ours.wallMs);
        panelStartCpu.push_back(ours.cpuMs);
        minimalStart.push_back(yardstick.wallMs);
        minimalStartCpu.push_back(yardstick.cpuMs);
    }

    Board panelBoard, minimalBoard;
    panelBoard.Listen(panelAddress);
    minimalBoard.Listen(minimalAddress);
    QElapsedTimer clock;
    panelBoard.clock = &clock;
    minimalBoard.clock = &clock;
    QProcess panelProcess, minimalProcess;
    clock.start();
    panelProcess.start(panel.path, panel.arguments);
    minimalProcess.start(minimal.path, minimal.arguments);
    bench::WaitUntil([&] { return panelBoard.firstQueryNs >= 0 && minimalBoard.firstQueryNs >= 0; },
                     10000);
    bench::WaitUntil([] { return false; }, kSettleMs);
    const auto panelCpuStart = ThreadCpuNanoseconds(panelProcess.processId());
    const auto minimalCpuStart = ThreadCpuNanoseconds(minimalProcess.processId());
    bench::WaitUntil([] { return false; }, seconds * 1000);
    const auto panelCpuNs =
        static_cast<double>(CpuNanosecondsSince(panelProcess.processId(), panelCpuStart));
    const auto minimalCpuNs =
        static_cast<double>(CpuNanosecondsSince(minimalProcess.processId(), minimalCpuStart));
    const double panelRss = testing_support::ResidentKiB(panelProcess.processId()) / 1024.0;
    const double minimalRss = testing_support::ResidentKiB(minimalProcess.processId()) / 1024.0;
    panelProcess.kill();
    minimalProcess.kill();
    panelProcess.waitForFinished(5000);
    minimalProcess.waitForFinished(5000);

    const double coreNs = seconds * 1e9;
    std::printf("process_cost: %d starts each, %d s of polling, platform %s\n", starts, seconds,
                qgetenv("QT_QPA_PLATFORM").constData());
    bench::PrintHeader();
    bench::PrintRow("process start -> first \"00\" at the board", bench::Median(panelStart),
                    bench::Median(minimalStart), "ms", "same window, least code");
    bench::PrintRow("CPU time from start to the first \"00\"", bench::Median(panelStartCpu),
                    bench::Median(minimalStartCpu), "ms", "same window, least code");
    bench::PrintRow("idle CPU over the polling run (after start-up)", panelCpuNs / 1e6,
                    minimalCpuNs / 1e6, "ms", "same window, least code");
    bench::PrintRow("idle CPU, share of one core", 100 * panelCpuNs / coreNs,
                    100 * minimalCpuNs / coreNs, "%", "same window, least code");
    bench::PrintRow("resident memory after the polling run", panelRss, minimalRss, "MiB",
                    "same window, least code");
    return 0;
}
