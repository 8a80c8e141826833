#include "boardlink/tcp_board_link.h"

#include <QHostAddress>
#include <QTcpSocket>

#include "boardlink/host_lookup.h"
#include "protocol/relay_protocol.h"

namespace boardlink {

namespace {

// The board's reports are a few bytes; a flooding peer is read in bounded bites.
constexpr qint64 kReadBufferBytes = 64 * 1024;

}  // namespace

TcpBoardLink::TcpBoardLink(std::string host, int channelCount, int pollMs, QObject* parent)
    : BoardLink(channelCount, pollMs, parent),
      rules_(std::move(host)),
      assembler_(channelCount),
      socket_(new QTcpSocket(this)),
      lookup_(new HostLookup(this)) {
    clock_.start();
    socket_->setObjectName(QStringLiteral("boardSocket"));
    socket_->setReadBufferSize(kReadBufferBytes);
    connectDeadline_.setSingleShot(true);
    connectDeadline_.setTimerType(Qt::PreciseTimer);  // a coarse timer may end it 5 % early
    connectDeadline_.setInterval(kConnectTimeoutMs);
    expiry_.setSingleShot(true);
    afterDelay_.setSingleShot(true);
    afterDelay_.setTimerType(Qt::PreciseTimer);  // a coarse timer may end the gap early
    afterDelay_.setInterval(relay::kAfterDelayGapMs);
    connect(socket_, &QTcpSocket::connected, this, &TcpBoardLink::OnConnected);
    connect(socket_, &QTcpSocket::readyRead, this, &TcpBoardLink::OnReadyRead);
    connect(socket_, &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError error) { OnError(error); });
    // An attempt that neither connects nor fails in time ends as a failed one.
    connect(&connectDeadline_, &QTimer::timeout, this, [this] {
        if (!rules_.Connecting()) return;
        lookup_->CancelAll();
        socket_->abort();
        Fail();
    });
    connect(&afterDelay_, &QTimer::timeout, this, [this] {
        if (!queryDeferred_) return;
        queryDeferred_ = false;
        queryNow();
    });
    connect(&expiry_, &QTimer::timeout, this, [this] {
        HandlePieces(assembler_.Expire(nowMs()));
        ScheduleExpiry();
    });
}

TcpBoardLink::~TcpBoardLink() {
    // The socket goes with the QObject base: its last notifications must not reach a link
    // that is already gone.
    socket_->disconnect(this);
}

void TcpBoardLink::stop() {
    BoardLink::stop();
    stopped_ = true;
    if (!rules_.Connecting()) Drop();
    SetState(LinkState::kOffline);
}

void TcpBoardLink::setChannelCount(int channelCount) {
    assembler_ = ReportAssembler(channelCount);
}

SocketState TcpBoardLink::CurrentSocketState() const {
    switch (socket_->state()) {
        case QAbstractSocket::UnconnectedState:
            return SocketState::kUnconnected;
        case QAbstractSocket::ConnectedState:
            return SocketState::kConnected;
        default:
            return SocketState::kBusy;
    }
}

void TcpBoardLink::tick() {
    stopped_ = false;
    CheckSilence();
    switch (rules_.Tick(CurrentSocketState(), !polling())) {
        case TickAction::kNothing:
            return;
        case TickAction::kSendQuery:
            queryNow();
            return;
        case TickAction::kCannotStart:
            // An address that can never work: the next step tries again (it may change).
            ForgetStates();
            SetState(LinkState::kCannotStart);
            return;
        case TickAction::kConnect:
            StartConnect();
            return;
    }
}

void TcpBoardLink::CheckSilence() {
    const bool linked = state() == LinkState::kAwaitingReport || state() == LinkState::kOnline;
    if (!linked || socket_->state() != QAbstractSocket::ConnectedState) return;
    if (nowMs() - quietSinceMs_ < static_cast<std::int64_t>(kSilentPolls) * pollMs()) return;
    ForgetStates();
    SetState(LinkState::kSilent);
}

void TcpBoardLink::StartConnect() {
    SetState(LinkState::kConnecting);
    connectDeadline_.start();
    const QString host = QString::fromStdString(rules_.Host());
    QHostAddress address;
    if (!address.setAddress(host)) {
        // A name server may take seconds: the lookup runs on a thread of its own that the
        // program's end does not wait for.
        lookup_->Start(host, [this](const QList<QHostAddress>& addresses, LookupFailure) {
            if (!rules_.Connecting()) return;
            if (addresses.isEmpty()) {
                Fail();
                return;
            }
            ConnectTo(addresses.constFirst());
        });
        return;
    }
    ConnectTo(address);
    // An error the socket reports within the call (a network that cannot be reached fails
    // at once) has ended the attempt already as any error does.
    if (rules_.Connecting() && socket_->state() == QAbstractSocket::UnconnectedState) {
        // Neither started nor reported as failed: the attempt could not start.
        rules_.AttemptNotStarted();
        connectDeadline_.stop();
        SetState(LinkState::kCannotStart);
    }
}

