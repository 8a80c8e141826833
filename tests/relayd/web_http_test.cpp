// The web page's HTTP rules without Qt: requests read or refused with the right status,
// cookies found, responses carrying the page's security headers, the token file's modes,
// and sessions bound to the token.
#include "relayd/web_http.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "relayd/web_access.h"
#include "tests/support/case_name.h"

namespace {

using relayd::HttpParse;
using Outcome = relayd::HttpParse::Outcome;

// One raw request and what ParseHttpRequest must make of it. The status stays 0 for any outcome
// other than a fault.
struct RequestCase {
    std::string name;
    std::string bytes;
    Outcome outcome;
    int status = 0;  // kFault
};

void PrintTo(const RequestCase& c, std::ostream* out) {
    *out << c.name;
}

class WebHttpRequests : public ::testing::TestWithParam<RequestCase> {};

// Only the outcome and the status are compared; the parsed fields are checked in the tests below.
TEST_P(WebHttpRequests, AreReadOrRefused) {
    const RequestCase& c = GetParam();
    const HttpParse parse = relayd::ParseHttpRequest(c.bytes);
    EXPECT_EQ(parse.outcome, c.outcome);
    EXPECT_EQ(parse.status, c.status);
}

// The padding alone is kMaxHeadBytes long, so the head passes the bound whether or not its closing
// blank line has arrived.
const std::string kLongHeader = "X-Pad: " + std::string(relayd::kMaxHeadBytes, 'a') + "\r\n";

// A head without its blank line, or a body shorter than its Content-Length, is kIncomplete,
// because more bytes may come. The statuses separate the causes. 431 is for a head past the bound.
// 413 is for a declared body past it, even a length too large for any integer. 501 is for chunked
// transfer and 505 for HTTP/2.0. 400 covers anything malformed, including a non-HTTP protocol. The
// case names hold spaces, so they pass through CaseName.
INSTANTIATE_TEST_SUITE_P(
    Table, WebHttpRequests,
    ::testing::Values(
        RequestCase{"plain get", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", Outcome::kRequest},
        RequestCase{"head not yet ended", "GET / HTTP/1.1\r\nHost: a\r\n", Outcome::kIncomplete},
        RequestCase{"body not yet whole",
                    "POST /api/switch HTTP/1.1\r\nContent-Length: 10\r\n\r\n12345",
                    Outcome::kIncomplete},
        RequestCase{"head over the bound without its end", "GET / HTTP/1.1\r\n" + kLongHeader,
                    Outcome::kFault, 431},
        RequestCase{"whole head over the bound", "GET / HTTP/1.1\r\n" + kLongHeader + "\r\n",
                    Outcome::kFault, 431},
        RequestCase{"body over the bound", "POST / HTTP/1.1\r\nContent-Length: 5000\r\n\r\n",
                    Outcome::kFault, 413},
        RequestCase{"length past any number",
                    "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n",
                    Outcome::kFault, 413},
        RequestCase{"length not a number", "POST / HTTP/1.1\r\nContent-Length: 1x\r\n\r\n",
                    Outcome::kFault, 400},
        RequestCase{"negative length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
                    Outcome::kFault, 400},
        RequestCase{"two lengths",
                    "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
                    Outcome::kFault, 400},
        RequestCase{"chunked body", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",
                    Outcome::kFault, 501},
        RequestCase{"folded header line", "GET / HTTP/1.1\r\nX-A: 1\r\n  more\r\n\r\n",
                    Outcome::kFault, 400},
        RequestCase{"blank before the colon", "GET / HTTP/1.1\r\nHost : a\r\n\r\n", Outcome::kFault,
                    400},
        RequestCase{"header without colon", "GET / HTTP/1.1\r\nHost\r\n\r\n", Outcome::kFault, 400},
        RequestCase{"target not a path", "GET http://a/ HTTP/1.1\r\n\r\n", Outcome::kFault, 400},
        RequestCase{"broken escape", "GET /%4 HTTP/1.1\r\n\r\n", Outcome::kFault, 400},
        RequestCase{"escape with a sign", "GET /%-1 HTTP/1.1\r\n\r\n", Outcome::kFault, 400},
        RequestCase{"two blanks in the request line", "GET  / HTTP/1.1\r\n\r\n", Outcome::kFault,
                    400},
        RequestCase{"no version", "GET /\r\n\r\n", Outcome::kFault, 400},
        RequestCase{"version 2", "GET / HTTP/2.0\r\n\r\n", Outcome::kFault, 505},
        RequestCase{"not http", "GET / FTP/1.0\r\n\r\n", Outcome::kFault, 400},
        RequestCase{"method with a control byte", "G\x01T / HTTP/1.1\r\n\r\n", Outcome::kFault,
                    400}),
    [](const auto& info) { return testing_support::CaseName(info.param.name); });

// Trace: "%69" decodes to "i", giving "/api/switch". In the query, "%2B" decodes to "+" while a
// bare "+" becomes a space, and "flag" without "=" maps to an empty value. Header names match
// regardless of case, and the two Cookie lines are joined with "; ". The body ends after the 4
// bytes of Content-Length, and consumed stops there.
TEST(WebHttp, ReadsPathQueryHeadersAndBody) {
    const std::string bytes =
        "POST /api/sw%69tch?token=a%2Bb&x=1+2&flag HTTP/1.1\r\nHost: h\r\nCOOKIE: a=1\r\n"
        "cookie: b=2\r\nContent-Length: 4\r\n\r\nbodyGET / HTTP/1.1\r\n\r\n";
    const HttpParse parse = relayd::ParseHttpRequest(bytes);
    ASSERT_EQ(parse.outcome, Outcome::kRequest);
    EXPECT_EQ(parse.request.method, "POST");
    EXPECT_EQ(parse.request.path, "/api/switch");
    EXPECT_EQ(parse.request.query.at("token"), "a+b");
    EXPECT_EQ(parse.request.query.at("x"), "1 2");
    EXPECT_EQ(parse.request.query.at("flag"), "");
    EXPECT_EQ(parse.request.Header("cookie"), "a=1; b=2");
    EXPECT_EQ(parse.request.body, "body");
    EXPECT_TRUE(parse.request.keepAlive);
    // The pipelined request after it stays for the next read.
    EXPECT_EQ(bytes.substr(parse.consumed), "GET / HTTP/1.1\r\n\r\n");
}

// HTTP/1.1 keeps the connection unless Connection says close, in any letter case. HTTP/1.0 closes
// it unless Connection asks for keep-alive.
TEST(WebHttp, KeepsTheConnectionByVersionAndConnectionHeader) {
    const auto keep = [](const std::string& head) {
        return relayd::ParseHttpRequest(head + "\r\n").request.keepAlive;
    };
    EXPECT_TRUE(keep("GET / HTTP/1.1\r\n"));
    EXPECT_FALSE(keep("GET / HTTP/1.1\r\nConnection: Close\r\n"));
    EXPECT_FALSE(keep("GET / HTTP/1.0\r\n"));
    EXPECT_TRUE(keep("GET / HTTP/1.0\r\nConnection: keep-alive\r\n"));
}

// The name must match a whole cookie name: "relayd_session_old" does not match through its prefix,
// and an empty header yields nothing.
TEST(WebHttp, FindsTheNamedCookieOnly) {
    EXPECT_EQ(relayd::CookieValue("a=1; relayd_session=xyz; b=2", "relayd_session"), "xyz");
    EXPECT_EQ(relayd::CookieValue("relayd_session_old=1", "relayd_session"), std::nullopt);
    EXPECT_EQ(relayd::CookieValue("", "relayd_session"), std::nullopt);
}

// With false as its second argument, FormatResponse ends the head with Connection: close. The
// reason phrase follows from the status, and Content-Length from the body: 3 for "abc".
// FormatEvent prefixes one JSON line ending in "\n" with "data: " and adds one more newline, so a
// blank line ends the event.
TEST(WebHttp, ResponsesCarryThePolicyAndTheirLength) {
    const std::string response = relayd::FormatResponse({401, {{"X-Test", "1"}}, "abc"}, false);
    EXPECT_TRUE(response.starts_with("HTTP/1.1 401 Unauthorized\r\n"));
    EXPECT_NE(response.find("\r\nContent-Security-Policy: default-src 'self';"), std::string::npos);
    EXPECT_NE(response.find("\r\nX-Test: 1\r\n"), std::string::npos);
    EXPECT_NE(response.find("\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc"),
              std::string::npos);
    EXPECT_EQ(relayd::FormatEvent("{\"a\":1}\n"), "data: {\"a\":1}\n\n");
}

// Secrets of different lengths never match, and that includes the empty one against a non-empty
// one.
TEST(WebHttp, ComparesSecretsWhole) {
    EXPECT_TRUE(relayd::SameSecret("abc", "abc"));
    EXPECT_FALSE(relayd::SameSecret("abc", "abd"));
    EXPECT_FALSE(relayd::SameSecret("abc", "ab"));
    EXPECT_FALSE(relayd::SameSecret("", "a"));
}

// Each test gets its own directory from mkdtemp. dir_ lies two levels below it and is not created
// here, so LoadOrCreateWebToken must make it.
class WebToken : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/relayd-web-XXXXXX";
        root_ = mkdtemp(pattern);
        dir_ = root_ + "/state/relayd";
    }
    // Removes the whole tree, token file and state directories included.
    void TearDown() override { std::filesystem::remove_all(root_); }
    std::string File() const { return dir_ + "/web-token"; }

