// TForm1's widgets, channel layout, channel commands, LAN link and test cycle.
#include "panel/form1.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <algorithm>

#include "panel/lamp_images.h"
#include "protocol/relay_protocol.h"
#include "settings/panel_config.h"

namespace {

constexpr int kClientHeight = 283;
constexpr int kBorderWidth = 16;  // outer width minus client width with the single border
constexpr int kBuiltInOuterWidth = 1081;
constexpr int kTimerMs = 1000;
constexpr int kButtonTop = 112;
constexpr int kCaptionTop = 88;
// The board's reports are a few bytes; a flooding peer is read in bounded bites.
constexpr qint64 kReadBufferBytes = 64 * 1024;

int BuiltInLeft(int channel) {
    return 32 + 64 * (channel - 1);
}

}  // namespace

PanelEnvironment PanelEnvironment::FromExecutable() {
    return {settings::DefaultConfigPath(), settings::UserStore::PanelKey(), {}};
}

TForm1::TForm1(PanelEnvironment env, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      env_(std::move(env)) {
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
    // The window itself takes every key (no child takes the focus).
    setFocusPolicy(Qt::StrongFocus);
    ilBtnState = MakeLampImages();

    for (int n = 1; n <= 16; ++n) {
        auto* button = new TChannelButton(n, this);
        button->setGeometry(BuiltInLeft(n), kButtonTop, 50, 50);
        button->SetGlyph(ilBtnState[0]);
        sbCH[n - 1] = button;
        auto* caption = new QLabel(QStringLiteral("CH%1").arg(n), this);
        caption->setGeometry(BuiltInLeft(n), kCaptionTop, 49, 13);
        caption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        Label[n - 1] = caption;
    }

    lblTitle = new QLabel(QStringLiteral("ZM-470 网络实时控制器"), this);
    lblTitle->setGeometry(328, 16, 321, 25);
    lblTitle->setAlignment(Qt::AlignRight | Qt::AlignTop);
    QFont titleFont = face;
    titleFont.setPixelSize(19);
    titleFont.setBold(true);
    lblTitle->setFont(titleFont);

    lblConfig = new TLinkLabel(QStringLiteral("设置..."), this);
    lblConfig->setGeometry(664, 26, 49, 13);
    lblAllOn = new TLinkLabel(QStringLiteral("全部吸合"), this);
    lblAllOn->resize(65, 13);
    lblAllOff = new TLinkLabel(QStringLiteral("全部释放"), this);
    lblAllOff->resize(65, 13);

    Bevel1 = new QFrame(this);
    Bevel1->setFrameShape(QFrame::Panel);
    Bevel1->setFrameShadow(QFrame::Sunken);
    lblState = new QLabel(QStringLiteral("未连接"), this);
    lblState->setGeometry(4, 267, 427, 13);
    lblState->raise();
    SetTitleColor(false);

    tcpClient = new QTcpSocket(this);
    tcpClient->setReadBufferSize(kReadBufferBytes);
    tcpClientHost = QString::fromLatin1(relay::kDefaultBoardAddress);
    Timer1 = new QTimer(this);
    Timer1->setInterval(kTimerMs);
    Timer2 = new QTimer(this);
    Timer2->setInterval(kTimerMs);

    SetOuterWidth(kBuiltInOuterWidth);
}

void TForm1::ConnectHandlers() {
    for (TChannelButton* button : sbCH) {
        connect(button, &QAbstractButton::clicked, this, [this, button] { sbCH1Click(button); });
        connect(button, &TChannelButton::mouseDown, this, &TForm1::sbCH1MouseDown);
        connect(button, &TChannelButton::mouseUp, this, &TForm1::sbCH1MouseUp);
    }
    connect(lblConfig, &TLinkLabel::clicked, this, &TForm1::lblConfigClick);
    connect(lblAllOn, &TLinkLabel::clicked, this, &TForm1::lblAllOnClick);
    connect(lblAllOff, &TLinkLabel::clicked, this, &TForm1::lblAllOffClick);
    connect(tcpClient, &QTcpSocket::connected, this, &TForm1::tcpClientConnect);
    connect(tcpClient, &QTcpSocket::readyRead, this, &TForm1::tcpClientRead);
    connect(tcpClient, &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError error) {
                // The board closing the connection is a disconnect, not an error: the
                // display stays and the next tick reconnects.
                if (error == QAbstractSocket::RemoteHostClosedError) {
                    Connecting = false;
                    tcpClient->abort();
                    return;
                }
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
    lblAllOn->move(clientWidth - 96 - lblAllOn->width(), 218);
    lblAllOff->move(clientWidth - 24 - lblAllOff->width(), 218);
    Bevel1->setGeometry(0, kClientHeight - 19, clientWidth, 19);
}

void TForm1::LayoutChannels() {
    auto place = [this](int channel, int left) {
        sbCH[channel - 1]->move(left, kButtonTop);
        Label[channel - 1]->move(left, kCaptionTop);
    };
    auto showChannels = [this](int first, int last, bool visible) {
        for (int n = first; n <= last; ++n) {
            sbCH[n - 1]->setVisible(visible);
            Label[n - 1]->setVisible(visible);
        }
    };
    auto placeFirstFour = [&place](std::array<int, 4> lefts) {
        for (int n = 1; n <= 4; ++n) place(n, lefts[n - 1]);
    };

    if (ChannelCount == 16) {
        SetOuterWidth(1081);
        lblTitle->move(328, lblTitle->y());
        lblConfig->move(664, lblConfig->y());
        placeFirstFour({32, 96, 160, 224});
        showChannels(2, 16, true);
    } else {
        showChannels(9, 16, false);
        if (ChannelCount == 8) {
            SetOuterWidth(570);
            lblTitle->move(80, lblTitle->y());
            lblConfig->move(416, lblConfig->y());
            placeFirstFour({32, 96, 160, 224});
            showChannels(2, 8, true);
        } else {
            SetOuterWidth(447);
            lblTitle->move(8, lblTitle->y());
            lblConfig->move(344, lblConfig->y());
            if (ChannelCount == 2) {
                place(1, 96);
                place(2, 288);
                showChannels(2, 2, true);
                showChannels(3, 4, false);
            } else if (ChannelCount == 4) {
                placeFirstFour({50, 146, 242, 338});
                showChannels(2, 4, true);
            } else {
                place(1, 192);
                showChannels(2, 4, false);
            }
            showChannels(5, 8, false);
        }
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
    lblState->setText(status);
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
    for (int k = 1; k <= 16; ++k) UpdateChannelButton(state, k, sbCH[k - 1]);
}

void TForm1::UpdateChannelButton(const std::string& state, int k, TChannelButton* button) {
    if (k < 1 || k > 16 || static_cast<std::size_t>(k) > state.size()) return;
    const bool on = state[k - 1] == '1';
    if (on == (ChannelState[k - 1] == 1)) return;
    button->SetGlyph(ilBtnState[on != UseNC[k - 1] ? 1 : 0]);
    ChannelState[k - 1] = on ? 1 : 0;
}

bool TForm1::TestCycleRuns() const {
    return Timer2->isActive();
}

void TForm1::SendToSocket(const std::string& command) {
    if (tcpClient->state() != QAbstractSocket::ConnectedState) return;
    tcpClient->write(command.data(), static_cast<qint64>(command.size()));
}

bool TForm1::DispatchCommand(const std::string& command) {
    if (ClientMode == 2) return CloudOnline && WebController && WebController->SendCommand(command);
    SendToSocket(command);
    return false;
}

void TForm1::sbCH1Click(TChannelButton* button) {
    if (KeyType == 2) return;
    SendChannelCommand(button->Tag(), button);
}

void TForm1::SendChannelCommand(int k, TChannelButton* button) {
    if (TestCycleRuns() || k < 1 || k > 16) return;
    std::string command;
    if (ChannelState[k - 1] == 0) {
        command = relay::BuildChannelCommand(k, true, TurnOnParam[k - 1]);
        if (command.size() == 2 && KeyType == 1) command += '*';
    } else {
        command = relay::BuildChannelCommand(k, false, TurnOffParam[k - 1]);
    }
    if (DispatchCommand(command)) button->setEnabled(false);
}

void TForm1::sbCH1MouseDown(TChannelButton* button) {
    FollowMouseButton(button->Tag(), true);
}

void TForm1::sbCH1MouseUp(TChannelButton* button) {
    FollowMouseButton(button->Tag(), false);
}

void TForm1::FollowMouseButton(int k, bool pressed) {
    if (KeyType != 2 || TestCycleRuns()) return;
    // Channels with a configured parameter cannot be held in push-button mode.
    if (!TurnOnParam[k - 1].empty() || !TurnOffParam[k - 1].empty()) return;
    // A press switches a released channel on, a release an energised one off; the cloud's
    // answer is not awaited, so no button is disabled.
    if (ChannelState[k - 1] == (pressed ? 0 : 1))
        DispatchCommand(relay::BuildChannelCommand(k, pressed, {}));
}

namespace {

// Asks before an all-channel command; only Yes proceeds.
bool ConfirmAll(QWidget* owner, const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Question, caption, text,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, owner);
    return box.exec() == QMessageBox::Yes;
}

}  // namespace

void TForm1::lblAllOnClick() {
    ConfirmAndSendAll(true, QStringLiteral("全部吸合"),
                      QStringLiteral("此操作将把所有通道设置成吸合状态，确认要继续吗?"));
}

void TForm1::lblAllOffClick() {
    ConfirmAndSendAll(false, QStringLiteral("全部释放"),
                      QStringLiteral("此操作将把所有通道设置成释放状态，确认要继续吗?"));
}

void TForm1::ConfirmAndSendAll(bool on, const QString& caption, const QString& question) {
    // Only when a channel in use is not yet in the wanted state.
    const int last = std::min(ChannelCount, 16);
    for (int k = 1; k <= last; ++k) {
        if (ChannelState[k - 1] == (on ? 1 : 0)) continue;
        if (ConfirmAll(this, caption, question)) SendAllCommand(on);
        return;
    }
}

void TForm1::SendAllCommand(bool on) {
    if (TestCycleRuns()) return;
    const std::string command = relay::BuildAllCommand(on, on && KeyType == 1 ? "*" : "");
    if (DispatchCommand(command)) {
        for (TChannelButton* button : sbCH) button->setEnabled(false);
    }
}

// --- LAN link -------------------------------------------------------------------------

void TForm1::Timer1Timer() {
    if (ClientMode == 2) {
        if (WebController) WebController->RequestState();
        return;
    }
    if (tcpClient->state() == QAbstractSocket::ConnectedState) {
        if (!TestCycleRuns()) SendToSocket(std::string(relay::kStateQuery));
        return;
    }
    if (tcpClient->state() != QAbstractSocket::UnconnectedState || Connecting) return;
    if (HostChanged) tcpClientHost = PendingHost;
    const QString notStarted = QStringLiteral("连接不正确,请重新设定");
    if (tcpClientHost.trimmed().isEmpty()) {
        // No address: the attempt cannot even start. The next tick tries again.
        ShowLinkState(notStarted, false);
        return;
    }
    // Set before connecting: an error the socket reports during the call (a network that
    // cannot be reached fails at once) clears it again and shows "未连接" as any error does.
    Connecting = true;
    tcpClient->connectToHost(tcpClientHost, static_cast<quint16>(relay::kBoardTcpPort));
    if (Connecting && tcpClient->state() == QAbstractSocket::UnconnectedState) {
        // Neither started nor reported as failed: the attempt could not start.
        Connecting = false;
        ShowLinkState(notStarted, false);
    }
}

void TForm1::tcpClientConnect() {
    Connecting = false;
    if (ClientMode == 2) {
        tcpClient->abort();
        return;
    }
    ShowLinkState(QStringLiteral("已连接到 ") + tcpClientHost, true);
    SendToSocket(std::string(relay::kStateQuery));
}

void TForm1::tcpClientRead() {
    // Everything waiting is taken, also in cloud mode, so nothing piles up in the socket.
    const QByteArray report = tcpClient->readAll();
    if (ClientMode == 2) return;
    ProcessStateReply(
        std::string_view(report.constData(), static_cast<std::size_t>(report.size())));
}

void TForm1::tcpClientError() {
    Connecting = false;
    if (ClientMode == 2) return;
    tcpClient->abort();
    ShowLinkState(QStringLiteral("未连接"), false);
}

void TForm1::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    if (key != Qt::Key_T || !(modifiers & Qt::ControlModifier) || ClientMode == 2) return;
    if (TestCycleRuns()) {
        Timer2->stop();
        lblTitle->setVisible(true);
    } else if (EnableTest) {
        TestIndex = 0;
        Timer2->start();
    }
}

void TForm1::Timer2Timer() {
    lblTitle->setVisible(lblTitle->isHidden());
    if (tcpClient->state() != QAbstractSocket::ConnectedState) return;
    const auto& sequence = relay::TestSequence();
    if (TestIndex < 0 || TestIndex >= static_cast<int>(sequence.size())) TestIndex = 0;
    SendToSocket(sequence[static_cast<std::size_t>(TestIndex)]);
    ++TestIndex;
    if (TestIndex >= 2 * std::min(ChannelCount, 16)) TestIndex = 0;
}
