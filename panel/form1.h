// TForm1: relaypanel's main window. One lamp button per relay channel, one board link (the
// LAN link, or the cloud link once cloud mode is chosen) whose states and health it shows,
// and the Ctrl+T relay test cycle. Everything runs on the window's thread; the rules that
// need no widget live in panel/core and boardlink/, and the window holds the wiring and what
// it shows.
//
// Per-channel arrays are indexed by channel - 1 (channel k lives at [k - 1]).
#pragma once

#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "boardlink/cloud_board_link.h"
#include "boardlink/tcp_board_link.h"
#include "cloud/web_controller.h"
#include "panel/channel_button.h"
#include "panel/core/channel_commands.h"
#include "panel/core/panel_modes.h"
#include "panel/core/test_cycle.h"
#include "panel/lamp_images.h"
#include "panel/link_label.h"
#include "panel/web_client_module.h"
#include "protocol/relay_protocol.h"
#include "settings/text_encoding.h"
#include "settings/user_store.h"

namespace panel {

// Where the window keeps its settings: Config.ini and the per-user store.
struct PanelEnvironment {
    std::filesystem::path configPath;                // Config.ini
    settings::UserStore userStore;                   // x, y, Enable Test
    cloud::WebTiming webTiming;                      // the cloud controller's time bounds
    std::string cloudModule = kWebClientModuleName;  // the cloud client's module file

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
    ~TForm1() override;

    // --- handlers: what the timers, the socket and the operator's gestures call ------------
    // One poll step of the link: connects, polls with "00", or asks the cloud for the state.
    void Timer1Timer();
    // One step of the relay test cycle; blinks the title.
    void Timer2Timer();
    // The link's state changed: the status line and the title's colour follow it.
    void LinkChanged(boardlink::LinkState state);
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
    // The link's states changed: every channel whose state changed shows it.
    void ProcessStateReply(const boardlink::ChannelStates& states);
    // A cloud result, on the window's thread: the board's state or a command's outcome.
    void OnWebResult(const cloud::WebResult& result);
    // A cloud command has ended: the buttons are enabled again, a failure is shown.
    void OnWebCmdResponse(std::uint32_t code);

    // --- what the window holds, for reading ------------------------------------------------
    // Channels in use as stored (1, 2, 4, 8, 16; a hand-edited value is kept).
    int channelCount() const { return ChannelCount; }
    // The key mode as stored.
    KeyMode keyType() const { return KeyType; }
    // The link mode as stored.
    LinkMode clientMode() const { return ClientMode; }
    // What the link knows of channel k (1..16).
    boardlink::RelayState channelState(int k) const {
        return ChannelState[static_cast<std::size_t>(k - 1)];
    }
    // Whether the link knows channel k (1..16) energised.
    bool channelEnergised(int k) const {
        return channelState(k) == boardlink::RelayState::kEnergised;
    }
    // The cloud link is in use and its last state query succeeded (cloud commands are
    // accepted only then).
    bool cloudOnline() const;
    // Ctrl+T may start the test cycle.
    bool testAllowed() const { return EnableTest; }
    // The all-channel links may be shown.
    bool batchOperation() const { return BatchOperation; }
    // The LAN link's state: host, pending host, attempt under way.
    const boardlink::LanLink& link() const { return lanLink_->rules(); }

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
    // The status line's words for a link state; empty when the line keeps its text.
    QString LinkStateText(boardlink::LinkState state) const;
    // The status line's tooltip: how the link is doing now.
    void ShowLinkHealth();
    QString LanHealthText() const;
    QString CloudHealthText() const;
    void SetTitleColor(bool linked);
    void SetButtonsEnabled(bool enabled);

    // Commands.
    // Lamp, accessible name, description and checked state, and tooltip of channel k for
    // its state.
    void ShowChannelState(int k);
    // The lamp image of a look, drawn when it is first shown (a lit lamp may never be).
    const QPixmap& LampImage(LampLook look);
    void FollowMouseButton(int k, bool pressed);
    void ConfirmAndSendAll(bool on, const QString& caption, const QString& question);
    void SendAllCommand(bool on);
    // Sends a command over the link; true when a result will follow (the cloud's).
    bool DispatchCommand(const std::string& command);
    bool TestCycleRuns() const;
    ChannelSuffixes Suffixes(int k) const;

    // Makes the LAN link to host and wires it.
    void MakeLanLink(const std::string& host);
    // Makes the cloud link when cloud mode is first needed (this opens the cloud module),
    // hands it the server and the credentials and makes it the link in use.
    void UseCloudLink();
    // Makes link the one in use.
    void ChooseLink(boardlink::BoardLink* link);
    // Whether a signal of link concerns the window (only the link in use does).
    bool InUse(const boardlink::BoardLink* link) const { return link == link_; }

    // The status line's words for how a state query ended.
    QString StateResultText(cloud::StateResult result) const;
    // "操作失败, 原因是... (错误代码N)。" for a failed command's code.
    QString CommandFailureText(std::uint32_t code) const;

    PanelEnvironment env_;

    // --- settings and state ---------------------------------------------------------------
    boardlink::ChannelStates ChannelState = boardlink::AllUnknown();  // as the link knows it
    int ChannelCount = 8;                                             // channels in use
    KeyMode KeyType = KeyMode::kLatching;                             // what a button does
    std::array<std::string, relay::kMaxChannels> TurnOnParam;         // suffix of each on-command
    std::array<std::string, relay::kMaxChannels> TurnOffParam;        // suffix of each off-command
    std::array<bool, relay::kMaxChannels> UseNC{};  // normally-closed wiring: inverted lamp
    LinkMode ClientMode = LinkMode::kLan;           // LAN link or cloud
    bool BatchOperation = true;                     // all-channel links may be shown
    bool EnableTest = false;                        // Ctrl+T may start the test cycle
    // Texts of Config.ini stay the bytes the file holds, in the file's own encoding.
    settings::TextEncoding configEncoding_ = settings::TextEncoding::kUtf8;
    std::string storedHost_;                          // the board address's bytes as last stored
    std::string CloudServer;                          // cloud relay service host
    std::string DeviceId;                             // the board's cloud device ID
    std::string DevicePassword;                       // the board's cloud password
    boardlink::TcpBoardLink* lanLink_ = nullptr;      // the LAN link, always there
    boardlink::CloudBoardLink* cloudLink_ = nullptr;  // the cloud link, once cloud mode is used
    boardlink::BoardLink* link_ = nullptr;            // the link in use
    bool clientProblemShown_ = false;  // the missing cloud module was reported in a box
    TestCycle testCycle_;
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
    std::array<QPixmap, kLampLooks> ilBtnState;              // the lamp of each look; see LampImage
    QTimer* Timer1 = nullptr;                                // the link's poll steps, 1000 ms
    QTimer* Timer2 = nullptr;  // test cycle, 1000 ms, runs only while on
};

}  // namespace panel
