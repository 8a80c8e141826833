/*
 * Builds relayprobe's fixed-layout window, composes a relay command from the chosen operation, the
 * delay and the two suffix boxes into the send box, and sends it either over a TCP link the
 * operator opens or as one UDP datagram. The TCP link follows tcpState_, which the connect button,
 * the socket's notifications, the connect timer and CloseTcp all read and set; a host name is
 * looked up asynchronously before connecting. Bytes from the board pass through a stream
 * assembler, and each piece it completes or expires is shown with a reading of the channels it
 * reports as on. The typed address is read from the per-user store at start and written back on
 * close.
 */
#include "probe/form1.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include "boardlink/host_lookup.h"
#include "boardlink/lan_link.h"
#include "probe/delay_parameter.h"
#include "probe/probe_icon.h"
#include "probe/probe_operations.h"
#include "probe/received_text.h"
#include "probe/report_reading.h"
#include "protocol/relay_protocol.h"
#include "settings/user_store.h"

namespace probe {

namespace {

const char* const kApplicationTitle = "relayprobe";
const char* const kRemoteAddressValue = "Remote Address";

const char* const kNotConnected = QT_TRANSLATE_NOOP("probe::Form1", "未连接");
const char* const kConnected = QT_TRANSLATE_NOOP("probe::Form1", "连接成功");
const char* const kClosedByBoard = QT_TRANSLATE_NOOP("probe::Form1", "已断开");
const char* const kUdpMode = QT_TRANSLATE_NOOP("probe::Form1", "通过UDP发送指令，没有状态返回");
const char* const kConnectCaption = QT_TRANSLATE_NOOP("probe::Form1", "连接");
const char* const kDisconnectCaption = QT_TRANSLATE_NOOP("probe::Form1", "断开");
const char* const kBadParameter = QT_TRANSLATE_NOOP("probe::Form1", "参数不正确,请重新设定");
const char* const kBadDelay = QT_TRANSLATE_NOOP("probe::Form1", "延时参数应该是1-65535的整数");
const char* const kUdpNoStateQuery =
    QT_TRANSLATE_NOOP("probe::Form1", "UDP方式不支持获取继电器状态");
// Why a connection or a datagram did not get through; %1 is the address as typed.
const char* const kNameNotFound = QT_TRANSLATE_NOOP("probe::Form1", "找不到主机“%1”");
const char* const kNameServerSilent =
    QT_TRANSLATE_NOOP("probe::Form1", "域名服务器没有应答，无法查找“%1”");
const char* const kLookupFailed = QT_TRANSLATE_NOOP("probe::Form1", "无法查找主机“%1”");
const char* const kRefused = QT_TRANSLATE_NOOP("probe::Form1", "%1 拒绝了连接");
const char* const kNoAnswer = QT_TRANSLATE_NOOP("probe::Form1", "%1 没有应答");
const char* const kUnreachable = QT_TRANSLATE_NOOP("probe::Form1", "无法到达 %1");
const char* const kConnectFailed = QT_TRANSLATE_NOOP("probe::Form1", "无法连接到 %1");

template <typename Control>
Control* Place(QWidget* parent, const QString& text, int left, int top, int width, int height) {
    // Every control gets absolute pixel geometry; the template serves any control built from a
    // text and a parent.
    auto* control = new Control(text, parent);
    control->setGeometry(left, top, width, height);
    return control;
}

// The tooltip background of the display boxes.
void UseTooltipBackground(QLineEdit* box) {
    // Works on a copy of the palette, so only this box's Base colour changes.
    QPalette palette = box->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::ToolTipBase));
    box->setPalette(palette);
}

}  // namespace

// A caption with a channel number takes it in place of %1; any other is used as translated.
QString Form1::OperationCaption(int index) const {
    const OperationLabel label = OperationLabelOf(index);
    const QString text = tr(label.text);
    return label.channel > 0 ? text.arg(label.channel) : text;
}

// The controls and connections must exist before FormLoad fills them.
Form1::Form1(QWidget* parent) : QWidget(parent) {
    CreateControls();
    FormLoad();
}

