// TForm1's widgets, channel layout, channel commands, LAN link and test cycle.
#include "panel/form1.h"

#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <algorithm>
#include <vector>

#include "panel/caption_label.h"
#include "panel/core/channel_layout.h"
#include "panel/lamp_images.h"
#include "panel/message_box.h"
#include "settings/panel_config.h"

namespace panel {

namespace {

constexpr int kClientHeight = 283;
constexpr int kBorderWidth = 16;  // outer width minus client width with the single border
constexpr int kTimerMs = 1000;
constexpr int kButtonTop = 112;
constexpr int kCaptionTop = 88;
constexpr int kStatusLineHeight = 19;
constexpr int kAllLinksTop = 218;
// The board's reports are a few bytes; a flooding peer is read in bounded bites.
constexpr qint64 kReadBufferBytes = 64 * 1024;
// Lamp images: the released and the energised face.
constexpr int kLampOff = 0;
constexpr int kLampOn = 1;

}  // namespace

PanelEnvironment PanelEnvironment::Default() {
    return {settings::ResolveConfigPath(), settings::UserStore::PanelKey(), {}};
}

TForm1::TForm1(PanelEnvironment env, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      env_(std::move(env)) {
    healthClock_.start();
    CreateWidgets();
    ConnectHandlers();
    FormCreate();
}

TForm1::~TForm1() {
    WebController.reset();
}

void TForm1::CreateWidgets() {
    setWindowTitle(QStringLiteral("relaypanel - V2.0"));
    // The face colour of buttons as background. The background role itself stays Window:
    // children inherit it, and a Button role would paint every label in ButtonText.
    QPalette facePalette = palette();
    facePalette.setColor(QPalette::Window, facePalette.color(QPalette::Button));
    setPalette(facePalette);
    setAutoFillBackground(true);
    QFont face(QStringLiteral("MS Sans Serif"));
    face.setPixelSize(11);
    setFont(face);
    // The window sees every key its lamps and links leave (Ctrl+T among them). It holds the
    // focus itself from the start (see the tab order), so that no lamp shows a focus mark
    // until Tab moves there; it is no stop of Tab's round, and a mouse click leaves the
    // focus where it is.
    setFocusPolicy(Qt::NoFocus);

    for (int n = 1; n <= relay::kMaxChannels; ++n) {
        auto* button = new ChannelButton(n, this);
        button->setObjectName(QStringLiteral("sbCH%1").arg(n));
        button->setGeometry(BuiltInChannelLeft(n), kButtonTop, 50, 50);
        button->SetGlyph(LampImage(false));
        sbCH[n - 1] = button;
        auto* caption = new CaptionLabel(QStringLiteral("CH%1").arg(n), this);
        caption->setObjectName(QStringLiteral("Label%1").arg(n));
        caption->setGeometry(BuiltInChannelLeft(n), kCaptionTop, 49, 13);
        caption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        Label[n - 1] = caption;
    }

    const ChannelLayout& full = LayoutForCount(relay::kMaxChannels);
    lblTitle = new QLabel(tr("ZM-470 网络实时控制器"), this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblTitle->setGeometry(full.titleLeft, 16, 321, 25);
    lblTitle->setAlignment(Qt::AlignRight | Qt::AlignTop);
    QFont titleFont = face;
    titleFont.setPixelSize(19);
    titleFont.setBold(true);
    lblTitle->setFont(titleFont);

    lblConfig = new LinkLabel(tr("设置..."), this);
    lblConfig->setObjectName(QStringLiteral("lblConfig"));
    lblConfig->setGeometry(full.configLeft, 26, 49, 13);
    lblConfig->setAccessibleName(tr("设置"));
    lblAllOn = new LinkLabel(tr("全部吸合"), this);
    lblAllOn->setObjectName(QStringLiteral("lblAllOn"));
    lblAllOn->resize(65, 13);
    lblAllOn->setAccessibleName(lblAllOn->text());
    lblAllOff = new LinkLabel(tr("全部释放"), this);
    lblAllOff->setObjectName(QStringLiteral("lblAllOff"));
    lblAllOff->resize(65, 13);
    lblAllOff->setAccessibleName(lblAllOff->text());

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::Panel);
    Bevel1->setFrameShadow(QFrame::Sunken);
    linkStatus_ = tr("未连接");
    lblState = new QLabel(linkStatus_, this);
    lblState->setObjectName(QStringLiteral("lblState"));
    lblState->setGeometry(4, 267, 427, 13);
    lblState->raise();
    SetTitleColor(false);

    tcpClient = new QTcpSocket(this);
    tcpClient->setObjectName(QStringLiteral("tcpClient"));
    tcpClient->setReadBufferSize(kReadBufferBytes);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kTimerMs);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(kTimerMs);
    connectDeadline_ = new QTimer(this);
    connectDeadline_->setSingleShot(true);
    connectDeadline_->setTimerType(Qt::PreciseTimer);  // a coarse timer may end it 5 % early
    connectDeadline_->setInterval(kConnectTimeoutMs);

    SetOuterWidth(full.outerWidth);
    // Tab goes through the lamps in channel order, then the three links; hidden ones are
    // passed over.
    std::vector<QWidget*> tabOrder(sbCH.begin(), sbCH.end());
    tabOrder.insert(tabOrder.end(), {lblConfig, lblAllOn, lblAllOff});
    for (std::size_t i = 1; i < tabOrder.size(); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);
    setFocus();
}

void TForm1::ConnectHandlers() {
    for (ChannelButton* button : sbCH) {
        connect(button, &QAbstractButton::clicked, this, [this, button] { sbCH1Click(button); });
        connect(button, &ChannelButton::heldDown, this, &TForm1::sbCH1MouseDown);
        connect(button, &ChannelButton::letGo, this, &TForm1::sbCH1MouseUp);
    }
    connect(lblConfig, &LinkLabel::clicked, this, &TForm1::lblConfigClick);
    connect(lblAllOn, &LinkLabel::clicked, this, &TForm1::lblAllOnClick);
    connect(lblAllOff, &LinkLabel::clicked, this, &TForm1::lblAllOffClick);
    connect(tcpClient, &QTcpSocket::connected, this, &TForm1::tcpClientConnect);
    connect(tcpClient, &QTcpSocket::readyRead, this, &TForm1::tcpClientRead);
    connect(tcpClient, &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError error) {
                // The board closing the connection is a disconnect, not an error: the
                // display stays and the next tick reconnects.
                if (error == QAbstractSocket::RemoteHostClosedError) {
                    link_.AttemptEnded();
                    DropConnection();
                    ShowLinkHealth();
                    return;
                }
                tcpClientError();
            });
    // An attempt that neither connects nor fails in time ends as a failed one.
    connect(connectDeadline_, &QTimer::timeout, this, [this] {
        if (!link_.Connecting()) return;
        tcpClient->abort();
        tcpClientError();
    });
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    connect(Timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);
}

