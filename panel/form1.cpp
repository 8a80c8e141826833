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
#include "panel/web_client_module.h"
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

}  // namespace

PanelEnvironment PanelEnvironment::Default() {
    return {settings::ResolveConfigPath(), settings::UserStore::PanelKey(), {}};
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

TForm1::~TForm1() = default;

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
        button->SetGlyph(LampImage(LampLook::kUnknown));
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

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kTimerMs);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(kTimerMs);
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
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    connect(Timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);
}

void TForm1::MakeLanLink(const std::string& host) {
    // The window's Timer1 drives the link's poll steps, so that they and the status line's
    // tooltip keep one pace.
    lanLink_ = new boardlink::TcpBoardLink(host, ChannelCount, kTimerMs, this);
    connect(lanLink_, &boardlink::BoardLink::linkChanged, this, [this](boardlink::LinkState state) {
        if (InUse(lanLink_)) LinkChanged(state);
    });
    connect(lanLink_, &boardlink::BoardLink::statesChanged, this,
            [this](const boardlink::ChannelStates& states) {
                if (!InUse(lanLink_)) return;
                ProcessStateReply(states);
                ShowLinkHealth();  // a dropped connection shows in the tooltip at once
            });
    connect(lanLink_, &boardlink::BoardLink::reportReceived, this, [this] {
        if (InUse(lanLink_)) ShowLinkHealth();
    });
}

void TForm1::UseCloudLink() {
    if (cloudLink_ == nullptr) {
        // The client, its two workers and libcurl cost start-up time and memory that a LAN
        // link never needs: they come from a module opened now.
        cloudLink_ = new boardlink::CloudBoardLink(
            [module = env_.cloudModule, timing = env_.webTiming](cloud::ResultPoster poster,
                                                                 std::string* error) {
                return LoadWebClient(module, std::move(poster), timing, error);
            },
            ChannelCount, kTimerMs, this);
        connect(cloudLink_, &boardlink::BoardLink::linkChanged, this,
                [this](boardlink::LinkState state) {
                    if (InUse(cloudLink_)) LinkChanged(state);
                });
        connect(cloudLink_, &boardlink::BoardLink::statesChanged, this,
                [this](const boardlink::ChannelStates& states) {
                    if (InUse(cloudLink_)) ProcessStateReply(states);
                });
        connect(cloudLink_, &boardlink::BoardLink::reportReceived, this, [this] {
            if (InUse(cloudLink_)) ShowLinkHealth();
        });
        connect(cloudLink_, &boardlink::BoardLink::commandFinished, this,
                &TForm1::OnWebCmdResponse);
    }
    ChooseLink(cloudLink_);
    cloudLink_->setCredentials(CloudServer, DeviceId, DevicePassword);
}

void TForm1::ChooseLink(boardlink::BoardLink* link) {
    if (link_ == link) return;
    if (link_ != nullptr) link_->stop();
    link_ = link;
    ProcessStateReply(link_->states());
}

bool TForm1::cloudOnline() const {
    return cloudLink_ != nullptr && InUse(cloudLink_) &&
           cloudLink_->state() == boardlink::LinkState::kOnline;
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
    const QString text =
        link_->transport() == boardlink::Transport::kCloud ? CloudHealthText() : LanHealthText();
    // A polled board leaves the text as it was most of the time: it is not set again then.
    if (text != lblState->toolTip()) lblState->setToolTip(text);
    healthShownSinceTick_ = true;
}

QString TForm1::LanHealthText() const {
    const boardlink::LinkHealth& health = lanLink_->health();
    const std::int64_t now = lanLink_->nowMs();
    const auto roundTrip = health.RoundTripMs();
    return tr("板卡地址: %1").arg(QString::fromStdString(link().Host())) + QLatin1Char('\n') +
           tr("连接时间: %1").arg(health.IsConnected() ? connectedSince_ : QStringLiteral("—")) +
           QLatin1Char('\n') + tr("最后状态: %1 前").arg(Seconds(health.ReportAgeMs(now))) +
           QLatin1Char('\n') +
           tr("往返时间: %1")
               .arg(roundTrip ? QString::number(*roundTrip) + QStringLiteral(" ms")
                              : QStringLiteral("—")) +
           QLatin1Char('\n') + tr("重连次数: %1").arg(health.Reconnects());
}