Form1::~Form1() {
    // The sockets outlive this destructor (they go with the QWidget base): their last
    // notifications must not reach the handlers of a window that is already gone.
    sckTCP->disconnect(this);
    sckUDP->disconnect(this);
}

void Form1::CreateControls() {
    setWindowTitle(QStringLiteral("relayprobe - V1.1"));
    setWindowIcon(ProbeIcon());
    // Fixed size, because every control sits at an absolute position.
    setFixedSize(377, 321);

    Label1 = Place<QLabel>(this, tr("连接方式"), 16, 16, 65, 17);
    rbTCP = Place<QRadioButton>(this, QStringLiteral("TCP"), 96, 16, 57, 17);
    rbUDP = Place<QRadioButton>(this, QStringLiteral("UDP"), 160, 16, 65, 17);
    Label2 = Place<QLabel>(this, tr("模块IP地址"), 16, 44, 73, 17);
    edtServerAddr =
        Place<QLineEdit>(this, QString::fromUtf8(relay::kDefaultBoardAddress), 96, 40, 129, 25);
    Label3 = Place<QLabel>(this, tr("端口号"), 240, 44, 49, 17);
    edtPort = Place<QLineEdit>(this, QString(), 296, 40, 65, 25);
    Label4 = Place<QLabel>(this, tr("操作"), 16, 80, 49, 17);
    cbOperation = new QComboBox(this);
    cbOperation->setGeometry(96, 78, 129, 21);
    Label5 = Place<QLabel>(this, tr("延时参数"), 16, 112, 73, 17);
    edtDelay = Place<QLineEdit>(this, QStringLiteral("0"), 96, 108, 57, 25);
    Label6 = Place<QLabel>(this, tr("秒，设置为0时不延时"), 160, 112, 129, 17);
    Check1 = Place<QCheckBox>(this, tr("点动"), 96, 139, 57, 29);
    Check2 = Place<QCheckBox>(this, tr("模拟本地按键"), 168, 139, 169, 29);
    Label7 = Place<QLabel>(this, tr("网络发送的数据"), 16, 180, 97, 17);
    edtSendText = Place<QLineEdit>(this, QString(), 120, 176, 225, 25);
    Label8 = Place<QLabel>(this, tr("网络接收的数据"), 16, 212, 97, 17);
    edtReceive = Place<QLineEdit>(this, QString(), 120, 208, 225, 25);
    // In the gap between the reply box and the buttons, so that no control moves.
    lblReading = Place<QLabel>(this, QString(), 120, 234, 225, 18);
    btnConnect = Place<QPushButton>(this, tr(kConnectCaption), 48, 256, 81, 25);
    btnSendData = Place<QPushButton>(this, tr("发送数据"), 144, 256, 81, 25);
    btnExit = Place<QPushButton>(this, tr("退出系统"), 240, 256, 81, 25);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setGeometry(0, 296, 377, 25);
    StatusBar1->setSizeGripEnabled(false);

    // Nothing reads these boxes back: the port is fixed per transport, the command is
    // composed anew before every send, the reply box only shows.
    for (QLineEdit* display : {edtPort, edtSendText, edtReceive}) {
        display->setReadOnly(true);
        UseTooltipBackground(display);
    }
    // Screen readers name each box by the label before it.
    Label2->setBuddy(edtServerAddr);
    Label3->setBuddy(edtPort);
    Label4->setBuddy(cbOperation);
    Label5->setBuddy(edtDelay);
    // Label6's hint after the box becomes its description, since the buddy link names only Label5.
    edtDelay->setAccessibleDescription(Label6->text());
    Label7->setBuddy(edtSendText);
    Label8->setBuddy(edtReceive);
    for (int index = 0; index < kOperationCount; ++index)
        cbOperation->addItem(OperationCaption(index));
    // addItem on the empty box selected the first item; this clears the choice until FormLoad
    // picks the state query.
    cbOperation->setCurrentIndex(-1);
    // The radio signals are connected only further down, so this does not run rbTCPClick; FormLoad
    // calls it itself.
    rbTCP->setChecked(true);

    QWidget* const tabOrder[] = {rbTCP,    rbUDP,      edtServerAddr, edtPort,    cbOperation,
                                 edtDelay, Check1,     edtSendText,   btnConnect, btnSendData,
                                 btnExit,  edtReceive, Check2};
    // Each control is chained after the one before it, so Tab follows the array's order.
    for (std::size_t i = 1; i < std::size(tabOrder); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);

    sckTCP = new QTcpSocket(this);
    sckUDP = new QUdpSocket(this);
    connectTimeout_ = new QTimer(this);
    connectTimeout_->setObjectName(QStringLiteral("connectTimeout"));
    connectTimeout_->setSingleShot(true);
    // Single shot per attempt: ConnectTcpTo starts it after any name lookup, so the lookup's time
    // is not counted; a connect or CloseTcp stops it.
    connectTimeout_->setInterval(boardlink::kConnectTimeoutMs);
    // Separate lookups, so that closing the TCP link cancels only its own lookup and leaves a
    // datagram waiting for its address alone.
    tcpLookup_ = new HostLookup(this);
    udpLookup_ = new HostLookup(this);

    // Only the button turning on reacts; the one turning off emits toggled too.
    connect(rbTCP, &QRadioButton::toggled, this, [this](bool on) {
        if (on) rbTCPClick();
    });
    connect(rbUDP, &QRadioButton::toggled, this, [this](bool on) {
        if (on) rbUDPClick();
    });
    // Each edit recomposes the command without checking the delay; it is checked only when
    // sending.
    connect(cbOperation, &QComboBox::currentIndexChanged, this, [this] { ComposeCommand(false); });
    connect(edtDelay, &QLineEdit::textChanged, this, [this] { ComposeCommand(false); });
    connect(Check1, &QCheckBox::toggled, this, &Form1::Check1Click);
    connect(Check2, &QCheckBox::toggled, this, &Form1::Check2Click);
    connect(btnConnect, &QPushButton::clicked, this, &Form1::btnConnectClick);
    connect(btnSendData, &QPushButton::clicked, this, &Form1::btnSendDataClick);
    // Exit goes through close, so closeEvent runs and saves the address.
    connect(btnExit, &QPushButton::clicked, this, &Form1::close);
    connect(sckTCP, &QTcpSocket::connected, this, &Form1::sckTCPConnect);
    connect(sckTCP, &QTcpSocket::disconnected, this, &Form1::sckTCPClose);
    connect(sckTCP, &QTcpSocket::errorOccurred, this, &Form1::sckTCPError);
    connect(sckTCP, &QTcpSocket::readyRead, this, &Form1::sckTCPDataArrival);
    connect(connectTimeout_, &QTimer::timeout, this, [this] {
        // A timeout that arrives after a connect or a close finds another state and is ignored.
        if (tcpState_ == TcpState::kConnecting) ConnectFailed(tr(kNoAnswer));
    });
    // streamClock_ gives the assembler a millisecond time base; streamExpiry_ fires when its next
    // expiry falls due, and what it then gives up is shown.
    streamClock_.start();
    streamExpiry_.setSingleShot(true);
    connect(&streamExpiry_, &QTimer::timeout, this,
            [this] { ShowPieces(assembler_.Expire(streamClock_.elapsed())); });
}

