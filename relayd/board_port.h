// A board's port on an address of relayd's own: programs written for a board (relaypanel,
// relayprobe, relayctl) talk to it as to the board, and relayd shares the board with them.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QUdpSocket>
#include <functional>
#include <map>
#include <optional>
#include <string>

class QTcpSocket;

namespace relayd {

// What the port needs of the board behind it.
struct PortBackend {
    // The state as a 16-character report; nothing while not every channel is known.
    std::function<std::optional<std::string>()> report;
    // Hands a switching command to the board's queue.
    std::function<void(const std::string& command)> submit;
};

class BoardPort : public QObject {
    Q_OBJECT

  public:
    BoardPort(QHostAddress address, PortBackend backend, QObject* parent = nullptr);

    // Listens on TCP 6722 and UDP 6723 of the address; false with a reason otherwise.
    bool Listen(std::string* error);

  private:
    void OnNewConnection();
    void OnReadable(QTcpSocket* socket);
    void OnDatagrams();
    // Carries out the whole commands at the start of bytes and removes them; what is left
    // is the start of a command still on its way.
    void Handle(std::string& bytes, QTcpSocket* replyTo);

    QHostAddress address_;
    PortBackend backend_;
    QTcpServer server_;
    QUdpSocket udp_;
    std::map<QTcpSocket*, std::string> tails_;
};

}  // namespace relayd