QString TForm1::CloudHealthText() const {
    const QString server = tr("云服务器: %1").arg(QString::fromStdString(CloudServer));
    if (!cloudLink_->clientProblem().empty()) {
        // Why cloud mode cannot work, where the operator looks.
        return server + QLatin1Char('\n') +
               tr("云遥控模块 %1 无法打开: %2")
                   .arg(QString::fromStdString(env_.cloudModule),
                        QString::fromStdString(cloudLink_->clientProblem()));
    }
    const boardlink::LinkHealth& health = cloudLink_->health();
    const auto state = health.LastCloudState();
    QString text = server + QLatin1Char('\n') +
                   tr("最后同步: %1 前").arg(Seconds(health.ReportAgeMs(cloudLink_->nowMs()))) +
                   QLatin1Char('\n') +
                   tr("最后结果: %1").arg(state ? StateResultText(*state) : QStringLiteral("—"));
    if (const auto code = health.LastCommandCode()) {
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

void TForm1::ProcessStateReply(const boardlink::ChannelStates& states) {
    for (int k = 1; k <= relay::kMaxChannels; ++k) {
        const auto n = static_cast<std::size_t>(k - 1);
        if (states[n] == ChannelState[n]) continue;
        ChannelState[n] = states[n];
        ShowChannelState(k);
    }
}

void TForm1::ShowChannelState(int k) {
    const boardlink::RelayState state = ChannelState[k - 1];
    ChannelButton* button = sbCH[k - 1];
    button->SetRelayState(state);
    // The state in words too, for screen readers and for anyone who cannot tell the lamps
    // apart; a normally-closed channel's lamp shows the opposite of its relay.
    QString words;
    LampLook look = LampLook::kUnknown;
    if (state == boardlink::RelayState::kUnknown) {
        words = tr("状态未知");
    } else {
        const bool on = state == boardlink::RelayState::kEnergised;
        const bool lit = on != UseNC[k - 1];
        look = lit ? LampLook::kLit : LampLook::kDark;
        words = on ? tr("吸合") : tr("释放");
        if (UseNC[k - 1]) words += lit ? tr("（常闭通道，灯亮）") : tr("（常闭通道，灯灭）");
    }
    button->SetGlyph(LampImage(look));
    const QString caption = Label[k - 1]->text();
    button->setAccessibleName(caption);
    button->setAccessibleDescription(words);
    button->setToolTip(caption + QStringLiteral(": ") + words);
}

const QPixmap& TForm1::LampImage(LampLook look) {
    QPixmap& image = ilBtnState[static_cast<std::size_t>(look)];
    if (image.isNull()) image = MakeLampImage(look);
    return image;
}

bool TForm1::TestCycleRuns() const {
    return Timer2->isActive();
}

ChannelSuffixes TForm1::Suffixes(int k) const {
    return {TurnOnParam[k - 1], TurnOffParam[k - 1]};
}

bool TForm1::DispatchCommand(const std::string& command) {
    return link_->send(command) == boardlink::SendResult::kAwaitingResult;
}

void TForm1::sbCH1Click(ChannelButton* button) {
    const int k = button->Channel();
    if (TestCycleRuns() || k < 1 || k > relay::kMaxChannels) return;
    // A click toggles: what it sends depends on the state, so nothing while that is unknown.
    if (ChannelState[k - 1] == boardlink::RelayState::kUnknown) return;
    const bool energised = ChannelState[k - 1] == boardlink::RelayState::kEnergised;
    const auto command = ClickCommand(KeyType, k, energised, Suffixes(k));
    if (command && DispatchCommand(*command)) button->setEnabled(false);
}

void TForm1::sbCH1MouseDown(ChannelButton* button) {
    FollowMouseButton(button->Channel(), true);
}

void TForm1::sbCH1MouseUp(ChannelButton* button) {
    FollowMouseButton(button->Channel(), false);
}

void TForm1::FollowMouseButton(int k, bool pressed) {
    if (TestCycleRuns() || k < 1 || k > relay::kMaxChannels) return;
    // The relay follows the mouse button: with the state unknown, press and release send
    // their commands whatever it is.
    const boardlink::RelayState state = ChannelState[k - 1];
    const bool energised = state == boardlink::RelayState::kUnknown
                               ? !pressed
                               : state == boardlink::RelayState::kEnergised;
    // The cloud's answer is not awaited, so no button is disabled.
    if (const auto command = MouseButtonCommand(KeyType, k, pressed, energised, Suffixes(k)))
        DispatchCommand(*command);
}

void TForm1::lblAllOnClick() {
    ConfirmAndSendAll(true, tr("全部吸合"), tr("此操作将把所有通道设置成吸合状态，确认要继续吗?"));
}

void TForm1::lblAllOffClick() {
    ConfirmAndSendAll(false, tr("全部释放"), tr("此操作将把所有通道设置成释放状态，确认要继续吗?"));
}

void TForm1::ConfirmAndSendAll(bool on, const QString& caption, const QString& question) {
    // Only when a channel in use is not known to be in the wanted state already.
    const auto wanted = on ? boardlink::RelayState::kEnergised : boardlink::RelayState::kReleased;
    const auto inUse = ChannelState.begin() + std::clamp(ChannelCount, 0, relay::kMaxChannels);
    if (std::all_of(ChannelState.begin(), inUse,
                    [wanted](boardlink::RelayState state) { return state == wanted; }))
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

// --- the link -------------------------------------------------------------------------

void TForm1::Timer1Timer() {
    // The ages in the status line's tooltip move on with every tick, unless something (as a
    // polled board's report) has shown them since the last one.
    if (!healthShownSinceTick_) ShowLinkHealth();
    healthShownSinceTick_ = false;
    link_->tick();
}

void TForm1::LinkChanged(boardlink::LinkState state) {
    if (state == boardlink::LinkState::kAwaitingReport)
        connectedSince_ =
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    const QString text = LinkStateText(state);
    if (text.isEmpty()) {
        ShowLinkHealth();
    } else {
        const bool linked = state == boardlink::LinkState::kAwaitingReport ||
                            state == boardlink::LinkState::kOnline;
        ShowLinkState(text, linked);
    }
    if (state == boardlink::LinkState::kClientMissing && !clientProblemShown_) {
        // Once, when cloud mode is chosen or started without its module: the box comes
        // after the event that chose it, never inside the window's construction.
        clientProblemShown_ = true;
        QTimer::singleShot(
            0, this, [this] { ShowMessageBox(this, QMessageBox::Warning, lblState->toolTip()); });
    }
}

QString TForm1::LinkStateText(boardlink::LinkState state) const {
    using boardlink::LinkState;
    switch (state) {
        case LinkState::kOffline:
            return tr("未连接");
        case LinkState::kConnecting:
            return {};  // the line keeps its text while an attempt runs
        case LinkState::kAwaitingReport:
            return tr("已连接到 %1").arg(QString::fromStdString(link().Host()));
        case LinkState::kOnline:
            return link_->transport() == boardlink::Transport::kCloud
                       ? StateResultText(cloud::StateResult::kSynchronised)
                       : tr("已连接到 %1").arg(QString::fromStdString(link().Host()));
        case LinkState::kSilent:
            return tr("板卡无应答");
        case LinkState::kCannotStart:
            return tr("连接不正确,请重新设定");
        case LinkState::kBoardOffline:
            return StateResultText(cloud::StateResult::kModuleOffline);
        case LinkState::kServiceUnreachable:
            return StateResultText(cloud::StateResult::kNotSynchronised);
        case LinkState::kClientMissing:
            return tr("缺少云遥控模块");
    }
    return {};
}

void TForm1::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    // The test cycle sends one command a second straight to the board: only over a link
    // that sends directly (not the cloud's, one confirmed command at a time).
    if (key != Qt::Key_T || !(modifiers & Qt::ControlModifier) || !link_->sendsDirectly()) return;
    if (TestCycleRuns()) {
        StopTestCycle();
    } else if (EnableTest) {
        testCycle_.Restart();
        link_->setPolling(false);  // the test commands' replies show the relays
        Timer2->start();
        ShowStatusLine();
    }
}

void TForm1::StopTestCycle() {
    Timer2->stop();
    link_->setPolling(true);
    lblTitle->setVisible(true);
    ShowStatusLine();
}

void TForm1::Timer2Timer() {
    lblTitle->setVisible(lblTitle->isHidden());
    if (!link_->writable()) return;  // the cycle waits where it is
    link_->send(testCycle_.NextCommand(ChannelCount));
}

}  // namespace panel
