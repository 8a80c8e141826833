#include "relayd/board_port.h"

#include <QNetworkDatagram>
#include <QTcpSocket>

#include "protocol/command_text.h"
#include "protocol/relay_protocol.h"

namespace relayd {

namespace {

// Report bytes a board-port client may leave unread.
constexpr qint64 kMaxUnreadReplyBytes = 64 * 1024;

}  // namespace

BoardPort::BoardPort(QHostAddress address, PortBackend backend, QObject* parent)
    : QObject(parent), address_(std::move(address)), backend_(std::move(backend)) {
    connect(&server_, &QTcpServer::newConnection, this, &BoardPort::OnNewConnection);
    connect(&udp_, &QUdpSocket::readyRead, this, &BoardPort::OnDatagrams);
}

bool BoardPort::Listen(std::string* error) {
    const std::string where = address_.toString().toStdString();
    if (!server_.listen(address_, relay::kBoardTcpPort)) {
        *error = "cannot listen on " + where + " TCP " + std::to_string(relay::kBoardTcpPort) +
                 ": " + server_.errorString().toStdString();
        return false;
    }
    if (!udp_.bind(address_, relay::kBoardUdpPort)) {
        *error = "cannot listen on " + where + " UDP " + std::to_string(relay::kBoardUdpPort) +
                 ": " + udp_.errorString().toStdString();
        server_.close();
        return false;
    }
    return true;
}

void BoardPort::OnNewConnection() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        tails_[socket];
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            tails_.erase(socket);
            socket->deleteLater();
        });
    }
}

void BoardPort::OnReadable(QTcpSocket* socket) {
    const auto tail = tails_.find(socket);
    if (tail == tails_.end()) return;
    tail->second += socket->readAll().toStdString();
    Handle(tail->second, socket);
}

void BoardPort::OnDatagrams() {
    while (udp_.hasPendingDatagrams()) {
        std::string bytes = udp_.receiveDatagram().data().toStdString();
        // A datagram is whole: a command cut at its end is dropped with it.
        Handle(bytes, nullptr);
    }
}

void BoardPort::Handle(std::string& bytes, QTcpSocket* replyTo) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const relay::CommandScan scan = relay::ScanCommand(std::string_view(bytes).substr(done));
        if (scan.result == relay::ScanResult::kIncomplete) break;
        const std::string command = bytes.substr(done, scan.length);
        done += scan.length;
        if (scan.result == relay::ScanResult::kNoCommand) continue;
        if (relay::IsSwitchingCommand(command)) {
            backend_.submit(command);
        } else if (replyTo != nullptr) {
            // The board's report from the cache at once; nothing while a channel is unknown,
            // as a board that does not answer.
            if (const std::optional<std::string> report = backend_.report())
                replyTo->write(report->data(), static_cast<qint64>(report->size()));
            // A client that queries and never reads is cut off before its replies pile up.
            // (abort() forgets the connection's bytes at once: touch them no more.)
            if (replyTo->bytesToWrite() > kMaxUnreadReplyBytes) return replyTo->abort();
        }
    }
    bytes.erase(0, done);
}

}  // namespace relayd
