// relayd's web page over real loopback HTTP, with board links the test drives by hand:
// nothing without the token, the session cookie's flags, the security headers, switching
// only with the page's CSRF token, the event stream, and requests too large to read.
#include "relayd/web_server.h"

#include <gtest/gtest.h>

#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <nlohmann/json.hpp>

#include "relayd/daemon.h"
#include "tests/relayd/api_test_client.h"
#include "tests/relayd/fake_connection.h"

namespace {

using relayd_test::ApiTestClient;
using relayd_test::FakeLinks;

// Upper bound in milliseconds for every wait on the sockets; a wait that reaches it counts as
// nothing having come.
constexpr int kWaitMs = 5000;
// All tests share this port and differ by loopback address instead.
constexpr quint16 kPort = 8080;
// The boards' links are the test's own: their addresses are never contacted.
constexpr const char* kBoards = "[board rack2]\nhost = 127.0.20.2\nchannels = 4\ncaption3 = 水泵\n";

// The web page's address of one test: 127.0.20.N (ctest runs the tests side by side).
std::string WebAddress(int host) {
    // The host number picks the last part of the address, so each test passes its own number to
    // stay apart from tests running at the same time.
    return "127.0.20." + std::to_string(host);
}

// One response as read from the socket.
struct Response {
    // 0 when no whole response came before the connection closed or the wait ran out.
    int status = 0;
    std::string head;  // status line and headers
    std::string body;

    // Matches a whole header line. The leading "\r\n" keeps the status line from matching, and
    // head keeps the "\r\n" after the last header so that header matches too.
    bool HasHeader(const std::string& line) const {
        return head.find("\r\n" + line + "\r\n") != std::string::npos;
    }
    // Returns the value of the first header with this exact name and letter case, or an empty
    // string when it is missing, so an empty value and a missing header look alike. The offset 4
    // skips the "\r\n" before the name and the ": " after it.
    std::string Header(const std::string& name) const {
        const std::size_t start = head.find("\r\n" + name + ": ");
        if (start == std::string::npos) return {};
        const std::size_t value = start + name.size() + 4;
        return head.substr(value, head.find("\r\n", value) - value);
    }
};

// An HTTP/1.1 client over one connection; over TLS it trusts the test certificate only.
class HttpClient {
  public:
    // A plain connection waits for the connected state and a TLS one for the handshake to finish,
    // so Connected means a usable stream either way.
    explicit HttpClient(std::string address, bool tls = false) : address_(std::move(address)) {
        if (!tls) {
            socket_.connectToHost(QString::fromStdString(address_), kPort);
            // The server accepts on this thread's event loop.
            connected_ = QTest::qWaitFor(
                [&] { return socket_.state() == QAbstractSocket::ConnectedState; }, kWaitMs);
            return;
        }
        QSslConfiguration config = socket_.sslConfiguration();
        config.setCaCertificates(QSslCertificate::fromPath(WEB_TEST_DATA "/web-test.crt"));
        socket_.setSslConfiguration(config);
        socket_.connectToHostEncrypted(QString::fromStdString(address_), kPort);
        // The server answers the handshake on this thread's event loop.
        connected_ = QTest::qWaitFor([&] { return socket_.isEncrypted(); }, kWaitMs);
    }
    bool Connected() const { return connected_; }