void TcpBoardLink::ConnectTo(const QHostAddress& address) {
    socket_->connectToHost(address, static_cast<quint16>(relay::kBoardTcpPort));
}

void TcpBoardLink::OnConnected() {
    rules_.AttemptEnded();
    connectDeadline_.stop();
    if (stopped_) {
        socket_->abort();  // the link was stopped while the attempt ran
        return;
    }
    // Commands leave one write each: with Nagle's algorithm a query right behind a command
    // would wait for the board's delayed acknowledgement, about 40 ms.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    health_.Connected();
    assembler_.Clear();
    quietSinceMs_ = nowMs();
    ForgetStates();  // nothing is known of this connection yet
    SetState(LinkState::kAwaitingReport);
    queryNow();
}

void TcpBoardLink::OnReadyRead() {
    // Everything waiting is taken, so nothing piles up in the socket.
    const QByteArray bytes = socket_->readAll();
    if (stopped_) return;
    HandlePieces(assembler_.Take(std::string_view(bytes.constData(), bytes.size()), nowMs()));
    ScheduleExpiry();
}

void TcpBoardLink::HandlePieces(const std::vector<StreamPiece>& pieces) {
    for (const StreamPiece& piece : pieces) {
        if (piece.kind != StreamPiece::Kind::kReport) continue;
        const std::int64_t now = nowMs();
        // The second half of a report already counted is no new answer.
        if (!piece.completesShortReport) health_.ReportReceived(now);
        quietSinceMs_ = now;
        ApplyStates(StatesOfReport(piece.bytes));
        SetState(LinkState::kOnline);
        emit reportReceived(QByteArray::fromStdString(piece.bytes));
    }
}

void TcpBoardLink::ScheduleExpiry() {
    const auto at = assembler_.NextExpiryMs();
    if (!at) {
        expiry_.stop();
        return;
    }
    expiry_.start(static_cast<int>(std::max<std::int64_t>(*at - nowMs(), 0)));
}

void TcpBoardLink::OnError(int error) {
    rules_.AttemptEnded();
    if (error == QAbstractSocket::RemoteHostClosedError) {
        // The board closing the connection is a disconnect, not a failure: the next poll
        // step reconnects. Nothing is known of the relays until its first report.
        Drop();
        ForgetStates();
        return;
    }
    Fail();
}

void TcpBoardLink::Fail() {
    rules_.AttemptEnded();
    Drop();
    ForgetStates();
    SetState(LinkState::kOffline);
}

void TcpBoardLink::Drop() {
    connectDeadline_.stop();
    expiry_.stop();
    afterDelay_.stop();
    queryDeferred_ = false;
    lookup_->CancelAll();
    socket_->abort();
    health_.Disconnected();
}

void TcpBoardLink::queryNow() {
    if (socket_->state() != QAbstractSocket::ConnectedState) return;
    if (afterDelay_.isActive()) {
        queryDeferred_ = true;  // sent once the gap has passed
        return;
    }
    health_.QuerySent(nowMs());
    send(relay::kStateQuery);
}

bool TcpBoardLink::writable() const {
    return socket_->state() == QAbstractSocket::ConnectedState;
}

SendResult TcpBoardLink::send(std::string_view command) {
    if (socket_->state() != QAbstractSocket::ConnectedState) return SendResult::kNotSent;
    assembler_.CommandSent();
    const qint64 written = socket_->write(command.data(), static_cast<qint64>(command.size()));
    // Out now rather than at the next turn of the event loop: sooner, and never in one write
    // with what follows.
    socket_->flush();
    if (relay::CarriesDelay(command)) afterDelay_.start();
    return written == static_cast<qint64>(command.size()) ? SendResult::kWritten
                                                          : SendResult::kNotSent;
}

RepointAction TcpBoardLink::repoint(const std::string& host) {
    const RepointAction action = rules_.Repoint(host);
    if (action == RepointAction::kDropShowNotLinked) {
        Drop();
        ForgetStates();
        SetState(LinkState::kOffline);
    }
    return action;
}

}  // namespace boardlink