// --- window ---------------------------------------------------------------------------

void TForm1::SetOuterWidth(int outerWidth) {
    setFixedSize(outerWidth - kBorderWidth, kClientHeight);
    PlaceRightAnchoredWidgets();
}

void TForm1::PlaceRightAnchoredWidgets() {
    const int clientWidth = width();
    lblAllOn->move(clientWidth - 96 - lblAllOn->width(), kAllLinksTop);
    lblAllOff->move(clientWidth - 24 - lblAllOff->width(), kAllLinksTop);
    Bevel1->setGeometry(0, kClientHeight - kStatusLineHeight, clientWidth, kStatusLineHeight);
}

void TForm1::LayoutChannels() {
    const ChannelLayout& layout = LayoutForCount(ChannelCount);
    SetOuterWidth(layout.outerWidth);
    lblTitle->move(layout.titleLeft, lblTitle->y());
    lblConfig->move(layout.configLeft, lblConfig->y());
    for (int n = 1; n <= relay::kMaxChannels; ++n) {
        const bool shown = n <= layout.shownChannels;
        if (shown && n <= static_cast<int>(layout.firstFourLefts.size())) {
            const int left = layout.firstFourLefts[static_cast<std::size_t>(n - 1)];
            sbCH[n - 1]->move(left, kButtonTop);
            Label[n - 1]->move(left, kCaptionTop);
        }
        sbCH[n - 1]->setVisible(shown);
        Label[n - 1]->setVisible(shown);
    }
    const bool batch = BatchOperation && ChannelCount > 1;
    lblAllOn->setVisible(batch);
    lblAllOff->setVisible(batch);
}