    // Only queues the bytes; they leave when the event loop runs, which the waits in Next and
    // NextEvent do.
    void Write(const std::string& bytes) {
        socket_.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    // The next whole response (by its Content-Length), or status 0 when none came before
    // the connection closed.
    Response Next() {
        Response response;
        std::size_t headEnd = std::string::npos;
        bool whole = false;
        // Each poll appends what has arrived, and stops once the peer has closed or the head and a
        // body of the declared length are in the buffer. Nothing is consumed until then.
        const bool ended = QTest::qWaitFor(
            [&] {
                buffer_ += socket_.readAll().toStdString();
                if (socket_.state() == QAbstractSocket::UnconnectedState) return true;
                headEnd = buffer_.find("\r\n\r\n");
                if (headEnd == std::string::npos) return false;
                response.head = buffer_.substr(0, headEnd + 2);
                const std::string length = response.Header("Content-Length");
                // A response without Content-Length never counts as whole, so it ends only by
                // close or timeout and comes back with status 0.
                whole = !length.empty() && buffer_.size() >= headEnd + 4 + std::stoul(length);
                return whole;
            },
            kWaitMs);
        // On close or timeout the response keeps status 0, and the buffered bytes stay for a later
        // call.
        if (!ended || !whole) return response;
        const std::size_t length = std::stoul(response.Header("Content-Length"));
        response.body = buffer_.substr(headEnd + 4, length);
        // Removes exactly this response, so a pipelined one after it stays for the next call.
        buffer_.erase(0, headEnd + 4 + length);
        // The status line reads "HTTP/1.1 NNN ...", and the code is the three characters after the
        // 9-character "HTTP/1.1 ".
        response.status = std::stoi(response.head.substr(9, 3));
        return response;
    }
    // Always sends a Content-Length, 0 for an empty body, and a Host naming the web address and
    // port.
    Response Ask(const std::string& method, const std::string& target,
                 const std::string& headers = "", const std::string& body = "") {
        Write(method + " " + target + " HTTP/1.1\r\nHost: " + address_ + ":8080\r\n" + headers +
              "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        return Next();
    }
    // The next Server-Sent Event's data as JSON (the stream's head is skipped).
    nlohmann::json NextEvent() {
        std::string data;
        const bool came = QTest::qWaitFor(
            [&] {
                buffer_ += socket_.readAll().toStdString();
                // Searching for "data: " anywhere skips the stream's response head. The event ends
                // at the first blank line after it.
                const std::size_t start = buffer_.find("data: ");
                const std::size_t end = buffer_.find("\n\n", start);
                if (start == std::string::npos || end == std::string::npos) return false;
                data = buffer_.substr(start + 6, end - start - 6);
                // Consumes up to the end of this event, so the next call reads the next one.
                buffer_.erase(0, end + 2);
                return true;
            },
            kWaitMs);
        EXPECT_TRUE(came) << "no event came";
        // With exceptions off, text that is not JSON, such as the empty data after a wait that
        // timed out, gives a discarded value instead of throwing.
        return nlohmann::json::parse(data, nullptr, false);
    }
    // True at once when already unconnected; otherwise waits up to kWaitMs for the server to
    // close.
    bool WaitClosed() {
        return socket_.state() == QAbstractSocket::UnconnectedState ||
               socket_.waitForDisconnected(kWaitMs);
    }

  private:
    std::string address_;
    // Serves both modes: connected with connectToHost it carries plain TCP.
    QSslSocket socket_;
    bool connected_ = false;
    // Bytes read but not yet taken by Next or NextEvent. Both draw from it, so one client can read
    // responses and events in turn.
    std::string buffer_;
};

// Each test runs its own daemon, with fake board links and a temporary directory for the API
// socket and the web state.
class RelaydWeb : public ::testing::Test {
  protected:
    // Starts relayd with its web page on 127.0.20.host and asks it for the page's address.
    void Start(int host, const std::string& webKeys = "") {
        // Builds a config with a [web] section listening on this address at port 8080, the
        // optional web keys such as TLS, and the rack2 board.
        address_ = WebAddress(host);
        const relayd::ParsedConfig parsed = relayd::ParseConfig(
            "[web]\nlisten = " + address_ + ":8080\n" + webKeys + std::string(kBoards));
        // A failed ASSERT here only leaves Start, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
        // stop the test as well.
        ASSERT_TRUE(parsed.faults.empty()) << relayd::FormatFaults("config", parsed.faults);
        // Board links come from the fake factory, and log lines are dropped.
        daemon_ = std::make_unique<relayd::Daemon>(links_.Factory(), [](const std::string&) {});
        std::string error;
        // Start opens the API socket that the web-url request below goes through. StartWeb then
        // serves the page, keeping its state in a directory inside the temporary one.
        ASSERT_TRUE(
            daemon_->Start(parsed.config, dir_.filePath("relayd.sock").toStdString(), &error))
            << error;
        ASSERT_TRUE(
            daemon_->StartWeb(parsed.config.web, dir_.filePath("state").toStdString(), &error))
            << error;
        ApiTestClient api(dir_.filePath("relayd.sock"));
        const auto answer = nlohmann::json::parse(api.Ask(R"({"cmd":"web-url"})"));
        url_ = answer.value("url", "");
        // The URL carries the token as a query on this address and port; its scheme depends on
        // TLS.
        ASSERT_NE(url_.find("://" + address_ + ":8080/?token="), std::string::npos) << url_;
        // Everything from "/?" on: the path and token query a client sends to get a session.
        target_ = url_.substr(url_.find("/?"));
    }

    // A session cookie ("relayd_session=...") got for the token.
    std::string Session(HttpClient& client) {
        // Exchanging the token must answer 303 with a Set-Cookie. The attributes after the first
        // ";" are dropped, leaving name=value for a Cookie header.
        const Response response = client.Ask("GET", target_);
        EXPECT_EQ(response.status, 303);
        const std::string cookie = response.Header("Set-Cookie");
        return cookie.substr(0, cookie.find(';'));
    }

    // Holds the API socket and the web state directory, and is removed with the fixture.
    QTemporaryDir dir_;
    // Fake board links indexed by board name. Each keeps in sent the commands the daemon wrote to
    // it, and the tests drive its online state and reports with SetOnline and Report.
    FakeLinks links_;
    std::unique_ptr<relayd::Daemon> daemon_;
    // A new plain-HTTP connection to this test's web address.
    HttpClient Client() const { return HttpClient(address_); }

    std::string address_;
    std::string url_;
    std::string target_;  // "/?token=..."
};

// Without a session every path gets 401 with an empty body and no cookie: the static files, the
// event stream, and a wrong or empty token alike. A made-up session cookie and a switch request
// fare the same, and no command reaches the board.
TEST_F(RelaydWeb, WithoutTheTokenEveryPathGets401AndNothingElse) {
    ASSERT_NO_FATAL_FAILURE(Start(21));
    HttpClient client = Client();
    ASSERT_TRUE(client.Connected());
    for (const std::string target :
         {"/", "/page.js", "/lamp-lit.svg", "/api/events", "/?token=wrong", "/?token=", "/nope"}) {
        const Response response = client.Ask("GET", target);
        EXPECT_EQ(response.status, 401) << target;
        EXPECT_EQ(response.body, "") << target;
        EXPECT_EQ(response.Header("Set-Cookie"), "") << target;
    }
    const Response forged = client.Ask("GET", "/", "Cookie: relayd_session=forged\r\n");
    EXPECT_EQ(forged.status, 401);
    EXPECT_EQ(client.Ask("POST", "/api/switch", "", R"({"cmd":"set"})").status, 401);
    EXPECT_TRUE(links_["rack2"].sent.empty());
}

// The token exchange redirects to "/" with a cookie that is HttpOnly, SameSite=Strict and Path=/,
// lacks Secure over plain HTTP, and does not contain the token. With that session the page and its
// assets are served with their types. Unknown files and dotfiles get 404, and a DELETE gets 405.
TEST_F(RelaydWeb, TheTokenBecomesAnHttpOnlyStrictSessionCookie) {
    ASSERT_NO_FATAL_FAILURE(Start(22));
    HttpClient client = Client();
    const Response exchange = client.Ask("GET", target_);
    EXPECT_EQ(exchange.status, 303);
    EXPECT_EQ(exchange.Header("Location"), "/");
    const std::string cookie = exchange.Header("Set-Cookie");
    EXPECT_TRUE(cookie.starts_with("relayd_session=")) << cookie;
    EXPECT_NE(cookie.find("; HttpOnly"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("; SameSite=Strict"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("; Path=/"), std::string::npos) << cookie;
    EXPECT_EQ(cookie.find("Secure"), std::string::npos) << "plain HTTP: " << cookie;
    EXPECT_EQ(cookie.find(target_.substr(target_.find('=') + 1)), std::string::npos)
        << "the cookie is not the token";

    const std::string session = "Cookie: " + cookie.substr(0, cookie.find(';')) + "\r\n";
    const Response page = client.Ask("GET", "/", session);
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.Header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page.body.find("<script src=\"page.js\""), std::string::npos);
    EXPECT_EQ(client.Ask("GET", "/lamp-unknown.svg", session).Header("Content-Type"),
              "image/svg+xml");
    EXPECT_EQ(client.Ask("GET", "/missing.js", session).status, 404);
    EXPECT_EQ(client.Ask("GET", "/.hidden.js", session).status, 404);
    EXPECT_EQ(client.Ask("DELETE", "/page.js", session).status, 405);
}

// Covers unauthenticated, redirect, page, asset, 404 and API answers. Each must carry the CSP
// starting with default-src 'self', plus nosniff and no-referrer.
TEST_F(RelaydWeb, EveryResponseCarriesTheContentSecurityPolicy) {
    ASSERT_NO_FATAL_FAILURE(Start(23));
    HttpClient client = Client();
    const std::string session = "Cookie: " + Session(client) + "\r\n";
    const std::vector<Response> responses = {client.Ask("GET", "/"),
                                             client.Ask("GET", target_),
                                             client.Ask("GET", "/", session),
                                             client.Ask("GET", "/page.css", session),
                                             client.Ask("GET", "/missing.css", session),
                                             client.Ask("POST", "/api/switch", session, "{}")};
    for (const Response& response : responses) {
        EXPECT_TRUE(response.Header("Content-Security-Policy").starts_with("default-src 'self';"))
            << response.head;
        EXPECT_TRUE(response.HasHeader("X-Content-Type-Options: nosniff")) << response.head;
        EXPECT_TRUE(response.HasHeader("Referrer-Policy: no-referrer")) << response.head;
    }
}

// The board is brought online and reported with all channels off before the page connects. The
// CSRF token comes only from the event stream's first event and is 64 characters long.
TEST_F(RelaydWeb, SwitchingNeedsThePagesCsrfTokenAndOrigin) {
    ASSERT_NO_FATAL_FAILURE(Start(24));
    links_["rack2"].SetOnline(true);
    links_["rack2"].Report("0000");
    HttpClient client = Client();
    const std::string session = "Cookie: " + Session(client) + "\r\n";
    HttpClient stream = Client();
    stream.Write("GET /api/events HTTP/1.1\r\nHost: x\r\n" + session + "\r\n");
    const nlohmann::json snapshot = stream.NextEvent();
    const std::string csrf = snapshot.value("csrf", "");
    ASSERT_EQ(csrf.size(), 64u) << snapshot;
    // Drops whatever the daemon has sent the board so far, so the checks below see only what
    // switching sends.
    links_["rack2"].sent.clear();

    // A missing CSRF header, a token with one extra character and a foreign Origin each get 403
    // and send nothing.
    const std::string set = R"({"cmd":"set","board":"rack2","channel":3,"on":true})";
    EXPECT_EQ(client.Ask("POST", "/api/switch", session, set).status, 403);
    EXPECT_EQ(
        client.Ask("POST", "/api/switch", session + "X-CSRF-Token: " + csrf + "0\r\n", set).status,
        403);
    const std::string header = session + "X-CSRF-Token: " + csrf + "\r\n";
    EXPECT_EQ(
        client.Ask("POST", "/api/switch", header + "Origin: http://evil.example\r\n", set).status,
        403);
    EXPECT_TRUE(links_["rack2"].sent.empty()) << "a refused request reaches no board";

    // With the right token and the page's own Origin the switch goes through. The board gets "13",
    // channel 3 on, then the state query "00".
    const Response done =
        client.Ask("POST", "/api/switch", header + "Origin: http://" + address_ + ":8080\r\n", set);
    EXPECT_EQ(done.status, 200) << done.body;
    EXPECT_EQ(done.body, "{\"ok\":true}\n");
    EXPECT_EQ(links_["rack2"].sent, (std::vector<std::string>{"13", "00"}));

    // Channel 5 on a 4-channel board is answered 409, the state command 400, and a GET on the
    // switch path 405.
    EXPECT_EQ(client
                  .Ask("POST", "/api/switch", header,
                       R"({"cmd":"set","board":"rack2","channel":5,"on":true})")
                  .status,
              409);
    EXPECT_EQ(
        client.Ask("POST", "/api/switch", header, R"({"cmd":"state","board":"rack2"})").status,
        400);
    EXPECT_EQ(client.Ask("GET", "/api/switch", header).status, 405);
}

// The first event is a snapshot of every board even while rack2 is offline: four channels, the
// caption from caption3 on the third, and on as null for an unknown state. After that each change
// is its own event: going online, then, after the report "0010", one state event per channel in
// order with only channel 3 on.
TEST_F(RelaydWeb, TheEventStreamStartsWithTheWholePictureThenCarriesChanges) {
    ASSERT_NO_FATAL_FAILURE(Start(25));
    HttpClient client = Client();
    const std::string session = "Cookie: " + Session(client) + "\r\n";
    client.Write("GET /api/events HTTP/1.1\r\nHost: x\r\n" + session + "\r\n");
    const nlohmann::json snapshot = client.NextEvent();
    ASSERT_EQ(snapshot.value("event", ""), "snapshot") << snapshot;
    const nlohmann::json& board = snapshot.at("boards").at(0);
    EXPECT_EQ(board.value("board", ""), "rack2");
    EXPECT_FALSE(board.value("online", true));
    EXPECT_EQ(board.at("channels").size(), 4u);
    EXPECT_EQ(board.at("channels").at(2).value("caption", ""), "水泵");
    EXPECT_TRUE(board.at("channels").at(2).at("on").is_null());

    links_["rack2"].SetOnline(true);
    const nlohmann::json online = client.NextEvent();
    EXPECT_EQ(online.value("event", ""), "online");
    EXPECT_TRUE(online.value("online", false));
    links_["rack2"].Report("0010");
    for (int channel = 1; channel <= 4; ++channel) {
        const nlohmann::json state = client.NextEvent();
        EXPECT_EQ(state.value("event", ""), "state") << state;
        EXPECT_EQ(state.value("channel", 0), channel);
        EXPECT_EQ(state.value("on", false), channel == 3);
    }
}

// A reload that adds a second board sends a fresh snapshot on the stream already open, now listing
// both boards.
TEST_F(RelaydWeb, AReloadSendsTheWholePictureAgain) {
    ASSERT_NO_FATAL_FAILURE(Start(26));
    HttpClient client = Client();
    const std::string session = "Cookie: " + Session(client) + "\r\n";
    client.Write("GET /api/events HTTP/1.1\r\nHost: x\r\n" + session + "\r\n");
    ASSERT_EQ(client.NextEvent().value("event", ""), "snapshot");
    daemon_->Reload(relayd::ParseConfig("[web]\nlisten = " + address_ + ":8080\n" + kBoards +
                                        "[board door]\nhost = 127.0.20.3\nchannels = 2\n")
                        .config);
    const nlohmann::json again = client.NextEvent();
    EXPECT_EQ(again.value("event", ""), "snapshot");
    EXPECT_EQ(again.at("boards").size(), 2u) << again;
}

// A head past kMaxHeadBytes without its end gets 431, and a chunked body gets 501. After each
// answer the server closes the connection.
TEST_F(RelaydWeb, ARequestTooLargeOrMalformedIsAnsweredThenClosed) {
    ASSERT_NO_FATAL_FAILURE(Start(27));
    HttpClient big = Client();
    big.Write("GET / HTTP/1.1\r\nX-Pad: " + std::string(relayd::kMaxHeadBytes, 'a'));
    EXPECT_EQ(big.Next().status, 431);
    EXPECT_TRUE(big.WaitClosed());
    HttpClient broken = Client();
    broken.Write("GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n");
    EXPECT_EQ(broken.Next().status, 501);
    EXPECT_TRUE(broken.WaitClosed());
}

// Fills the bound of kMaxWebConnections. The server closes the one connection beyond it, and once
// a client goes away a new connection is served again.
TEST_F(RelaydWeb, ConnectionsBeyondTheBoundAreClosedAndTheOthersServed) {
    ASSERT_NO_FATAL_FAILURE(Start(28));
    std::vector<std::unique_ptr<HttpClient>> clients;
    for (int i = 0; i < relayd::kMaxWebConnections; ++i) {
        clients.push_back(std::make_unique<HttpClient>(address_));
        ASSERT_TRUE(clients.back()->Connected());
    }
    // Every one of them is served before the next comes.
    for (const auto& client : clients) ASSERT_EQ(client->Ask("GET", "/").status, 401);
    HttpClient extra = Client();
    EXPECT_TRUE(extra.WaitClosed());
    // Destroying the last client closes its socket and frees one place.
    clients.pop_back();
    EXPECT_EQ(clients.front()->Ask("GET", "/").status, 401);
    HttpClient again = Client();
    EXPECT_EQ(again.Ask("GET", "/").status, 401) << "a freed place is taken again";
}

// With tls-cert and tls-key the URL is https and the cookie gets Secure. A plain HTTP request on
// the same port gets no HTTP answer, only status 0, and the connection is closed.
TEST_F(RelaydWeb, WithACertificateThePageIsHttpsOnlyAndItsCookieSecure) {
    ASSERT_NO_FATAL_FAILURE(Start(9, "tls-cert = " WEB_TEST_DATA "/web-test.crt\n"
                                     "tls-key = " WEB_TEST_DATA "/web-test.key\n"));
    EXPECT_TRUE(url_.starts_with("https://")) << url_;
    HttpClient secure(address_, true);
    ASSERT_TRUE(secure.Connected());
    EXPECT_EQ(secure.Ask("GET", "/").status, 401);
    const Response exchange = secure.Ask("GET", target_);
    EXPECT_EQ(exchange.status, 303);
    EXPECT_NE(exchange.Header("Set-Cookie").find("; Secure"), std::string::npos) << exchange.head;
    HttpClient plain = Client();
    plain.Write("GET " + target_ + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(plain.Next().status, 0) << "no plain HTTP answer";
    EXPECT_TRUE(plain.WaitClosed());
}

// A daemon started with an empty configuration: StartWeb still succeeds, the API reports the page
// off, and no state directory is created.
TEST_F(RelaydWeb, WithoutAWebSectionTheApiSaysThePageIsOff) {
    relayd::Daemon bare(links_.Factory(), [](const std::string&) {});
    std::string error;
    const std::string socket = dir_.filePath("bare.sock").toStdString();
    ASSERT_TRUE(bare.Start({}, socket, &error)) << error;
    ASSERT_TRUE(bare.StartWeb({}, dir_.filePath("bare-state").toStdString(), &error));
    ApiTestClient api(QString::fromStdString(socket));
    EXPECT_NE(api.Ask(R"({"cmd":"web-url"})").find("the web page is off"), std::string::npos);
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath("bare-state")));
}

}  // namespace
