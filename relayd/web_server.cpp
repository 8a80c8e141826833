/*
 * Serves relayd's web page over HTTP or HTTPS with Qt sockets and turns its requests into calls on
 * the backend. Listen builds a plain or TLS server; each accepted socket gets a Connection holding
 * its read buffer, an idle timer and, once it streams events, its session. OnReadable feeds the
 * buffer to ParseHttpRequest and passes each whole request to Handle, which trades the access
 * token for a session cookie, needs that cookie for everything else, and sends page files, switch
 * results or the start of an event stream. Publish and PublishSnapshot push events to each
 * streaming connection, and Send aborts a socket whose unsent output grows past
 * kMaxWebBacklogBytes.
 */
#include "relayd/web_server.h"

#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>

namespace relayd {

namespace {

constexpr int kOk = 200;
constexpr int kSeeOther = 303;
constexpr int kBadRequest = 400;
constexpr int kUnauthorized = 401;
constexpr int kForbidden = 403;
constexpr int kNotFound = 404;
constexpr int kMethodNotAllowed = 405;
constexpr int kConflict = 409;

// The page's files, compiled in (relayd/web/).
constexpr const char* kResourceFolder = ":/relayd/web/";
constexpr std::string_view kPagePath = "/";
constexpr std::string_view kPageFile = "index.html";
constexpr std::string_view kEventsPath = "/api/events";
constexpr std::string_view kSwitchPath = "/api/switch";
constexpr std::string_view kCsrfHeader = "x-csrf-token";
constexpr std::string_view kTokenParameter = "token";
// Keeps an event stream and anything between awake; browsers ignore comment lines.
constexpr std::string_view kKeepAliveComment = ":\n\n";

struct ContentType {
    std::string_view suffix;
    std::string_view type;
};
// Only files with these suffixes are served, each with its own type; any other name is treated as
// not found.
constexpr ContentType kContentTypes[] = {
    {".html", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".svg", "image/svg+xml"},
};

HttpResponse Status(int status) {
    return {status, {}, {}};
}

HttpResponse Json(int status, const std::string& line) {
    return {status, {{"Content-Type", "application/json"}}, line};
}

// A file of the page by its path ("/page.js"); nothing for any other path.
std::optional<HttpResponse> PageFile(const std::string& path) {
    // "/" serves index.html, and "/app.js" looks up "app.js"; the path is already percent-decoded,
    // so an encoded slash is caught by the check below.
    const std::string name = path == kPagePath ? std::string(kPageFile) : path.substr(1);
    // Names are plain: no folders, no dot files.
    if (name.empty() || name.find('/') != std::string::npos || name.front() == '.')
        return std::nullopt;
    for (const ContentType& type : kContentTypes) {
        if (!name.ends_with(type.suffix)) continue;
        QFile file(QString(kResourceFolder) + QString::fromStdString(name));
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        const QByteArray bytes = file.readAll();
        return HttpResponse{kOk, {{"Content-Type", std::string(type.type)}}, bytes.toStdString()};
    }
    return std::nullopt;
}

}  // namespace

WebServer::WebServer(WebConfig config, std::string token, WebBackend backend)
    : config_(std::move(config)),
      sessions_(token),
      token_(std::move(token)),
      backend_(std::move(backend)) {
    // The timer writes a comment to each streaming connection every kWebKeepAliveMs; it starts
    // only once Listen succeeds.
    keepAlive_.setInterval(kWebKeepAliveMs);
    connect(&keepAlive_, &QTimer::timeout, this, [this] {
        for (const auto& [socket, connection] : connections_)
            if (connection.streamSession) Send(socket, std::string(kKeepAliveComment));
    });
}

WebServer::~WebServer() {
    for (const auto& [socket, connection] : connections_) {
        // Dropping the signals first keeps the disconnected handler from erasing entries of a
        // server that is being destroyed.
        disconnect(socket, nullptr, this, nullptr);
        socket->deleteLater();
    }
}

bool WebServer::Listen(std::string* error) {
    if (Secure()) {
        QFile certFile(QString::fromStdString(config_.tlsCert));
        QFile keyFile(QString::fromStdString(config_.tlsKey));
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
            *error = "web: cannot read " + config_.tlsCert + " or " + config_.tlsKey;
            return false;
        }
        const QList<QSslCertificate> chain = QSslCertificate::fromData(certFile.readAll());
        const QByteArray keyBytes = keyFile.readAll();
        // The key is tried as RSA, then as EC; fromData takes every PEM certificate in the file as
        // the chain.
        QSslKey key(keyBytes, QSsl::Rsa);
        if (key.isNull()) key = QSslKey(keyBytes, QSsl::Ec);
        if (chain.isEmpty() || key.isNull()) {
            *error = "web: " + config_.tlsCert + " or " + config_.tlsKey +
                     " is no PEM certificate or key";
            return false;
        }
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificateChain(chain);
        tls.setPrivateKey(key);
        auto server = std::make_unique<QSslServer>();
        server->setSslConfiguration(tls);
        server_ = std::move(server);
    } else {
        server_ = std::make_unique<QTcpServer>();
    }
    server_->setMaxPendingConnections(kMaxWebConnections);
    connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this,
            &WebServer::OnNewConnection);
    if (!server_->listen(QHostAddress(QString::fromStdString(config_.address)),
                         static_cast<quint16>(config_.port))) {
        *error = "web: cannot listen on " + config_.address + ":" + std::to_string(config_.port) +
                 ": " + server_->errorString().toStdString();
        return false;
    }
    keepAlive_.start();
    return true;
}