void TForm1::SetTitleColor(bool linked) {
    // clWindowText while linked, clGrayText (the disabled text colour) otherwise.
    titleLinked_ = linked;
    const QPalette system = QApplication::palette();
    const QColor color = linked ? system.color(QPalette::Active, QPalette::WindowText)
                                : system.color(QPalette::Disabled, QPalette::WindowText);
    QPalette titlePalette = lblTitle->palette();
    titlePalette.setColor(QPalette::WindowText, color);
    lblTitle->setPalette(titlePalette);
}

void TForm1::ShowLinkState(const QString& status, bool linked) {
    SetTitleColor(linked);
    linkStatus_ = status;
    ShowStatusLine();
    ShowLinkHealth();
}

void TForm1::ShowStatusLine() {
    // While the cycle runs the lamps keep their last picture and ignore clicks: say so.
    lblState->setText(TestCycleRuns()
                          ? tr("继电器测试中，指示灯不刷新（Ctrl+T 停止） · %1").arg(linkStatus_)
                          : linkStatus_);
}

namespace {

// "12.3 s" for an age in milliseconds, a dash when there is none yet.
QString Seconds(std::optional<std::int64_t> ms) {
    if (!ms) return QStringLiteral("—");
    return QString::number(static_cast<double>(*ms) / 1000.0, 'f', 1) + QStringLiteral(" s");
}

}  // namespace

void TForm1::ShowLinkHealth() {
    const QString text = ClientMode == LinkMode::kCloud ? CloudHealthText() : LanHealthText();
    // A polled board leaves the text as it was most of the time: it is not set again then.
    if (text != lblState->toolTip()) lblState->setToolTip(text);
    healthShownSinceTick_ = true;
}

QString TForm1::LanHealthText() const {
    const std::int64_t now = healthClock_.elapsed();
    const auto roundTrip = health_.RoundTripMs();
    return tr("板卡地址: %1").arg(QString::fromStdString(link_.Host())) + QLatin1Char('\n') +
           tr("连接时间: %1").arg(health_.IsConnected() ? connectedSince_ : QStringLiteral("—")) +
           QLatin1Char('\n') + tr("最后状态: %1 前").arg(Seconds(health_.ReportAgeMs(now))) +
           QLatin1Char('\n') +
           tr("往返时间: %1")
               .arg(roundTrip ? QString::number(*roundTrip) + QStringLiteral(" ms")
                              : QStringLiteral("—")) +
           QLatin1Char('\n') + tr("重连次数: %1").arg(health_.Reconnects());
}

QString TForm1::CloudHealthText() const {
    const auto state = health_.LastCloudState();
    QString text = tr("云服务器: %1").arg(QString::fromStdString(CloudServer)) + QLatin1Char('\n') +
                   tr("最后同步: %1 前").arg(Seconds(health_.ReportAgeMs(healthClock_.elapsed()))) +
                   QLatin1Char('\n') +
                   tr("最后结果: %1").arg(state ? StateResultText(*state) : QStringLiteral("—"));
    if (const auto code = health_.LastCommandCode()) {
        const QString outcome =
            *code == cloud::kCommandAccepted ? tr("成功") : CommandFailureText(*code);
        text += QLatin1Char('\n') + tr("最后指令: %1").arg(outcome);
    }
    return text;
}

void TForm1::SetButtonsEnabled(bool enabled) {
    for (ChannelButton* button : sbCH) button->setEnabled(enabled);
}

void TForm1::keyPressEvent(QKeyEvent* event) {
    FormKeyDown(event->key(), event->modifiers());
    QWidget::keyPressEvent(event);
}

void TForm1::changeEvent(QEvent* event) {
    // The window's own palette is set while its widgets are made, before the title exists.
    const bool systemColours =
        event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange;
    if (systemColours && lblTitle != nullptr) SetTitleColor(titleLinked_);
    QWidget::changeEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event) {
    FormClose();
    QWidget::closeEvent(event);
}

// --- relay state and channel commands -------------------------------------------------