void Form1::FormLoad() {
    // An address that is missing from the store or empty leaves the default board address in
    // place.
    const auto remembered = settings::UserStore::ProbeKey().ReadString(kRemoteAddressValue);
    if (remembered && !remembered->empty())
        edtServerAddr->setText(QString::fromStdString(*remembered));
    rbTCPClick();
    cbOperation->setCurrentIndex(kStateQueryOperation);
    ComposeCommand(false);
}

QString Form1::StatusText() const {
    // The message shown now; empty when none is.
    return StatusBar1->currentMessage();
}

void Form1::SetStatus(const QString& text) {
    StatusBar1->showMessage(text);
}

void Form1::ShowMessage(const QString& text, QMessageBox::Icon icon) {
    // Modal: exec returns only after the operator presses OK.
    QMessageBox box(icon, QString::fromLatin1(kApplicationTitle), text, QMessageBox::Ok, this);
    box.exec();
}

// Every text keeps %1 for the host; the caller fills it in.
QString Form1::LookupFailureText(LookupFailure failure) const {
    switch (failure) {
        case LookupFailure::kNameNotFound:
            return tr(kNameNotFound);
        case LookupFailure::kNoAnswer:
            return tr(kNameServerSilent);
        case LookupFailure::kNone:
        case LookupFailure::kFailed:
            break;
    }
    return tr(kLookupFailed);
}