std::string WebServer::Address() const {
    const QHostAddress address(QString::fromStdString(config_.address));
    std::string host = config_.address;
    // Listening on every address: the machine's name is what a phone on the LAN can reach.
    if (address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6)
        host = QHostInfo::localHostName().toStdString();
    else if (address.protocol() == QAbstractSocket::IPv6Protocol)
        host = "[" + host + "]";
    return std::string(Secure() ? "https" : "http") + "://" + host + ":" +
           std::to_string(config_.port) + "/";
}

std::string WebServer::Url() const {
    // The token travels in the query; Handle trades it for a session cookie and redirects to the
    // bare address.
    return Address() + "?" + std::string(kTokenParameter) + "=" + token_;
}

void WebServer::OnNewConnection() {
    // All pending sockets are taken in one call; beyond kMaxWebConnections a socket is aborted at
    // once, without a response.
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        if (connections_.size() >= static_cast<std::size_t>(kMaxWebConnections)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        Connection& connection = connections_[socket];
        // Owned by the socket: the connection's entry may go while the timer fires.
        connection.idle = new QTimer(socket);
        connection.idle->setSingleShot(true);
        connection.idle->setInterval(kWebIdleMs);
        // The idle timer aborts a connection that sends no whole request within kWebIdleMs; each
        // request restarts it and a stream stops it.
        connect(connection.idle, &QTimer::timeout, socket, &QTcpSocket::abort);
        connection.idle->start();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // The entry and the socket go when the socket disconnects.
            connections_.erase(socket);
            socket->deleteLater();
        });
    }
}

void WebServer::OnReadable(QTcpSocket* socket) {
    const auto found = connections_.find(socket);
    if (found == connections_.end()) return;
    Connection& connection = found->second;
    // The socket is drained even for a stream, so its input doesn't pile up.
    const QByteArray bytes = socket->readAll();
    // A page reading events sends nothing more that matters.
    if (connection.streamSession) return;
    connection.buffer.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    // Several pipelined requests are handled in one pass; the loop stops once the socket closes,
    // becomes a stream, or holds more unsent output than the backlog limit, leaving the rest of
    // the buffer for the next readyRead.
    while (socket->state() == QAbstractSocket::ConnectedState && !connection.streamSession &&
           socket->bytesToWrite() <= kMaxWebBacklogBytes) {
        const HttpParse parse = ParseHttpRequest(connection.buffer);
        if (parse.outcome == HttpParse::Outcome::kIncomplete) return;
        if (parse.outcome == HttpParse::Outcome::kFault) {
            // A fault is answered with Connection: close and the socket closed, since the parser
            // can't tell where a next request would start.
            Send(socket, FormatResponse(Status(parse.status), false));
            socket->disconnectFromHost();
            return;
        }
        // The request's bytes are dropped before Handle, so the next turn of the loop starts at
        // the following request.
        connection.buffer.erase(0, parse.consumed);
        connection.idle->start();
        Handle(socket, connection, parse.request);
    }
}

void WebServer::Handle(QTcpSocket* socket, Connection& connection, const HttpRequest& request) {
    // The token counts only on the page path; elsewhere a token query is ignored and a session
    // cookie is needed.
    const bool tokenGiven =
        request.path == kPagePath && request.query.contains(std::string(kTokenParameter));
    // A missing cookie gives an empty session, which no session has since each is 64 hex digits;
    // every path but the token exchange needs a known session, page files included.
    std::string session = CookieValue(request.Header("cookie"), kSessionCookie).value_or("");
    if (tokenGiven) {
        // The token becomes a session cookie; the address without it is the one kept in the
        // browser's history.
        const std::optional<std::string> opened =
            sessions_.Open(request.query.at(std::string(kTokenParameter)));
        HttpResponse response = Status(kUnauthorized);
        if (opened) {
            response = Status(kSeeOther);
            response.headers = {{"Location", std::string(kPagePath)},
                                {"Set-Cookie", std::string(kSessionCookie) + "=" + *opened +
                                                   "; Path=/; HttpOnly; SameSite=Strict" +
                                                   (Secure() ? "; Secure" : "")}};
        }
        Send(socket, FormatResponse(response, request.keepAlive));
    } else if (!sessions_.Csrf(session)) {
        Send(socket, FormatResponse(Status(kUnauthorized), request.keepAlive));
    } else if (request.path == kEventsPath && request.method == "GET") {
        // Returns before the keep-alive check, so a stream stays open even when the request asked
        // to close.
        return StartStream(socket, connection, session);
    } else {
        Send(socket, FormatResponse(Answer(request, session), request.keepAlive));
    }
    if (!request.keepAlive) socket->disconnectFromHost();
}

