// The yardstick for relaypanel's start-up and idle cost: the least a Qt Widgets program can
// be that shows a window, opens one socket to the board and polls it once a second.
//   minimal_client ADDRESS
#include <QApplication>
#include <QLabel>
#include <QTcpSocket>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    const QString address = QString::fromLocal8Bit(argv[1]);

    QLabel window(QStringLiteral("minimal client"));
    window.resize(554, 283);
    window.show();

    QTcpSocket socket;
    QObject::connect(&socket, &QTcpSocket::connected, [&] { socket.write("00"); });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { window.setText(socket.readAll()); });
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
