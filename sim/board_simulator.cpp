/*
 * Simulates a relay board on the Qt event loop. A TCP server and a UDP socket feed received bytes
 * through SplitBoardStream into HandleBytes, which applies each command to the relay bank, records
 * and logs it, and answers a TCP query through SendReport. Each TCP connection keeps a Client
 * entry with its number, its unfinished command tail and its reply count; the entry is erased when
 * the socket disconnects, so code that may run after a disconnect checks the map first. Fault
 * settings change how reports are written or when connections close, and while a log is set a 100
 * ms timer logs relay changes that no received command caused.
 */
#include "sim/board_simulator.h"

#include <QNetworkDatagram>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace sim {

namespace {

// Makes bytes loggable: printable ASCII stays, and anything else becomes "\x" with two upper-case
// hex digits, so a carriage return (13) becomes "\x0D".
std::string Printable(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace

// ownBank_ is declared before bank_, so it is already built when bank_ takes its pointer; a bank
// passed in is not owned and must outlive the simulator.
BoardSimulator::BoardSimulator(BoardOptions options, RelayBank* bank, QObject* parent)
    : QObject(parent),
      options_(options),
      ownBank_(bank == nullptr ? std::make_unique<RelayBank>() : nullptr),
      bank_(bank == nullptr ? ownBank_.get() : bank) {
    connect(&server_, &QTcpServer::newConnection, this, &BoardSimulator::OnNewConnection);
    connect(&udp_, &QUdpSocket::readyRead, this, &BoardSimulator::OnDatagrams);
    connect(&stateWatch_, &QTimer::timeout, this, &BoardSimulator::LogStateChange);
    stateWatch_.setInterval(100);
}

void BoardSimulator::SetLog(EventLog* log) {
    log_ = log;
    // Taking the current state as already logged keeps the first timer tick from reporting a state
    // that has not changed.
    loggedState_ = RelayState();
    if (log != nullptr) {
        stateWatch_.start();
    } else {
        stateWatch_.stop();
    }
}

void BoardSimulator::LogStateChange() {
    const std::string state = RelayState();
    if (state == loggedState_) return;
    loggedState_ = state;
    Log("relays now " + state);
}

BoardSimulator::~BoardSimulator() {
    Stop();
}

bool BoardSimulator::Start(QString* error) {
    // While connections are refused, only UDP is bound; SetRefuseConnections(false) starts
    // listening later.
    if (!refuse_ && !Listen(error)) return false;
    if (!udp_.bind(options_.address, options_.udpPort)) {
        if (error != nullptr) *error = "UDP: " + udp_.errorString();
        // Closes TCP again, so a failed start leaves no port open.
        server_.close();
        return false;
    }
    started_ = true;
    Log("board listening on " + options_.address.toString().toStdString() + " TCP " +
        std::to_string(TcpPort()) + ", UDP " + std::to_string(UdpPort()));
    return true;
}

bool BoardSimulator::Listen(QString* error) {
    if (server_.listen(options_.address, options_.tcpPort)) {
        // Port 0 picks one; keep it so that refusing and listening again reuses it.
        options_.tcpPort = server_.serverPort();
        return true;
    }
    if (error != nullptr) *error = "TCP: " + server_.errorString();
    return false;
}

void BoardSimulator::Stop() {
    // Clearing started_ first keeps SetRefuseConnections from listening again after Stop.
    started_ = false;
    server_.close();
    udp_.close();
    DropAllConnections();
}

std::string BoardSimulator::RelayState() {
    return bank_->State(BoardClock::now());
}

void BoardSimulator::DropAllConnections() {
    // abort() emits disconnected, which erases the entry: iterate over a copy.
    std::vector<QTcpSocket*> sockets;
    for (const auto& entry : clients_) sockets.push_back(entry.first);
    for (QTcpSocket* socket : sockets) socket->abort();
}

void BoardSimulator::SetRefuseConnections(bool on) {
    if (on == refuse_) return;
    refuse_ = on;
    if (!started_) return;  // Start() obeys the setting
    if (on) {
        server_.close();
        Log("refusing connections");
    } else {
        QString error;
        if (!Listen(&error)) Log("cannot listen again: " + error.toStdString());
    }
}

void BoardSimulator::SetSplitReports(bool on, std::chrono::milliseconds gap) {
    split_ = on;
    splitGap_ = gap;
}

void BoardSimulator::OnNewConnection() {
    // Drains every pending connection, since one signal may stand for several.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        const int id = nextConnection_++;
        ++accepted_;
        clients_[socket] = Client{id, {}, 0};
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnClientReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { OnClientGone(socket); });
        Log("tcp#" + std::to_string(id) + " connected from " +
            socket->peerAddress().toString().toStdString());
        emit connectionCountChanged(ConnectionCount());
    }
}