// The socket's own timeout gets the same text as the window's connect timer.
QString Form1::ConnectFailureText(QAbstractSocket::SocketError error) const {
    switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
            return tr(kRefused);
        case QAbstractSocket::SocketTimeoutError:
            return tr(kNoAnswer);
        case QAbstractSocket::NetworkError:
            return tr(kUnreachable);
        default:
            return tr(kConnectFailed);
    }
}

void Form1::ConnectFailed(const QString& why) {
    // The window shows the link as it is (closed, "连接" to try again), then says why.
    CloseTcp();
    ShowTcpIdle();
    // %1 becomes tcpHost_, the address as it was typed when the attempt started.
    ShowMessage(why.arg(tcpHost_), QMessageBox::Warning);
}

// TCP mode: sending needs a connection, so only connect is enabled, and the reply boxes show.
void Form1::rbTCPClick() {
    edtPort->setText(QString::number(relay::kBoardTcpPort));
    btnConnect->setEnabled(true);
    btnSendData->setEnabled(false);
    SetStatus(tr(kNotConnected));
    Label8->show();
    edtReceive->show();
    lblReading->show();
}

// UDP mode: nothing connects and nothing replies, so sending is enabled at once and the reply
// boxes hide.
void Form1::rbUDPClick() {
    edtPort->setText(QString::number(relay::kBoardUdpPort));
    btnConnect->setEnabled(false);
    btnSendData->setEnabled(true);
    SetStatus(tr(kUdpMode));
    Label8->hide();
    edtReceive->hide();
    lblReading->hide();
}

void Form1::CloseTcp() {
    tcpState_ = TcpState::kClosed;  // first, so the disconnect notification is not the board's
    // Drops buffered partial bytes and their expiry timer, so nothing from the old link is shown
    // later.
    assembler_.Clear();
    streamExpiry_.stop();
    tcpLookup_->CancelAll();
    connectTimeout_->stop();
    // Pushes out what is still queued, because abort discards the write buffer.
    if (sckTCP->state() == QAbstractSocket::ConnectedState) sckTCP->flush();
    sckTCP->abort();
}

void Form1::btnConnectClick() {
    if (!rbTCP->isChecked()) return;
    // Any state but kClosed, kConnecting, kClosing and kError included, turns the button into a
    // disconnect.
    if (tcpState_ != TcpState::kClosed) {
        CloseTcp();
        ShowTcpIdle();
        return;
    }
    // The socket layer cannot start an attempt without a host; every other failure comes
    // later (ConnectFailed).
    const QString address = edtServerAddr->text();
    if (address.isEmpty()) {
        ShowMessage(tr(kBadParameter));
        return;
    }
    // Set before ConnectTcp, since a literal address starts connecting at once and its
    // notifications check the state; tcpHost_ names the host in ConnectFailed.
    tcpState_ = TcpState::kConnecting;
    tcpHost_ = address;
    ConnectTcp(address);
    btnConnect->setText(tr(kDisconnectCaption));
    // The transport stays locked while a link is open or being opened; ShowTcpIdle or sckTCPClose
    // unlocks it.
    rbTCP->setEnabled(false);
    rbUDP->setEnabled(false);
}

void Form1::ShowTcpIdle() {
    SetStatus(tr(kNotConnected));
    btnConnect->setText(tr(kConnectCaption));
    rbTCP->setEnabled(true);
    rbUDP->setEnabled(true);
    btnSendData->setEnabled(false);
}

void Form1::ConnectTcp(const QString& host) {
    QHostAddress address;
    // A literal IPv4 or IPv6 address skips the lookup.
    if (address.setAddress(host)) {
        ConnectTcpTo(address);
        return;
    }
    // Only the first address found is tried; an empty list fails with the lookup's reason.
    tcpLookup_->Start(host, [this](const QList<QHostAddress>& addresses, LookupFailure failure) {
        if (addresses.isEmpty())
            ConnectFailed(LookupFailureText(failure));
        else
            ConnectTcpTo(addresses.constFirst());
    });
}

