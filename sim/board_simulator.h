// The simulated ZM-470 board on the network: TCP 6722 (commands in, state reports out,
// several clients at once) and UDP 6723 (one-way command datagrams), with faults that
// tests and the relaysim flags switch on and off at run time.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTimer>
#include <QUdpSocket>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "protocol/relay_protocol.h"
#include "sim/event_log.h"
#include "sim/relay_bank.h"

class QTcpSocket;

namespace sim {

// Where the board listens and how it reports.
struct BoardOptions {
    QHostAddress address{QHostAddress::LocalHost};
    quint16 tcpPort = relay::kBoardTcpPort;
    quint16 udpPort = relay::kBoardUdpPort;
    ReportForm reportForm = ReportForm::kPlain8;
    // Put before each log line when several boards share one log ("" for none).
    std::string logPrefix{};
};

// One command (or run of garbage) the board received.
struct ReceivedCommand {
    std::string text;
    int connection = 0;  // TCP connection number from 1 on; 0 for a UDP datagram
    bool known = true;   // false for texts the board ignores
};

// The bytes the board sends instead of a report while the garbage fault is on.
inline constexpr std::string_view kGarbageReport = "#?ERR\x7f?#";

// The simulated board. Lives on the thread that owns it (the Qt event loop).
class BoardSimulator : public QObject {
    Q_OBJECT

  public:
    // Uses the given relays (shared with the cloud service), or relays of its own.
    explicit BoardSimulator(BoardOptions options, RelayBank* bank = nullptr,
                            QObject* parent = nullptr);
    ~BoardSimulator() override;

    // Starts listening on TCP and UDP; false with a reason in *error when a port is taken.
    bool Start(QString* error = nullptr);
    // Closes every connection and both ports.
    void Stop();

    // The relays the board switches.
    RelayBank& Bank() { return *bank_; }
    // The 16-character state string now.
    std::string RelayState();
    // Every command received so far, in order of arrival.
    const std::vector<ReceivedCommand>& Commands() const { return commands_; }
    // Open TCP connections.
    int ConnectionCount() const { return static_cast<int>(clients_.size()); }
    // TCP connections accepted since the start.
    int AcceptedCount() const { return accepted_; }
    // The TCP port actually listened on (useful with port 0).
    quint16 TcpPort() const { return server_.serverPort(); }
    // The UDP port actually bound.
    quint16 UdpPort() const { return udp_.localPort(); }

    // Lines about each command go to this log (quiet by default).
    // While logging, relay changes made by timed reverts or by the cloud service are
    // logged too (checked ten times a second).
    void SetLog(EventLog* log);

    // Fault: close each connection after it got n replies (0: never).
    void SetDropAfterReplies(int n) { dropAfterReplies_ = n; }
    // Fault: close every open connection now.
    void DropAllConnections();
    // Fault: accept and carry out commands but never answer.
    void SetSilent(bool on) { silent_ = on; }
    // Fault: stop listening, so new connections are refused (open ones stay).
    void SetRefuseConnections(bool on);
    // Fault: answer the query with kGarbageReport instead of a report.
    void SetGarbageReports(bool on) { garbage_ = on; }
    // Fault: send each report in two writes, the second after the gap.
    void SetSplitReports(bool on, std::chrono::milliseconds gap = std::chrono::milliseconds(100));
    // Fault: send every report twice in one write.
    void SetDoubleReports(bool on) { double_ = on; }
    // The board has no link to the cloud service (its LAN side keeps working). Read by the
    // cloud service's thread.
    void SetOffline(bool on) { offline_ = on; }
    // Whether the board is offline for the cloud service; safe from any thread.
    bool Offline() const { return offline_; }

  signals:
    // A command (or garbage) arrived on a connection (0 for UDP).
    void commandReceived(const QString& command, int connection);
    // A TCP connection was accepted or closed.
    void connectionCountChanged(int count);

  private:
    struct Client {
        int id = 0;
        std::string tail;
        int replies = 0;
    };

    void OnNewConnection();
    void OnClientReadable(QTcpSocket* socket);
    void OnClientGone(QTcpSocket* socket);
    void OnDatagrams();
    void HandleBytes(const std::string& bytes, int connection, QTcpSocket* replyTo);
    void SendReport(QTcpSocket* socket);
    void AfterReply(QTcpSocket* socket);
    bool Listen(QString* error);
    void Log(const std::string& line);
    void LogStateChange();

    BoardOptions options_;
    std::unique_ptr<RelayBank> ownBank_;
    RelayBank* bank_;
    EventLog* log_ = nullptr;
    QTimer stateWatch_;
    std::string loggedState_;
    QTcpServer server_;
    QUdpSocket udp_;
    std::map<QTcpSocket*, Client> clients_;
    std::vector<ReceivedCommand> commands_;
    int nextConnection_ = 1;
    int accepted_ = 0;
    int dropAfterReplies_ = 0;
    bool silent_ = false;
    bool started_ = false;
    bool refuse_ = false;
    bool garbage_ = false;
    bool split_ = false;
    std::chrono::milliseconds splitGap_{100};
    bool double_ = false;
    std::atomic<bool> offline_{false};
};

}  // namespace sim