void BoardSimulator::OnClientGone(QTcpSocket* socket) {
    const auto it = clients_.find(socket);
    if (it == clients_.end()) return;
    Log("tcp#" + std::to_string(it->second.id) + " closed");
    clients_.erase(it);
    // deleteLater rather than delete, because this runs inside the socket's own disconnected
    // signal.
    socket->deleteLater();
    emit connectionCountChanged(ConnectionCount());
}

void BoardSimulator::OnClientReadable(QTcpSocket* socket) {
    const auto it = clients_.find(socket);
    if (it == clients_.end()) return;
    Client& client = it->second;
    std::string bytes = client.tail + socket->readAll().toStdString();
    client.tail.clear();
    SplitResult split = SplitBoardStream(bytes);
    client.tail = split.tail;  // at most a few bytes: the start of one command
    const int id = client.id;
    for (const StreamToken& token : split.tokens) {
        // A fault may have closed the connection while handling an earlier command.
        if (!clients_.contains(socket)) return;
        HandleBytes(token.text, id, socket);
    }
}

void BoardSimulator::OnDatagrams() {
    while (udp_.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = udp_.receiveDatagram();
        // A datagram is whole: a partial command at its end is dropped.
        const SplitResult split = SplitBoardStream(datagram.data().toStdString());
        // Connection 0 and no reply socket: UDP commands are carried out but never answered.
        for (const StreamToken& token : split.tokens) HandleBytes(token.text, 0, nullptr);
        if (!split.tail.empty()) HandleBytes(split.tail, 0, nullptr);
    }
}

void BoardSimulator::HandleBytes(const std::string& text, int connection, QTcpSocket* replyTo) {
    const ApplyOutcome outcome = bank_->Apply(text, BoardClock::now());
    commands_.push_back({text, connection, outcome != ApplyOutcome::kUnknown});
    const std::string source = connection == 0 ? "udp" : "tcp#" + std::to_string(connection);
    const char* what = outcome == ApplyOutcome::kUnknown ? " (ignored)" : "";
    // Storing the state here keeps the 100 ms watch from logging the same change a second time.
    loggedState_ = RelayState();
    Log(source + " <- " + Printable(text) + what + "  relays " + loggedState_);
    emit commandReceived(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())),
                         connection);
    // A slot of commandReceived may have closed the connection meanwhile.
    if (outcome == ApplyOutcome::kQuery && replyTo != nullptr && clients_.contains(replyTo) &&
        !silent_)
        SendReport(replyTo);
}

void BoardSimulator::SendReport(QTcpSocket* socket) {
    // The garbage fault replaces only the text; the double and split faults still decide how it is
    // written, and doubling takes precedence over splitting.
    const std::string report = garbage_ ? std::string(kGarbageReport)
                                        : bank_->Report(options_.reportForm, BoardClock::now());
    if (double_) {
        socket->write(QByteArray::fromStdString(report + report));
    } else if (split_) {
        // For an 8-byte report, half is 4: bytes 0 to 3 go now and bytes 4 to 7 after the gap; a
        // 17-byte report splits into 8 and 9.
        const size_t half = report.size() / 2;
        socket->write(QByteArray::fromStdString(report.substr(0, half)));
        socket->flush();
        // The socket may be closed and deleted before the timer fires; the QPointer and the map
        // check then skip the second write. AfterReply counts the reply only once the second half
        // is written.
        QPointer<QTcpSocket> guarded(socket);
        QTimer::singleShot(splitGap_, this, [this, guarded, rest = report.substr(half)] {
            if (guarded.isNull() || !clients_.contains(guarded.data())) return;
            guarded->write(QByteArray::fromStdString(rest));
            AfterReply(guarded.data());
        });
        return;
    } else {
        socket->write(QByteArray::fromStdString(report));
    }
    // A board answers each query at once: the reply leaves now, not after the queries of
    // every other connection of this pass of the event loop (with many boards, a poll round
    // would otherwise leave in one batch).
    socket->flush();
    AfterReply(socket);
}

void BoardSimulator::AfterReply(QTcpSocket* socket) {
    const auto it = clients_.find(socket);
    if (it == clients_.end()) return;
    Client& client = it->second;
    ++client.replies;
    // With n = 3, a connection closes after its third reply; 0 switches the fault off.
    if (dropAfterReplies_ > 0 && client.replies >= dropAfterReplies_) {
        Log("tcp#" + std::to_string(client.id) + " dropped after " +
            std::to_string(client.replies) + " replies");
        socket->disconnectFromHost();  // the reply still goes out first
    }
}

void BoardSimulator::Log(const std::string& line) {
    // Each line gets the options' prefix, so several boards can share one log.
    if (log_ != nullptr) log_->Write(options_.logPrefix + line);
}

}  // namespace sim