void Form1::ConnectTcpTo(const QHostAddress& address) {
    connectTimeout_->start();
    sckTCP->connectToHost(address, relay::kBoardTcpPort);
}

void Form1::sckTCPConnect() {
    // Ignored unless this attempt is still pending, as after CloseTcp or the timeout it is not.
    if (tcpState_ != TcpState::kConnecting) return;
    connectTimeout_->stop();
    tcpState_ = TcpState::kConnected;
    btnSendData->setEnabled(true);
    SetStatus(tr(kConnected));
}

void Form1::sckTCPClose() {
    // kClosing stays until the operator presses the button, whose CloseTcp then resets the state.
    if (tcpState_ != TcpState::kConnected) return;
    tcpState_ = TcpState::kClosing;
    // With UDP chosen, the visible controls belong to UDP and are left as they are.
    if (!rbTCP->isChecked()) return;
    rbTCP->setEnabled(true);
    rbUDP->setEnabled(true);
    btnConnect->setText(tr(kConnectCaption));
    btnSendData->setEnabled(false);
    SetStatus(tr(kClosedByBoard));
}

void Form1::sckTCPError() {
    // The board's close arrives as its own notification.
    if (sckTCP->error() == QAbstractSocket::RemoteHostClosedError) return;
    // During an attempt an error ends it with a message; on a live link it is only recorded as
    // kError, and the button still offers disconnect.
    if (tcpState_ == TcpState::kConnecting)
        ConnectFailed(ConnectFailureText(sckTCP->error()));
    else if (tcpState_ == TcpState::kConnected)
        tcpState_ = TcpState::kError;
}

void Form1::sckTCPDataArrival() {
    // Bytes may arrive split or joined; the assembler returns the pieces it can complete and keeps
    // any rest for more bytes or for its expiry.
    const QByteArray bytes = sckTCP->readAll();
    ShowPieces(
        assembler_.Take(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                        streamClock_.elapsed()));
}

// Each piece is shown as its own reply, so with several the box ends on the last.
void Form1::ShowPieces(const std::vector<boardlink::StreamPiece>& pieces) {
    for (const boardlink::StreamPiece& piece : pieces)
        ShowReply(QByteArray::fromStdString(piece.bytes));
    // Re-arms the expiry for whatever the assembler still holds; a time already past gives 0 and
    // fires at once.
    if (const auto at = assembler_.NextExpiryMs())
        streamExpiry_.start(static_cast<int>(std::max<qint64>(*at - streamClock_.elapsed(), 0)));
    else
        streamExpiry_.stop();
}

// Shows the raw reply, then decodes a reading from the same bytes.
void Form1::ShowReply(const QByteArray& reply) {
    edtReceive->setText(ReceivedBytesToText(reply));
    QString reading;       // every channel, for the tooltips
    QString shortReading;  // runs shortened, so that all sixteen fit under the box ("1–16")
    // A reply that is no state report leaves both readings empty, which clears the label and both
    // tooltips.
    if (const auto on = ReportedOnChannels(std::string_view(reply.constData(), reply.size()))) {
        if (on->empty()) {
            reading = shortReading = tr("全部释放");
        } else {
            QStringList channels;
            for (const int channel : *on) channels << QString::number(channel);
            reading = tr("吸合: %1").arg(channels.join(QStringLiteral(", ")));
            shortReading = tr("吸合: %1").arg(QString::fromStdString(CompactChannelList(*on)));
        }
    }
    lblReading->setText(shortReading);
    lblReading->setToolTip(reading);
    edtReceive->setToolTip(reading);
}

