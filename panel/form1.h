// TForm1: relaypanel's main window. One lamp button per relay channel, the LAN link to the
// board (one TCP connection, polled once a second), the Ctrl+T relay test cycle and the
// results of the cloud controller. Everything runs on the window's thread.
//
// Per-channel arrays are indexed by channel - 1 (channel k lives at [k - 1]).
#pragma once

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QTcpSocket>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "cloud/web_controller.h"
#include "panel/channel_button.h"
#include "panel/link_label.h"
#include "settings/user_store.h"

// The application title: caption of the program's message boxes.
inline constexpr char kApplicationTitle[] = "relaypanel";

// Where the window keeps its settings: Config.ini and the per-user store.
struct PanelEnvironment {
    std::filesystem::path configPath;  // Config.ini
    settings::UserStore userStore;     // x, y, Enable Test
    cloud::WebTiming webTiming;        // the cloud controller's time bounds

    // Config.ini beside the running executable and relaypanel's per-user key.
    static PanelEnvironment FromExecutable();
};

// A cloud result carried to the window's thread (type WM_WEBSTATE or WM_WEBCMD).
class TWebResultEvent : public QEvent {
  public:
    TWebResultEvent(int message, std::uint32_t wParam, std::string stateText)
        : QEvent(static_cast<QEvent::Type>(message)),
          wParam(wParam),
          stateText(std::move(stateText)) {}

    const std::uint32_t wParam;   // state result or command result code
    const std::string stateText;  // copy of the state text for a successful query
};

class TForm1 : public QWidget {
    Q_OBJECT

  public:
    // Builds the window and runs FormCreate (settings, layout, lamps, cloud, first tick).
    explicit TForm1(PanelEnvironment env = PanelEnvironment::FromExecutable(),
                    QWidget* parent = nullptr);
    // Stops the cloud workers first, so no result is posted to a dying window.
    ~TForm1() override;

    // --- settings and state -------------------------------------------------------------
    std::array<int, 16> ChannelState{};        // last reported state, 1 = energised
    int ChannelCount = 8;                      // channels in use (1, 2, 4, 8, 16)
    int KeyType = 0;                           // 0 latching, 1 momentary, 2 push-button
    std::array<std::string, 16> TurnOnParam;   // suffix of each on-command
    std::array<std::string, 16> TurnOffParam;  // suffix of each off-command
    std::array<bool, 16> UseNC{};              // normally-closed wiring: inverted lamp
    int ClientMode = 1;                        // 1 LAN, 2 cloud (anything but 2 is LAN)
    bool CloudOnline = false;                  // the last cloud state query succeeded
    bool BatchOperation = true;                // all-channel links may be shown
    bool EnableTest = false;                   // Ctrl+T may start the test cycle
    int TestIndex = 0;                         // next TestSequence entry of the test cycle
    QString PendingHost;                       // board address entered in the settings dialog
    bool HostChanged = false;                  // PendingHost goes to tcpClient at next attempt
    bool Connecting = false;                   // a connection attempt is under way
    std::string CloudServer;                   // cloud relay service host
    std::string DeviceId;                      // the board's cloud device ID
    std::string DevicePassword;                // the board's cloud password

    // --- widgets ------------------------------------------------------------------------
    std::array<TChannelButton*, 16> sbCH{};  // sbCH1..sbCH16
    std::array<QLabel*, 16> Label{};         // Label1..Label16, channel captions
    QLabel* lblTitle = nullptr;              // title, grey while not linked
    TLinkLabel* lblConfig = nullptr;         // "设置...": opens the settings dialog
    TLinkLabel* lblAllOn = nullptr;          // "全部吸合"
    TLinkLabel* lblAllOff = nullptr;         // "全部释放"
    QFrame* Bevel1 = nullptr;                // frame of the status line
    QLabel* lblState = nullptr;              // status line
    std::array<QPixmap, 2> ilBtnState;       // 0 grey lamp, 1 green lamp; 100 x 50 each
    QTcpSocket* tcpClient = nullptr;         // LAN link to the board, port 6722
    QString tcpClientHost;                   // the host tcpClient connects to
    QTimer* Timer1 = nullptr;                // connection attempts and polling, 1000 ms
    QTimer* Timer2 = nullptr;                // test cycle, 1000 ms, runs only while on
    std::unique_ptr<cloud::TWebController> WebController;  // cloud client