HttpResponse WebServer::Answer(const HttpRequest& request, const std::string& session) {
    // A path is matched before its method, so "/api/switch" with GET is 405, while an unknown path
    // is 404 for any method.
    if (request.path == kSwitchPath)
        return request.method == "POST" ? Switch(request, session) : Status(kMethodNotAllowed);
    // A GET of the events became a stream before this.
    if (request.path == kEventsPath) return Status(kMethodNotAllowed);
    std::optional<HttpResponse> file = PageFile(request.path);
    if (!file) return Status(kNotFound);
    if (request.method != "GET") return Status(kMethodNotAllowed);
    return *file;
}

HttpResponse WebServer::Switch(const HttpRequest& request, const std::string& session) {
    // A page of another site can neither read the CSRF token nor set the header; a browser
    // that names the request's origin must name this one.
    const std::string origin = request.Header("origin");
    const std::string expected =
        std::string(Secure() ? "https://" : "http://") + request.Header("host");
    // The session's CSRF token exists here, since Handle checked the session before calling
    // Answer.
    if (!SameSecret(request.Header(std::string(kCsrfHeader)), *sessions_.Csrf(session)) ||
        (!origin.empty() && origin != expected))
        return Json(kForbidden, ErrorLine("the request lacks this page's CSRF token"));
    const ParsedRequest parsed = ParseRequestLine(request.body);
    const auto* set = parsed.request ? std::get_if<SetRequest>(&*parsed.request) : nullptr;
    // Only a SetRequest without confirm is accepted; other requests get 400, with the parser's
    // error when the body doesn't parse.
    if (set == nullptr || set->confirm)
        return Json(kBadRequest,
                    ErrorLine(parsed.request ? "the page only switches (\"set\")" : parsed.error));
    // The backend returns a reason when it refuses the switch, which becomes a 409; no reason
    // means it was done.
    if (const std::optional<std::string> refused = backend_.set(*set))
        return Json(kConflict, ErrorLine(*refused));
    return Json(kOk, OkLine());
}

void WebServer::StartStream(QTcpSocket* socket, Connection& connection,
                            const std::string& session) {
    // Setting the session makes OnReadable ignore further input and includes this socket in the
    // publish calls.
    connection.streamSession = session;
    connection.buffer.clear();
    connection.idle->stop();
    // The first event is a snapshot carrying the session's CSRF token, which the page needs for
    // its switch requests.
    Send(socket, FormatEventStreamHead() +
                     FormatEvent(SnapshotEventLine(backend_.views(), *sessions_.Csrf(session))));
}

void WebServer::Publish(const std::string& eventLine) {
    const std::string event = FormatEvent(eventLine);
    // The streaming sockets are gathered first, so the writes run over a fixed list.
    std::vector<QTcpSocket*> streams;
    for (const auto& [socket, connection] : connections_)
        if (connection.streamSession) streams.push_back(socket);
    for (QTcpSocket* socket : streams) Send(socket, event);
}

void WebServer::PublishSnapshot() {
    const std::vector<StateView> views = backend_.views();
    std::vector<std::pair<QTcpSocket*, std::string>> streams;
    for (const auto& [socket, connection] : connections_)
        if (connection.streamSession) streams.emplace_back(socket, *connection.streamSession);
    // Each snapshot carries its own session's CSRF token; a stream whose session has since been
    // dropped for a newer one gets none.
    for (const auto& [socket, session] : streams)
        if (const std::optional<std::string> csrf = sessions_.Csrf(session))
            Send(socket, FormatEvent(SnapshotEventLine(views, *csrf)));
}

void WebServer::Send(QTcpSocket* socket, const std::string& bytes) {
    socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
    if (socket->bytesToWrite() > kMaxWebBacklogBytes) {
        backend_.log("web: a page left " + std::to_string(socket->bytesToWrite()) +
                     " bytes unread: dropped");
        // Later: the caller may still hold the connection's entry.
        QMetaObject::invokeMethod(socket, &QTcpSocket::abort, Qt::QueuedConnection);
    }
}

}  // namespace relayd
