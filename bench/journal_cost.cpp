// relayd's journal cost per command: from the API request to the command's bytes at the
// board, with the journal on and off. Two relayd programs run side by side in one run (one
// with journal-days = 0), each with a board of this program's own on loopback; requests
// alternate between them, so both meet the same load.
//   journal_cost BIN_DIR [COMMANDS]      (run it inside scripts/netns)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_stats.h"
#include "bench/event_loop.h"
#include "protocol/command_text.h"
#include "protocol/relay_protocol.h"

namespace {

constexpr int kDefaultCommands = 500;
constexpr int kWaitMs = 10000;
constexpr const char* kAddresses[] = {"127.0.7.30", "127.0.7.31"};
constexpr const char* kReport = "00000000";

// One relayd and the board it owns.
struct Side {
    QTcpServer board;
    QByteArray received;  // bytes at the board not yet read as commands
    bool commandArrived = false;
    QProcess relayd;
    QLocalSocket client;
    std::vector<double> samples;  // ms
};

// Reads the board's bytes: "00" is answered with a report, a switching command is noted.
void OnBoardBytes(Side& side, QTcpSocket* socket) {
    side.received += socket->readAll();
    while (true) {
        const std::string_view bytes(side.received.constData(),
                                     static_cast<std::size_t>(side.received.size()));
        const relay::CommandScan scan = relay::ScanCommand(bytes);
        if (scan.result == relay::ScanResult::kIncomplete) return;
        const std::string_view command = bytes.substr(0, scan.length);
        if (scan.result == relay::ScanResult::kCommand) {
            if (command == relay::kStateQuery) socket->write(kReport);
            if (relay::IsSwitchingCommand(command)) side.commandArrived = true;
        }
        side.received.remove(0, static_cast<qsizetype>(scan.length));
    }
}

bool StartSide(Side& side, int index, const QString& bin, const QTemporaryDir& dir) {
    if (!side.board.listen(QHostAddress(kAddresses[index]), relay::kBoardTcpPort)) return false;
    QObject::connect(&side.board, &QTcpServer::newConnection, [&side] {
        while (QTcpSocket* socket = side.board.nextPendingConnection())
            QObject::connect(socket, &QTcpSocket::readyRead,
                             [&side, socket] { OnBoardBytes(side, socket); });
    });
    const QString socketPath = dir.filePath(QString("api-%1.sock").arg(index));
    const QString configPath = dir.filePath(QString("relayd-%1.conf").arg(index));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly)) return false;
    config.write(QString("[relayd]\nsocket = %1\njournal-days = %2\n[board b]\nhost = %3\n")
                     .arg(socketPath, index == 0 ? "0" : "90", kAddresses[index])
                     .toUtf8());
    config.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_STATE_HOME", dir.filePath("state"));
    side.relayd.setProcessEnvironment(environment);
    side.relayd.start(bin + "/relayd", {"--config", configPath});
    if (!bench::WaitUntil([&] { return QFile::exists(socketPath); }, kWaitMs)) return false;
    side.client.connectToServer(socketPath);
    if (!side.client.waitForConnected(kWaitMs)) return false;
    // Online once its state answer says so.
    return bench::WaitUntil(
        [&] {
            side.client.write(R"({"cmd":"state","board":"b"})"
                              "\n");
            if (!bench::WaitUntil([&] { return side.client.canReadLine(); }, kWaitMs)) return false;
            return side.client.readLine().contains(R"("online":true)");
        },
        kWaitMs);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: journal_cost BIN_DIR [COMMANDS]\n");
        return 2;
    }
    const QString bin = argv[1];
    const int commands = argc > 2 ? std::atoi(argv[2]) : kDefaultCommands;
    QTemporaryDir dir;
    std::array<std::unique_ptr<Side>, 2> sides{std::make_unique<Side>(), std::make_unique<Side>()};
    for (int k = 0; k < 2; ++k)
        if (!StartSide(*sides[k], k, bin, dir)) {
            std::fprintf(stderr, "journal_cost: relayd %d did not start\n", k);
            return 1;
        }
    for (int i = 0; i < commands; ++i) {
        // Alternate which goes first, so that neither always follows the other's work.
        for (int turn = 0; turn < 2; ++turn) {
            Side& side = *sides[(i + turn) % 2];
            side.commandArrived = false;
            const std::string request = R"({"cmd":"set","board":"b","channel":)" +
                                        std::to_string(i % 8 + 1) + R"(,"on":)" +
                                        ((i / 8) % 2 == 0 ? "true" : "false") + "}\n";
            QElapsedTimer timer;
            timer.start();
            side.client.write(request.data(), static_cast<qint64>(request.size()));
            side.client.flush();
            if (!bench::SpinUntil([&] { return side.commandArrived; }, kWaitMs)) {
                std::fprintf(stderr, "journal_cost: a command never reached the board\n");
                return 1;
            }
            side.samples.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
            // The answer, before the next request.
            bench::SpinUntil([&] { return side.client.canReadLine(); }, kWaitMs);
            side.client.readLine();
        }
    }
    const double off = bench::Median(sides[0]->samples);
    const double on = bench::Median(sides[1]->samples);
    bench::PrintRow("relayd: API command -> bytes at the board, journal on (median of " +
                        std::to_string(commands) + ")",
                    on, off, "ms", "the same relayd, journal-days = 0");
    for (auto& side : sides) {
        side->relayd.terminate();
        side->relayd.waitForFinished(kWaitMs);
    }
    return 0;
}
