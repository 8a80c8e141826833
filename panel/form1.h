// TForm1: relaypanel's main window. One lamp button per relay channel, the LAN link to the
// board (one TCP connection, polled once a second), the Ctrl+T relay test cycle and the
// results of the cloud controller. Everything runs on the window's thread; the rules that
// need no widget live in panel/core, and the window holds the wiring and what it shows.
//
// Per-channel arrays are indexed by channel - 1 (channel k lives at [k - 1]).
#pragma once

#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QTcpSocket>
#include <QTimer>
#include <QWidget>
#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "cloud/web_controller.h"
#include "panel/channel_button.h"
#include "panel/core/channel_commands.h"
#include "panel/core/lan_link.h"
#include "panel/core/link_health.h"
#include "panel/core/panel_modes.h"
#include "panel/core/test_cycle.h"
#include "panel/link_label.h"
#include "protocol/relay_protocol.h"
#include "settings/text_encoding.h"
#include "settings/user_store.h"

namespace panel {

// Where the window keeps its settings: Config.ini and the per-user store.
struct PanelEnvironment {
    std::filesystem::path configPath;  // Config.ini
    settings::UserStore userStore;     // x, y, Enable Test
    cloud::WebTiming webTiming;        // the cloud controller's time bounds

    // The Config.ini the location rule picks (portable beside the executable, else the
    // per-user one) and relaypanel's per-user key.
    static PanelEnvironment Default();
};

class TForm1 : public QWidget {
    Q_OBJECT

  public:
    // Builds the window and runs FormCreate (settings, layout, lamps, cloud in cloud mode,
    // first tick).
    explicit TForm1(PanelEnvironment env = PanelEnvironment::Default(), QWidget* parent = nullptr);
    // Stops the cloud workers first, so no result is posted to a dying window.
    ~TForm1() override;

    // --- handlers: what the timers, the socket and the operator's gestures call ------------
    // Connects, polls with "00", or asks the cloud controller for the state.
    void Timer1Timer();
    // One step of the relay test cycle; blinks the title.
    void Timer2Timer();
    // The connection is made: linked display and an immediate "00".
    void tcpClientConnect();
    // Everything one notification delivers is one report.
    void tcpClientRead();
    // A socket error or a connect that took too long: drop the socket, "未连接"; the next
    // tick tries again.
    void tcpClientError();
    // Ctrl+T starts or stops the test cycle; every key passes through here first.
    void FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
    // Click on a channel button (not in push-button mode).
    void sbCH1Click(ChannelButton* button);
    // Push-button mode: a press (mouse button, or Space or Enter on the focused lamp)
    // switches a released channel on.
    void sbCH1MouseDown(ChannelButton* button);
    // Push-button mode: the release switches an energised channel off.
    void sbCH1MouseUp(ChannelButton* button);
    // Confirms, then switches all channels on.
    void lblAllOnClick();
    // Confirms, then switches all channels off.
    void lblAllOffClick();
    // Opens the settings dialog and applies what it returns.
    void lblConfigClick();
    // Decodes a report and applies it to all 16 channels.
    void ProcessStateReply(std::string_view text);
    // A cloud result, on the window's thread: the board's state or a command's outcome.
    void OnWebResult(const cloud::WebResult& result);

