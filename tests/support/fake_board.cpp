/*
 * A scripted board that records what it is sent. The constructor wires the TCP server so each new
 * connection becomes peer and feeds received. Listen and ListenForDatagrams bind the fixed board
 * ports on the address. Every Wait, Take and NextDatagram call spins the Qt event loop through
 * QTest::qWaitFor until its condition holds or kWaitMs passes.
 */
#include "tests/support/fake_board.h"

#include <QTest>

#include "protocol/relay_protocol.h"

namespace testing_support {

FakeBoard::FakeBoard(const std::string& address) : address_(QString::fromStdString(address)) {
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        // Drains every pending connection, so peer ends as the newest one. Older sockets stay
        // connected and keep appending to the shared received.
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            ++accepted;
            peer = socket;
            connect(socket, &QTcpSocket::readyRead, this,
                    [this, socket] { received += socket->readAll(); });
        }
    });
}

bool FakeBoard::Listen() {
    if (server_.listen(QHostAddress(address_), static_cast<quint16>(relay::kBoardTcpPort)))
        return true;
    error_ = address_.toStdString() + ": " + server_.errorString().toStdString();
    return false;
}

bool FakeBoard::ListenForDatagrams() {
    if (udp_.bind(QHostAddress(address_), static_cast<quint16>(relay::kBoardUdpPort))) return true;
    error_ = address_.toStdString() + ": " + udp_.errorString().toStdString();
    return false;
}

void FakeBoard::Send(const QByteArray& bytes) {
    if (peer) peer->write(bytes);
}

void FakeBoard::SendInTwo(const QByteArray& first, const QByteArray& second, int pauseMs) {
    if (!peer) return;
    peer->write(first);
    // The flush sends the first part before the pause, so it leaves as a segment of its own. peer
    // is checked again after the wait because qWait runs the event loop, and the QPointer turns
    // null if the socket is deleted meanwhile.
    peer->flush();
    QTest::qWait(pauseMs);  // the board's own pause between its writes
    if (peer) peer->write(second);
}

void FakeBoard::Drop() {
    if (peer) peer->close();
}

bool FakeBoard::WaitForReceived(const QByteArray& expected) {
    // Waits for the size only: bytes beyond what was expected must show up as a mismatch.
    const bool enough =
        QTest::qWaitFor([&] { return received.size() >= expected.size(); }, kWaitMs);
    return enough && received == expected;
}

QByteArray FakeBoard::TakeReceived() {
    // Nothing in time hands over the empty record: the caller's comparison fails.
    static_cast<void>(QTest::qWaitFor([&] { return !received.isEmpty(); }, kWaitMs));
    QByteArray taken;
    // The swap hands over the bytes and leaves received empty for the next exchange.
    taken.swap(received);
    return taken;
}

bool FakeBoard::WaitForAccepted(int count) {
    return QTest::qWaitFor([&] { return accepted >= count; }, kWaitMs);
}

bool FakeBoard::WaitForClosed() {
    // Returns true at once when no connection was ever taken, since peer is then null.
    return QTest::qWaitFor(
        [&] { return !peer || peer->state() == QAbstractSocket::UnconnectedState; }, kWaitMs);
}

QNetworkDatagram FakeBoard::NextDatagram() {
    if (!QTest::qWaitFor([&] { return udp_.hasPendingDatagrams(); }, kWaitMs)) return {};
    return udp_.receiveDatagram();
}

}  // namespace testing_support
