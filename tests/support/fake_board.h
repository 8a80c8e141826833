// A board stand-in on the test's own loopback address, scripted by the test: it takes
// connections on TCP 6722 and datagrams on UDP 6723, records every byte it receives, and
// sends, splits or closes when the test says so.
#pragma once

#include <QByteArray>
#include <QNetworkDatagram>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <string>

namespace testing_support {

class FakeBoard : public QObject {
  public:
    // Bound of every wait of the board: generous for a loaded machine.
    static constexpr int kWaitMs = 5000;

    explicit FakeBoard(const std::string& address);

    // Starts taking connections on port 6722 of the address.
    bool Listen();
    // Starts taking datagrams on port 6723 of the address.
    bool ListenForDatagrams();
    // Why the last Listen or ListenForDatagrams failed.
    std::string Error() const { return error_; }

    // Sends bytes on the latest connection.
    void Send(const QByteArray& bytes);
    // Sends bytes in two writes with a pause between them, as a board whose report leaves
    // in two segments.
    void SendInTwo(const QByteArray& first, const QByteArray& second, int pauseMs);
    // Closes the latest connection from the board's side.
    void Drop();

    // Waits until the bytes received are exactly expected (more bytes are a mismatch too).
    bool WaitForReceived(const QByteArray& expected);
    // Waits until something arrived and hands it over: the record starts empty again.
    QByteArray TakeReceived();
    // Waits until the number of connections taken reaches count.
    bool WaitForAccepted(int count);
    // Waits until the latest connection is closed by the other side (or dropped).
    bool WaitForClosed();
    // The next datagram, once one arrived (an empty one when none comes in time).
    QNetworkDatagram NextDatagram();
    // Whether a datagram is waiting.
    bool HasDatagram() { return udp_.hasPendingDatagrams(); }

    QByteArray received;        // every byte received on every connection, in order
    int accepted = 0;           // connections taken so far
    QPointer<QTcpSocket> peer;  // the latest connection

  private:
    QString address_;
    QTcpServer server_;
    QUdpSocket udp_;
    std::string error_;
};

}  // namespace testing_support
