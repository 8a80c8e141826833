// The link to a board on the LAN: one TCP connection to port 6722, polled with the state
// query, reconnected on the next poll step after it fails or drops, with every attempt
// bounded by kConnectTimeoutMs. Host names are looked up without holding up the program's
// end. Commands are fire-and-forget: written while connected, dropped otherwise, each handed
// to the connection at once; after one with a delay the state query waits
// relay::kAfterDelayGapMs.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <string>

#include "boardlink/board_link.h"
#include "boardlink/lan_link.h"
#include "boardlink/link_health.h"
#include "boardlink/report_assembler.h"

class QHostAddress;
class QTcpSocket;

namespace boardlink {

class HostLookup;

class TcpBoardLink final : public BoardLink {
    Q_OBJECT

  public:
    // host: the board's address or name (UTF-8).
    explicit TcpBoardLink(std::string host, int channelCount, int pollMs = kDefaultPollMs,
                          QObject* parent = nullptr);
    ~TcpBoardLink() override;

    // Stops polling; a connection is dropped at once, an attempt under way runs to its end
    // and its connection is closed as soon as it is made.
    void stop() override;
    void tick() override;
    SendResult send(std::string_view command) override;
    void queryNow() override;
    Transport transport() const override { return Transport::kLan; }
    bool writable() const override;

    // A new address, in force from the next attempt; a connection that is up is dropped
    // when the returned action says so.
    RepointAction repoint(const std::string& host);
    // An address kept for later (while another link is in use).
    void keepPendingHost(const std::string& host) { rules_.KeepPendingHost(host); }
    // Channels in use from now on (how reports are assembled).
    void setChannelCount(int channelCount);

    // The address, the pending one, and whether an attempt is under way.
    const LanLink& rules() const { return rules_; }
    // Connection time, report age, round trip and reconnects.
    const LinkHealth& health() const { return health_; }
    // The steady clock of health(), in milliseconds.
    std::int64_t nowMs() const { return clock_.elapsed(); }

  private:
    SocketState CurrentSocketState() const;
    void StartConnect();
    void ConnectTo(const QHostAddress& address);
    void OnConnected();
    void OnReadyRead();
    void OnError(int error);
    // The attempt or connection ended in failure: "offline", every relay unknown.
    void Fail();
    void Drop();
    void HandlePieces(const std::vector<StreamPiece>& pieces);
    void ScheduleExpiry();
    void CheckSilence();

    LanLink rules_;
    LinkHealth health_;
    ReportAssembler assembler_;
    QElapsedTimer clock_;
    QTcpSocket* socket_;
    HostLookup* lookup_;
    QTimer connectDeadline_;         // ends an attempt after kConnectTimeoutMs
    QTimer expiry_;                  // hands on a report that time completes
    QTimer afterDelay_;              // runs for relay::kAfterDelayGapMs after a delayed command
    bool queryDeferred_ = false;     // a query asked for while afterDelay_ ran
    std::int64_t quietSinceMs_ = 0;  // the connection or its last report
    bool stopped_ = false;
};

}  // namespace boardlink
