// relayd's web page: a small HTTP/1.1 server on relayd's event loop that serves the page
// compiled into the program, exchanges the access token for a session, streams changes as
// Server-Sent Events and takes switching requests.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "relayd/api_lines.h"
#include "relayd/config.h"
#include "relayd/web_access.h"
#include "relayd/web_http.h"

class QTcpServer;
class QTcpSocket;

namespace relayd {

// What the page needs of relayd.
struct WebBackend {
    // Every board's state, in name order.
    std::function<std::vector<StateView>()> views;
    // Hands a switching request to its board; the reason when it cannot.
    std::function<std::optional<std::string>(const SetRequest& set)> set;
    // One line for relayd's log.
    std::function<void(const std::string& line)> log;
};

// Open connections at once; one more is closed at once.
inline constexpr int kMaxWebConnections = 64;
// How long a connection may wait for its next whole request.
inline constexpr int kWebIdleMs = 30000;
// Unsent bytes a page may leave before relayd drops it.
inline constexpr qint64 kMaxWebBacklogBytes = 1024 * 1024;
// Interval of the comment line that keeps event streams (and proxies) awake.
inline constexpr int kWebKeepAliveMs = 25000;
// The session cookie's name.
inline constexpr std::string_view kSessionCookie = "relayd_session";

class WebServer : public QObject {
    Q_OBJECT

  public:
    WebServer(WebConfig config, std::string token, WebBackend backend);
    ~WebServer() override;

    // Listens on the configured address (HTTPS with a certificate); false with a reason.
    bool Listen(std::string* error);
    // The page's address: http://ADDRESS:PORT/ (the log shows it; the token stays out).
    std::string Address() const;
    // The page's address with the access token: http://ADDRESS:PORT/?token=...
    std::string Url() const;
    // Passes an API event line (state or online change) to every open page.
    void Publish(const std::string& eventLine);
    // Sends every open page the whole picture again (boards added, removed or renamed).
    void PublishSnapshot();

  private:
    struct Connection {
        std::string buffer;
        std::optional<std::string> streamSession;  // set once it carries events
        QTimer* idle = nullptr;                    // a child of the socket
    };

    void OnNewConnection();
    void OnReadable(QTcpSocket* socket);
    // Answers one request, or turns the connection into an event stream.
    void Handle(QTcpSocket* socket, Connection& connection, const HttpRequest& request);
    HttpResponse Answer(const HttpRequest& request, const std::string& session);
    HttpResponse Switch(const HttpRequest& request, const std::string& session);
    void StartStream(QTcpSocket* socket, Connection& connection, const std::string& session);
    void Send(QTcpSocket* socket, const std::string& bytes);
    bool Secure() const { return !config_.tlsCert.empty(); }

    WebConfig config_;
    WebSessions sessions_;
    std::string token_;
    WebBackend backend_;
    std::unique_ptr<QTcpServer> server_;
    std::map<QTcpSocket*, Connection> connections_;
    QTimer keepAlive_;
};

}  // namespace relayd
