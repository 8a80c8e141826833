// The yardstick for relaypanel's start-up, memory and idle cost: a Qt Widgets program with the
// same visible content (the bold Chinese title, 16 captions, 16 lamps drawn by relaypanel's
// own lamp artwork, the links and the status line) written with the least code, and one
// socket that polls the board once a second and shows each report on the lamps.
//   minimal_client ADDRESS
#include <QApplication>
#include <QLabel>
#include <QTcpSocket>
#include <QTimer>
#include <array>

#include "panel/lamp_images.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    const QString address = QString::fromLocal8Bit(argv[1]);

    QWidget window;
    window.setFixedSize(1065, 283);
    QFont small = window.font();
    small.setPixelSize(11);
    window.setFont(small);
    auto* title = new QLabel(QStringLiteral("ZM-470 网络实时控制器"), &window);
    title->setGeometry(328, 16, 321, 25);
    QFont bold = small;
    bold.setPixelSize(19);
    bold.setBold(true);
    title->setFont(bold);
    (new QLabel(QStringLiteral("设置..."), &window))->move(664, 26);
    (new QLabel(QStringLiteral("全部吸合"), &window))->move(904, 218);
    (new QLabel(QStringLiteral("全部释放"), &window))->move(976, 218);
    (new QLabel(QStringLiteral("未连接"), &window))->move(4, 267);
    // A 50 x 50 label shows the left (enabled) half of the lamp image.
    const QPixmap dark = panel::MakeLampImage(panel::LampLook::kDark);
    std::array<QLabel*, 16> lamps{};
    for (int n = 0; n < 16; ++n) {
        (new QLabel(QStringLiteral("CH%1").arg(n + 1), &window))->move(32 + 64 * n, 88);
        lamps[n] = new QLabel(&window);
        lamps[n]->setGeometry(32 + 64 * n, 112, 50, 50);
        lamps[n]->setPixmap(dark);
    }
    window.show();

    QTcpSocket socket;
    QObject::connect(&socket, &QTcpSocket::connected, [&] { socket.write("00"); });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
        static const QPixmap lit =
            panel::MakeLampImage(panel::LampLook::kLit);  // drawn when a lamp first lights
        const QByteArray report = socket.readAll();
        for (int n = 0; n < 16 && n < report.size(); ++n) {
            const QPixmap& face = report[n] == '1' ? lit : dark;
            if (lamps[n]->pixmap().cacheKey() != face.cacheKey()) lamps[n]->setPixmap(face);
        }
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (socket.state() == QAbstractSocket::ConnectedState)
            socket.write("00");
        else if (socket.state() == QAbstractSocket::UnconnectedState)
            socket.connectToHost(address, 6722);
    });
    poll.start(1000);
    socket.connectToHost(address, 6722);
    return app.exec();
}
