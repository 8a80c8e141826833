// relayprobe's only window: pick an operation, send it to the board over TCP (port 6722)
// or as a UDP datagram (port 6723), and see the board's raw answer.
#pragma once

#include <QAbstractSocket>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <vector>

#include "boardlink/host_lookup.h"
#include "boardlink/report_assembler.h"
#include "protocol/relay_protocol.h"

class QCheckBox;
class QComboBox;
class QHostAddress;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTcpSocket;
class QUdpSocket;

namespace probe {

using boardlink::HostLookup;
using boardlink::LookupFailure;

class Form1 : public QWidget {
    Q_OBJECT

  public:
    // Builds the window and runs its load: remembered address, TCP mode, entry 0 composed.
    explicit Form1(QWidget* parent = nullptr);
    ~Form1() override;

    // The TCP socket as the logic sees it. Qt's socket turns unconnected as soon as the
    // board closes its side; the board-closed state ("closing") is kept here instead.
    enum class TcpState { kClosed, kConnecting, kConnected, kClosing, kError };
    TcpState tcpState() const { return tcpState_; }

    // The text of the status line.
    QString StatusText() const;

    // Writes the command of the chosen operation and options into edtSendText. With
    // validate, a bad delay is refused with a message (false) and a good one normalised.
    bool ComposeCommand(bool validate);

    // Controls, named as on the form.
    QLabel* Label1;
    QRadioButton* rbTCP;
    QRadioButton* rbUDP;
    QLabel* Label2;
    QLineEdit* edtServerAddr;
    QLabel* Label3;
    QLineEdit* edtPort;
    QLabel* Label4;
    QComboBox* cbOperation;
    QLabel* Label5;
    QLineEdit* edtDelay;
    QLabel* Label6;
    QCheckBox* Check1;
    QCheckBox* Check2;
    QLabel* Label7;
    QLineEdit* edtSendText;
    QLabel* Label8;
    QLineEdit* edtReceive;
    QLabel* lblReading;  // the reading of a state report in edtReceive, under the box
    QPushButton* btnConnect;
    QPushButton* btnSendData;
    QPushButton* btnExit;
    QStatusBar* StatusBar1;
    QTcpSocket* sckTCP;
    QUdpSocket* sckUDP;

  protected:
    // Window unload (also from the title bar): closes the TCP socket, stores the address.
    void closeEvent(QCloseEvent* event) override;

  private:
    void CreateControls();
    // The operation list's text of an entry, in the interface language.
    QString OperationCaption(int index) const;
    void FormLoad();
    void rbTCPClick();
    void rbUDPClick();
    void btnConnectClick();
    void btnSendDataClick();
    void Check1Click();
    void Check2Click();
    void SuffixBoxClicked(QCheckBox* clicked, QCheckBox* other);
    void sckTCPConnect();
    void sckTCPClose();
    void sckTCPError();
    void sckTCPDataArrival();

    // Sends the bytes as one datagram to edtServerAddr: at once to an address, after the
    // lookup to a host name (the window goes on meanwhile). A failure shows a message.
    void SendDatagram(const QByteArray& bytes);
    // Sends the bytes as one datagram from a fresh local port; false when the socket fails.
    bool SendDatagramTo(const QHostAddress& address, const QByteArray& bytes);
    // Shows each piece of the board's stream: a whole report with its reading, or bytes
    // that are no report, raw.
    void ShowPieces(const std::vector<boardlink::StreamPiece>& pieces);
    // Shows the reply in edtReceive, and its reading when it is a state report.
    void ShowReply(const QByteArray& reply);
    // Starts the connection to edtServerAddr's address, or looks its name up first.
    void ConnectTcp(const QString& host);
    // Starts the connection to an address, bounded by the connect time-out.
    void ConnectTcpTo(const QHostAddress& address);
    // A connection attempt failed: back to TCP idle, then why (with %1 for the address) in
    // a message.
    void ConnectFailed(const QString& why);
    // The TCP idle look: "未连接", "连接", both transports selectable, nothing to send.
    void ShowTcpIdle();
    // Why a lookup or a connection failed, with %1 for the address as typed.
    QString LookupFailureText(LookupFailure failure) const;
    QString ConnectFailureText(QAbstractSocket::SocketError error) const;
    // Closes the TCP socket whatever its state, and forgets its lookup.
    void CloseTcp();
    void SetStatus(const QString& text);
    // A message box titled "relayprobe" with an OK button; input errors carry no icon, a
    // failure of the network a warning.
    void ShowMessage(const QString& text, QMessageBox::Icon icon = QMessageBox::NoIcon);

    TcpState tcpState_ = TcpState::kClosed;
    QString tcpHost_;         // the address of the connection under way, as typed
    QTimer* connectTimeout_;  // ends an attempt that gets no answer
    HostLookup* tcpLookup_;   // the name of the connection under way
    HostLookup* udpLookup_;   // the names of datagrams still to be sent
    // The board's reports may arrive in pieces: they are shown whole. The probe does not
    // know the board's channel count, so a short report may be the first half of a long one.
    boardlink::ReportAssembler assembler_{relay::kMaxChannels, boardlink::LateHalves::kSeparate};
    QElapsedTimer streamClock_;  // the assembler's clock
    QTimer streamExpiry_;        // shows what time alone completes
};

}  // namespace probe