    // --- what the window holds, for reading ------------------------------------------------
    // Channels in use as stored (1, 2, 4, 8, 16; a hand-edited value is kept).
    int channelCount() const { return ChannelCount; }
    // The key mode as stored.
    KeyMode keyType() const { return KeyType; }
    // The link mode as stored.
    LinkMode clientMode() const { return ClientMode; }
    // Whether the last reported state has channel k (1..16) energised.
    bool channelEnergised(int k) const { return ChannelState[static_cast<std::size_t>(k - 1)]; }
    // The last cloud state query succeeded (cloud commands are accepted only then).
    bool cloudOnline() const { return CloudOnline; }
    // Ctrl+T may start the test cycle.
    bool testAllowed() const { return EnableTest; }
    // The all-channel links may be shown.
    bool batchOperation() const { return BatchOperation; }
    // The LAN link's state: host, pending host, attempt under way.
    const LanLink& link() const { return link_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // The title follows a change of the system colours at once.
    void changeEvent(QEvent* event) override;

  private:
    // Start-up and settings.
    void CreateWidgets();
    void ConnectHandlers();
    void FormCreate();
    void FormClose();
    void LoadSettings();
    // Writes the seven [Settings] link keys. Throws settings::ProfileWriteError.
    void SaveSettings();
    void SaveWindowPosition();

    // The settings dialog cycle (form1_settings_dialog.cpp).
    void RepointLanLink(const std::string& newHost);
    void SwitchToCloud(const std::string& newHost);

    // Window.
    void LayoutChannels();
    void SetOuterWidth(int outerWidth);
    void PlaceRightAnchoredWidgets();
    void ShowLinkState(const QString& status, bool linked);
    // The status line: the link's state, led by a notice while the test cycle runs.
    void ShowStatusLine();
    // Ends the test cycle: the title stays visible, the status line drops its notice.
    void StopTestCycle();
    // The status line's tooltip: how the link is doing now.
    void ShowLinkHealth();
    QString LanHealthText() const;
    QString CloudHealthText() const;
    void SetTitleColor(bool linked);
    void SetButtonsEnabled(bool enabled);

    // Commands.
    void UpdateChannelButton(const std::string& state, int k);
    // Lamp, accessible name, description and checked state, and tooltip of channel k for
    // its state.
    void ShowChannelState(int k);
    // The dark or the lit lamp image, drawn when it is first shown (a lit lamp may never be).
    const QPixmap& LampImage(bool lit);
    void FollowMouseButton(int k, bool pressed);
    void ConfirmAndSendAll(bool on, const QString& caption, const QString& question);
    void SendAllCommand(bool on);
    // Sends a command over the current link; true when the cloud controller accepted it.
    bool DispatchCommand(const std::string& command);
    void SendToSocket(std::string_view command);
    bool TestCycleRuns() const;
    ChannelSuffixes Suffixes(int k) const;

    // LAN link.
    SocketState LinkSocketState() const;
    void StartConnect();
    void DropConnection();
    // The state query, counted for the link's round trip.
    void SendQuery();

    // Makes the cloud controller when cloud mode is first needed and hands it the server
    // and the credentials.
    void UseWebController();

    // Cloud results (form1_cloud.cpp).
    void OnWebStateUpdate(const cloud::StateUpdate& update);
    void OnWebCmdResponse(const cloud::CommandOutcome& outcome);
    // The status line's words for how a state query ended.
    QString StateResultText(cloud::StateResult result) const;
    // "操作失败, 原因是... (错误代码N)。" for a failed command's code.
    QString CommandFailureText(std::uint32_t code) const;

    PanelEnvironment env_;

    // --- settings and state ---------------------------------------------------------------
    std::array<bool, relay::kMaxChannels> ChannelState{};       // last reported state
    int ChannelCount = 8;                                       // channels in use
    KeyMode KeyType = KeyMode::kLatching;                       // what a button does
    std::array<std::string, relay::kMaxChannels> TurnOnParam;   // suffix of each on-command
    std::array<std::string, relay::kMaxChannels> TurnOffParam;  // suffix of each off-command
    std::array<bool, relay::kMaxChannels> UseNC{};  // normally-closed wiring: inverted lamp
    LinkMode ClientMode = LinkMode::kLan;           // LAN link or cloud
    bool CloudOnline = false;                       // the last cloud state query succeeded
    bool BatchOperation = true;                     // all-channel links may be shown
    bool EnableTest = false;                        // Ctrl+T may start the test cycle
    // Texts of Config.ini stay the bytes the file holds, in the file's own encoding.
    settings::TextEncoding configEncoding_ = settings::TextEncoding::kUtf8;
    std::string storedHost_;     // the board address's bytes as last stored
    std::string CloudServer;     // cloud relay service host
    std::string DeviceId;        // the board's cloud device ID
    std::string DevicePassword;  // the board's cloud password
    LanLink link_{std::string(relay::kDefaultBoardAddress)};
    TestCycle testCycle_;
    LinkHealth health_;
    QElapsedTimer healthClock_;          // the steady clock of health_
    QString connectedSince_;             // wall time of the current connection, as shown
    QString linkStatus_;                 // the link's state in the status line's words
    bool titleLinked_ = false;           // the title shows the linked colour
    bool healthShownSinceTick_ = false;  // the tooltip was refreshed since the last tick

    // --- widgets --------------------------------------------------------------------------
    std::array<ChannelButton*, relay::kMaxChannels> sbCH{};  // sbCH1..sbCH16
    std::array<QLabel*, relay::kMaxChannels> Label{};        // Label1..Label16, captions
    QLabel* lblTitle = nullptr;                              // title, grey while not linked
    LinkLabel* lblConfig = nullptr;                          // "设置...": the settings dialog
    LinkLabel* lblAllOn = nullptr;                           // "全部吸合"
    LinkLabel* lblAllOff = nullptr;                          // "全部释放"
    QFrame* Bevel1 = nullptr;                                // frame of the status line
    QLabel* lblState = nullptr;                              // status line
    std::array<QPixmap, 2> ilBtnState;                // 0 grey lamp, 1 green lamp; see LampImage
    QTcpSocket* tcpClient = nullptr;                  // LAN link to the board, port 6722
    QTimer* Timer1 = nullptr;                         // connection attempts and polling, 1000 ms
    QTimer* Timer2 = nullptr;                         // test cycle, 1000 ms, runs only while on
    QTimer* connectDeadline_ = nullptr;               // ends an attempt after kConnectTimeoutMs
    std::unique_ptr<cloud::WebClient> WebController;  // cloud client, once cloud mode is used
};

}  // namespace panel
