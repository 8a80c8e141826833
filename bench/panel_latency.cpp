// In-process latencies of relaypanel's window against a loopback board, each measured side
// by side, round by round, with plain widgets doing the same job in the same event loop:
//   click on a lamp -> command bytes at the board, against the same synthetic click on a
//   plain button whose handler writes "11" to a socket of its own;
//   report from the board -> lamp repainted, against a plain label whose pixmap is swapped on
//   the same report and repainted.
//   panel_latency [ROUNDS]        (run it inside scripts/netns)
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "bench/bench_stats.h"
#include "bench/event_loop.h"
#include "panel/form1.h"
#include "panel/lamp_images.h"

namespace {

constexpr quint16 kPort = 6722;
const QString kAddress = QStringLiteral("127.0.7.1");

// The peer side: accepts connections and keeps what it receives.
struct Board {
    QTcpServer server;
    QTcpSocket* peer = nullptr;
    QByteArray received;

    bool Listen() {
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            peer = server.nextPendingConnection();
            QObject::connect(peer, &QTcpSocket::readyRead, [this] { received += peer->readAll(); });
        });
        return server.listen(QHostAddress(kAddress), kPort);
    }
};

// The yardstick's lamp: a plain label that counts its paints.
class Lamp : public QLabel {
  public:
    using QLabel::QLabel;
    int paints = 0;

  protected:
    void paintEvent(QPaintEvent* event) override {
        ++paints;
        QLabel::paintEvent(event);
    }
};

// Delivers what is pending (repaints included), so a measurement starts on a quiet loop.
void Settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Time in microseconds from start() until done() holds, the event loop running.
double MicrosUntil(const std::function<void()>& start, const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    start();
    bench::SpinUntil(done);
    return static_cast<double>(clock.nsecsElapsed()) / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 300;

    QTemporaryDir folder;
    setenv("XDG_CONFIG_HOME", (folder.path() + "/xdg").toLocal8Bit().constData(), 1);
    const std::string config = (folder.path() + "/Config.ini").toStdString();
    std::ofstream(config) << "[Settings]\r\nHost=" << kAddress.toStdString()
                          << "\r\nChannel Count=16\r\n";

    Board board;
    if (!board.Listen()) {
        std::fprintf(stderr, "cannot listen on %s:%d (run inside scripts/netns)\n",
                     qPrintable(kAddress), kPort);
        return 1;
    }

    panel::PanelEnvironment env = panel::PanelEnvironment::Default();
    env.configPath = config;
    env.userStore = settings::UserStore(folder.path().toStdString() + "/store.conf");
    panel::TForm1 form(env);
    auto* channelOne = form.findChild<panel::ChannelButton*>(QStringLiteral("sbCH1"));
    form.show();
    if (!QTest::qWaitForWindowExposed(&form) || !bench::SpinUntil([&] { return board.peer; })) {
        std::fprintf(stderr, "the window did not connect\n");
        return 1;
    }
    form.findChild<QTimer*>(QStringLiteral("Timer1"))
        ->stop();  // only the measured traffic on the wire
    QTcpSocket* panelPeer = board.peer;
    bench::SpinUntil([&] { return board.received.contains("00"); });

    // The yardstick window: a plain button and a plain label, with a socket of their own.
    QWidget plain;
    QPushButton button(QStringLiteral("CH1"), &plain);
    Lamp lamp(&plain);
    lamp.setGeometry(0, 40, 50, 50);
    // The label shows the left (enabled) half, as the lamp button does.
    const std::array<QPixmap, 2> faces = {panel::MakeLampImage(panel::LampLook::kDark),
                                          panel::MakeLampImage(panel::LampLook::kLit)};
    lamp.setPixmap(faces[0]);
    QTcpSocket bare;
    QObject::connect(&button, &QPushButton::clicked, [&] { bare.write("11"); });
    QObject::connect(&bare, &QTcpSocket::readyRead,
                     [&] { lamp.setPixmap(faces[bare.readAll().startsWith('1') ? 1 : 0]); });
    plain.show();
    bare.connectToHost(kAddress, kPort);
    if (!QTest::qWaitForWindowExposed(&plain) || !bare.waitForConnected(5000)) return 1;
    bench::SpinUntil([&] { return board.peer != panelPeer; });
    QTcpSocket* barePeer = board.peer;

    std::vector<double> clickUs, buttonUs, lampUs, labelUs;
    for (int i = 0; i < rounds; ++i) {
        // Click -> bytes at the board; the command is two bytes in both cases.
        const auto commandArrived = [&] { return board.received.size() >= 2; };
        board.peer = panelPeer;
        board.received.clear();
        clickUs.push_back(
            MicrosUntil([&] { QTest::mouseClick(channelOne, Qt::LeftButton); }, commandArrived));
        board.peer = barePeer;
        board.received.clear();
        buttonUs.push_back(
            MicrosUntil([&] { QTest::mouseClick(&button, Qt::LeftButton); }, commandArrived));

        // Report -> lamp repainted: channel 1 alternately on and off.
        const QByteArray report = (i % 2 == 0) ? "1000000000000000" : "0000000000000000";
        Settle();  // the clicks' own repaints are done before the clock starts
        const int panelPaints = channelOne->PaintCount();
        lampUs.push_back(MicrosUntil([&] { panelPeer->write(report); },
                                     [&] { return channelOne->PaintCount() > panelPaints; }));
        const int labelPaints = lamp.paints;
        labelUs.push_back(MicrosUntil([&] { barePeer->write(report); },
                                      [&] { return lamp.paints > labelPaints; }));
    }

    std::printf("panel_latency: %d rounds, medians\n", rounds);
    bench::PrintHeader();
    bench::PrintRow("click -> bytes at the board", bench::Median(clickUs), bench::Median(buttonUs),
                    "us", "same click on a plain button writing \"11\"");
    bench::PrintRow("report -> lamp repainted", bench::Median(lampUs), bench::Median(labelUs), "us",
                    "plain label, pixmap swapped on the same report");
    return 0;
}
