#include "relayd/api_client.h"

#include <QLocalSocket>
#include <QMetaObject>

#include "relayd/api_lines.h"

namespace relayd {

namespace {

// Bytes the socket reads ahead of the request being handled; past it the kernel holds them.
constexpr qint64 kReadBufferBytes = 2 * kMaxLineBytes;
// Requests of one client handled in one pass of the event loop: a client that sends many at
// once takes turns with the boards' links and the other clients instead of holding them up.
constexpr int kRequestsPerTurn = 64;

}  // namespace

ApiClient::ApiClient(QLocalSocket* socket, int id, QObject* parent)
    : QObject(parent), socket_(socket), id_(id) {
    socket_->setParent(this);
    socket_->setReadBufferSize(kReadBufferBytes);
    connect(socket_, &QLocalSocket::readyRead, this, &ApiClient::ProcessInput);
    connect(socket_, &QLocalSocket::disconnected, this, &ApiClient::OnDisconnected);
}

void ApiClient::Write(const std::string& line) {
    if (closing_) return;
    if (socket_->bytesToWrite() + static_cast<qint64>(line.size()) > kMaxQueuedBytes) {
        emit logLine("dropping API client " + std::to_string(id_) + ": it left " +
                     std::to_string(socket_->bytesToWrite()) +
                     " bytes of answers and events unread");
        MarkGone();
        socket_->abort();
        deleteLater();
        return;
    }
    socket_->write(line.data(), static_cast<qint64>(line.size()));
}

void ApiClient::Release() {
    held_ = false;
    ProcessInput();
}

void ApiClient::ProcessInput() {
    int handled = 0;
    while (!held_ && !closing_) {
        if (handled == kRequestsPerTurn) {
            QMetaObject::invokeMethod(this, &ApiClient::ProcessInput, Qt::QueuedConnection);
            return;
        }
        const qsizetype newline = buffer_.indexOf('\n');
        if (newline < 0) {
            if (buffer_.size() > static_cast<qsizetype>(kMaxLineBytes)) return CloseForLongLine();
            const QByteArray more = socket_->read(kReadBufferBytes);
            if (more.isEmpty()) return;
            buffer_ += more;
            continue;
        }
        std::string line(buffer_.constData(), static_cast<std::size_t>(newline));
        buffer_.remove(0, newline + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > kMaxLineBytes) return CloseForLongLine();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        ++handled;
        emit requestLine(this, line);
    }
}

void ApiClient::CloseForLongLine() {
    Write(ErrorLine("a request line is longer than " + std::to_string(kMaxLineBytes) +
                    " bytes: closing the connection"));
    emit logLine("closing API client " + std::to_string(id_) + ": a line over " +
                 std::to_string(kMaxLineBytes) + " bytes");
    MarkGone();
    // The answer is flushed first; disconnected() then deletes the client.
    socket_->disconnectFromServer();
}

void ApiClient::MarkGone() {
    if (closing_) return;
    closing_ = true;
    emit gone(this);
}

void ApiClient::OnDisconnected() {
    MarkGone();
    deleteLater();
}

}  // namespace relayd