    std::string root_;
    std::string dir_;
};

// The first call writes a 64-character token. The file must be readable by its owner only, 0600,
// and its directory must be 0700. A second call must return the same token instead of making a new
// one.
TEST_F(WebToken, IsMadeAtFirstStartReadableByItsOwnerOnlyAndKept) {
    std::string error;
    const auto first = relayd::LoadOrCreateWebToken(dir_, &error);
    ASSERT_TRUE(first) << error;
    EXPECT_EQ(first->size(), 64u);
    struct stat status {};
    ASSERT_EQ(stat(File().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(dir_.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(relayd::LoadOrCreateWebToken(dir_, &error), first);
}

// Group read permission, 0640, is enough for a refusal. After the mode is put back, a file holding
// "short" is refused as holding no token. The same error string is reused, and each check looks
// for its own phrase.
TEST_F(WebToken, IsRefusedWhenOthersMayReadItOrItHoldsNoToken) {
    std::string error;
    ASSERT_TRUE(relayd::LoadOrCreateWebToken(dir_, &error)) << error;
    chmod(File().c_str(), 0640);
    EXPECT_EQ(relayd::LoadOrCreateWebToken(dir_, &error), std::nullopt);
    EXPECT_NE(error.find("may be read by others"), std::string::npos) << error;
    chmod(File().c_str(), 0600);
    std::ofstream(File()) << "short\n";
    EXPECT_EQ(relayd::LoadOrCreateWebToken(dir_, &error), std::nullopt);
    EXPECT_NE(error.find("does not hold a token"), std::string::npos) << error;
}

// An absolute first argument is used as the state home with "relayd" appended. A relative or null
// one falls back to ".local/state/relayd" under the home given second.
TEST(WebStateDir, FollowsXdgStateHomeElseHome) {
    EXPECT_EQ(relayd::DefaultStateDir("/var/lib", "/home/op"), "/var/lib/relayd");
    EXPECT_EQ(relayd::DefaultStateDir("relative", "/home/op"), "/home/op/.local/state/relayd");
    EXPECT_EQ(relayd::DefaultStateDir(nullptr, "/home/op"), "/home/op/.local/state/relayd");
}

// Only the exact token opens a session, and an empty one does not. The CSRF token differs from the
// session id, and unknown sessions have none. Trace: the first session plus kMaxWebSessions - 1
// more fill the bound, and the first keeps its CSRF token. One more Open ends the oldest, the
// first, so its CSRF lookup then gives nothing.
TEST(WebSessions, OpenOnlyForTheTokenAndEndTheOldestBeyondTheBound) {
    relayd::WebSessions sessions("secret");
    EXPECT_EQ(sessions.Open("wrong"), std::nullopt);
    EXPECT_EQ(sessions.Open(""), std::nullopt);
    const auto first = sessions.Open("secret");
    ASSERT_TRUE(first);
    const auto csrf = sessions.Csrf(*first);
    ASSERT_TRUE(csrf);
    EXPECT_NE(*csrf, *first);
    EXPECT_EQ(sessions.Csrf("unknown"), std::nullopt);
    for (std::size_t i = 1; i < relayd::kMaxWebSessions; ++i) ASSERT_TRUE(sessions.Open("secret"));
    EXPECT_EQ(sessions.Csrf(*first), csrf);
    ASSERT_TRUE(sessions.Open("secret"));
    EXPECT_EQ(sessions.Csrf(*first), std::nullopt);
}

}  // namespace