    // --- LAN link and test cycle --------------------------------------------------------
    // Connects, polls with "00", or asks the cloud controller for the state.
    void Timer1Timer();
    // One step of the relay test cycle; blinks the title.
    void Timer2Timer();
    // The connection is made: linked display and an immediate "00".
    void tcpClientConnect();
    // Everything one notification delivers is one report.
    void tcpClientRead();
    // Any socket error: drop the socket, "未连接"; the next tick tries again.
    void tcpClientError();
    // Ctrl+T starts or stops the test cycle; every key passes through here first.
    void FormKeyDown(int key, Qt::KeyboardModifiers modifiers);

    // --- channel commands ---------------------------------------------------------------
    // Click on a channel button (not in push-button mode).
    void sbCH1Click(TChannelButton* button);
    // Push-button mode: press switches a released channel on.
    void sbCH1MouseDown(TChannelButton* button);
    // Push-button mode: release switches an energised channel off.
    void sbCH1MouseUp(TChannelButton* button);
    // Confirms, then switches all channels on.
    void lblAllOnClick();
    // Confirms, then switches all channels off.
    void lblAllOffClick();
    // Opens the settings dialog and applies what it returns.
    void lblConfigClick();
    // Decodes a report and applies it to all 16 channels.
    void ProcessStateReply(std::string_view text);
    // Applies channel k (1..16) of a 16-character state string to its button.
    void UpdateChannelButton(const std::string& state, int k, TChannelButton* button);
    // Toggles channel k according to its last reported state.
    void SendChannelCommand(int k, TChannelButton* button);
    // All channels on or off.
    void SendAllCommand(bool on);
    // Sends a command over the current link; true when the cloud controller accepted it.
    bool DispatchCommand(const std::string& command);

    // --- window -------------------------------------------------------------------------
    // Shows, hides and places the channel widgets for ChannelCount and BatchOperation.
    void LayoutChannels();
    // The link display: status text, title in clWindowText when linked, else clGrayText.
    void ShowLinkState(const QString& status, bool linked);
    // The host tcpClient connects to.
    QString currentHost() const { return tcpClientHost; }
    // Sets the host tcpClient connects to at its next attempt.
    void setHost(const QString& host) { tcpClientHost = host; }

    // --- settings and start-up ----------------------------------------------------------
    // Reads the per-user store and Config.ini; applies title, captions and position.
    void LoadSettings();
    // Writes the seven [Settings] link keys. Throws settings::ProfileWriteError.
    void SaveSettings();
    // Writes the window position to the per-user store.
    void SaveWindowPosition();
    // Start-up: settings, layout, lamps, cloud controller, first tick.
    void FormCreate();
    // Close: saves the window position.
    void FormClose();

    // --- cloud results ------------------------------------------------------------------
    // WM_WEBSTATE: 1 synchronised, 2 module offline, else not synchronised.
    void OnWebStateUpdate(std::uint32_t wParam, const std::string& stateText);
    // WM_WEBCMD: enables the buttons; a non-zero code is shown in a message box.
    void OnWebCmdResponse(std::uint32_t wParam);

    // The environment the window was created with.
    const PanelEnvironment& Environment() const { return env_; }

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // The title follows a change of the system colours at once.
    void changeEvent(QEvent* event) override;

  private:
    void CreateWidgets();
    void ConnectHandlers();
    void PlaceRightAnchoredWidgets();
    void SetOuterWidth(int outerWidth);
    void FollowMouseButton(int k, bool pressed);
    void ConfirmAndSendAll(bool on, const QString& caption, const QString& question);
    void SetTitleColor(bool linked);
    bool TestCycleRuns() const;
    void SendToSocket(const std::string& command);

    PanelEnvironment env_;
    bool titleLinked_ = false;  // the title shows the linked colour
};