void TForm1::ProcessStateReply(std::string_view text) {
    const std::string state = relay::DecodeStateReply(text);
    for (int k = 1; k <= relay::kMaxChannels; ++k) UpdateChannelButton(state, k);
}

void TForm1::UpdateChannelButton(const std::string& state, int k) {
    if (static_cast<std::size_t>(k) > state.size()) return;
    const bool on = state[static_cast<std::size_t>(k - 1)] == '1';
    if (on == ChannelState[k - 1]) return;
    ChannelState[k - 1] = on;
    ShowChannelState(k);
}

void TForm1::ShowChannelState(int k) {
    const bool on = ChannelState[k - 1];
    const bool lit = on != UseNC[k - 1];
    ChannelButton* button = sbCH[k - 1];
    button->SetGlyph(LampImage(lit));
    button->SetEnergised(on);
    // The state in words too, for screen readers and for anyone who cannot tell the lamps
    // apart; a normally-closed channel's lamp shows the opposite of its relay.
    QString state = on ? tr("吸合") : tr("释放");
    if (UseNC[k - 1]) state += lit ? tr("（常闭通道，灯亮）") : tr("（常闭通道，灯灭）");
    const QString caption = Label[k - 1]->text();
    button->setAccessibleName(caption);
    button->setAccessibleDescription(state);
    button->setToolTip(caption + QStringLiteral(": ") + state);
}

const QPixmap& TForm1::LampImage(bool lit) {
    QPixmap& image = ilBtnState[lit ? kLampOn : kLampOff];
    if (image.isNull()) image = MakeLampImage(lit);
    return image;
}

bool TForm1::TestCycleRuns() const {
    return Timer2->isActive();
}

ChannelSuffixes TForm1::Suffixes(int k) const {
    return {TurnOnParam[k - 1], TurnOffParam[k - 1]};
}

void TForm1::SendToSocket(std::string_view command) {
    if (tcpClient->state() != QAbstractSocket::ConnectedState) return;
    tcpClient->write(command.data(), static_cast<qint64>(command.size()));
}

bool TForm1::DispatchCommand(const std::string& command) {
    if (ClientMode == LinkMode::kCloud)
        return CloudOnline && WebController && WebController->SendCommand(command);
    SendToSocket(command);
    return false;
}

void TForm1::sbCH1Click(ChannelButton* button) {
    const int k = button->Tag();
    if (TestCycleRuns() || k < 1 || k > relay::kMaxChannels) return;
    const auto command = ClickCommand(KeyType, k, ChannelState[k - 1], Suffixes(k));
    if (command && DispatchCommand(*command)) button->setEnabled(false);
}

void TForm1::sbCH1MouseDown(ChannelButton* button) {
    FollowMouseButton(button->Tag(), true);
}

void TForm1::sbCH1MouseUp(ChannelButton* button) {
    FollowMouseButton(button->Tag(), false);
}

void TForm1::FollowMouseButton(int k, bool pressed) {
    if (TestCycleRuns() || k < 1 || k > relay::kMaxChannels) return;
    // The cloud's answer is not awaited, so no button is disabled.
    if (const auto command =
            MouseButtonCommand(KeyType, k, pressed, ChannelState[k - 1], Suffixes(k)))
        DispatchCommand(*command);
}

void TForm1::lblAllOnClick() {
    ConfirmAndSendAll(true, tr("全部吸合"), tr("此操作将把所有通道设置成吸合状态，确认要继续吗?"));
}

void TForm1::lblAllOffClick() {
    ConfirmAndSendAll(false, tr("全部释放"), tr("此操作将把所有通道设置成释放状态，确认要继续吗?"));
}

void TForm1::ConfirmAndSendAll(bool on, const QString& caption, const QString& question) {
    // Only when a channel in use is not yet in the wanted state.
    const auto inUse = ChannelState.begin() + std::clamp(ChannelCount, 0, relay::kMaxChannels);
    if (std::all_of(ChannelState.begin(), inUse, [on](bool energised) { return energised == on; }))
        return;
    const auto answer =
        ShowMessageBox(this, QMessageBox::Question, question,
                       QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, caption);
    if (answer == QMessageBox::Yes) SendAllCommand(on);
}