bool Form1::ComposeCommand(bool validate) {
    const QByteArray delayBytes = edtDelay->text().toUtf8();
    // Trimmed, so blanks around the delay never reach the command.
    std::string delay(TrimDelayText(std::string_view(delayBytes.constData(), delayBytes.size())));
    if (validate) {
        const DelayCheck check = CheckDelayForSend(delay);
        if (!check.accepted) {
            ShowMessage(tr(kBadDelay));
            // A disabled delay box, with a suffix box ticked, cannot take the focus.
            if (edtDelay->isEnabled()) edtDelay->setFocus();
            return false;
        }
        // The checked value replaces the typed text, in the command and in the box: " 2.5 "
        // becomes "2", and empty becomes "0".
        delay = std::to_string(check.value);
        const QString normalised = QString::fromStdString(delay);
        // Writing the box fires textChanged, which recomposes from the new text without checking
        // it.
        if (edtDelay->text() != normalised) edtDelay->setText(normalised);
    }
    const CommandOptions options{Check1->isChecked(), Check2->isChecked(), delay};
    edtSendText->setText(
        QString::fromStdString(ComposeCommandText(cbOperation->currentIndex(), options)));
    return true;
}

void Form1::Check1Click() {
    SuffixBoxClicked(Check1, Check2);
}

void Form1::Check2Click() {
    SuffixBoxClicked(Check2, Check1);
}

void Form1::SuffixBoxClicked(QCheckBox* clicked, QCheckBox* other) {
    // At most one suffix box is ticked; while one is, the delay does not apply.
    if (clicked->isChecked()) other->setChecked(false);
    edtDelay->setEnabled(!clicked->isChecked());
    ComposeCommand(false);
}

void Form1::btnSendDataClick() {
    if (!ComposeCommand(true)) return;
    const QByteArray command = edtSendText->text().toLatin1();
    if (rbTCP->isChecked()) {
        // Both the window's state and the socket's must say connected, so a link the board closed
        // or that failed is refused here.
        if (tcpState_ != TcpState::kConnected ||
            sckTCP->state() != QAbstractSocket::ConnectedState) {
            ShowMessage(tr(kNotConnected));
        } else if (sckTCP->write(command) != command.size()) {
            ShowMessage(tr(kBadParameter));
        }
        return;
    }
    // A state query needs a reply, and in UDP mode none is shown.
    if (cbOperation->currentIndex() == kStateQueryOperation) {
        ShowMessage(tr(kUdpNoStateQuery));
        cbOperation->setFocus();
        return;
    }
    SendDatagram(command);
}

void Form1::SendDatagram(const QByteArray& bytes) {
    const QString host = edtServerAddr->text();
    QHostAddress address;
    // A literal address is sent at once; a name waits for udpLookup_.
    if (address.setAddress(host)) {
        if (!SendDatagramTo(address, bytes)) ShowMessage(tr(kBadParameter));
        return;
    }
    if (host.isEmpty()) {  // nothing to look up
        ShowMessage(tr(kBadParameter));
        return;
    }
    // A name server may take seconds to answer: the datagram waits, the window does not.
    udpLookup_->Start(
        host, [this, bytes, host](const QList<QHostAddress>& addresses, LookupFailure failure) {
            if (addresses.isEmpty())
                ShowMessage(LookupFailureText(failure).arg(host), QMessageBox::Warning);
            else if (!SendDatagramTo(addresses.constFirst(), bytes))
                ShowMessage(tr(kBadParameter));
        });
}

bool Form1::SendDatagramTo(const QHostAddress& address, const QByteArray& bytes) {
    const bool ipv6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    bool sent = false;
    // Binds a fresh ephemeral port in the target's address family for each datagram and closes it
    // after, so no socket stays open between sends.
    if (sckUDP->bind(ipv6 ? QHostAddress::AnyIPv6 : QHostAddress::AnyIPv4, 0))
        sent = sckUDP->writeDatagram(bytes, address, relay::kBoardUdpPort) == bytes.size();
    sckUDP->close();
    return sent;
}

// CloseTcp comes first, so the socket's last notifications find kClosed and change nothing.
void Form1::closeEvent(QCloseEvent* event) {
    CloseTcp();
    udpLookup_->CancelAll();  // a datagram still waiting for its address is dropped
    // A store that cannot be written loses the address; the window closes all the same.
    settings::UserStore::ProbeKey().WriteString(kRemoteAddressValue,
                                                edtServerAddr->text().toStdString());
    event->accept();
}

}  // namespace probe