void TForm1::SendAllCommand(bool on) {
    if (TestCycleRuns()) return;
    if (DispatchCommand(AllChannelsCommand(KeyType, on))) SetButtonsEnabled(false);
}

// --- LAN link -------------------------------------------------------------------------

SocketState TForm1::LinkSocketState() const {
    switch (tcpClient->state()) {
        case QAbstractSocket::UnconnectedState:
            return SocketState::kUnconnected;
        case QAbstractSocket::ConnectedState:
            return SocketState::kConnected;
        default:
            return SocketState::kBusy;
    }
}

void TForm1::Timer1Timer() {
    // The ages in the status line's tooltip move on with every tick, unless something (as a
    // polled board's report) has shown them since the last one.
    if (!healthShownSinceTick_) ShowLinkHealth();
    healthShownSinceTick_ = false;
    if (ClientMode == LinkMode::kCloud) {
        if (WebController) WebController->RequestState();
        return;
    }
    switch (link_.Tick(LinkSocketState(), TestCycleRuns())) {
        case TickAction::kNothing:
            return;
        case TickAction::kSendQuery:
            SendQuery();
            return;
        case TickAction::kCannotStart:
            // No address: the attempt cannot even start. The next tick tries again.
            ShowLinkState(tr("连接不正确,请重新设定"), false);
            return;
        case TickAction::kConnect:
            StartConnect();
            return;
    }
}

void TForm1::StartConnect() {
    connectDeadline_->start();
    tcpClient->connectToHost(QString::fromStdString(link_.Host()),
                             static_cast<quint16>(relay::kBoardTcpPort));
    // An error the socket reports within the call (a network that cannot be reached fails
    // at once) has ended the attempt already and shown "未连接" as any error does.
    if (link_.Connecting() && tcpClient->state() == QAbstractSocket::UnconnectedState) {
        // Neither started nor reported as failed: the attempt could not start.
        link_.AttemptNotStarted();
        connectDeadline_->stop();
        ShowLinkState(tr("连接不正确,请重新设定"), false);
    }
}

void TForm1::DropConnection() {
    connectDeadline_->stop();
    tcpClient->abort();
    health_.Disconnected();
}

void TForm1::SendQuery() {
    if (tcpClient->state() != QAbstractSocket::ConnectedState) return;
    health_.QuerySent(healthClock_.elapsed());
    SendToSocket(relay::kStateQuery);
}

void TForm1::tcpClientConnect() {
    link_.AttemptEnded();
    connectDeadline_->stop();
    if (ClientMode == LinkMode::kCloud) {
        tcpClient->abort();
        return;
    }
    health_.Connected();
    connectedSince_ = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    ShowLinkState(tr("已连接到 %1").arg(QString::fromStdString(link_.Host())), true);
    SendQuery();
}

void TForm1::tcpClientRead() {
    // Everything waiting is taken, also in cloud mode, so nothing piles up in the socket.
    const QByteArray report = tcpClient->readAll();
    if (ClientMode == LinkMode::kCloud) return;
    health_.ReportReceived(healthClock_.elapsed());
    ProcessStateReply(
        std::string_view(report.constData(), static_cast<std::size_t>(report.size())));
    ShowLinkHealth();
}

void TForm1::tcpClientError() {
    link_.AttemptEnded();
    if (ClientMode == LinkMode::kCloud) {
        connectDeadline_->stop();
        return;
    }
    DropConnection();
    ShowLinkState(tr("未连接"), false);
}

void TForm1::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    if (key != Qt::Key_T || !(modifiers & Qt::ControlModifier) || ClientMode == LinkMode::kCloud)
        return;
    if (TestCycleRuns()) {
        StopTestCycle();
    } else if (EnableTest) {
        testCycle_.Restart();
        Timer2->start();
        ShowStatusLine();
    }
}

void TForm1::StopTestCycle() {
    Timer2->stop();
    lblTitle->setVisible(true);
    ShowStatusLine();
}

void TForm1::Timer2Timer() {
    lblTitle->setVisible(lblTitle->isHidden());
    if (tcpClient->state() != QAbstractSocket::ConnectedState) return;
    SendToSocket(testCycle_.NextCommand(ChannelCount));
}

}  // namespace panel
