// HTTP/1.1 for relayd's web page: requests read from a connection's bytes, responses
// written, and the small pieces of the request it needs (query, cookies). Qt-free.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace relayd {

// Most bytes a request line and its headers may take; a longer head gets 431.
inline constexpr std::size_t kMaxHeadBytes = 8 * 1024;
// Most bytes a request body may take; a longer one gets 413.
inline constexpr std::size_t kMaxBodyBytes = 4 * 1024;

// One request read whole.
struct HttpRequest {
    std::string method;                          // "GET"
    std::string path;                            // "/api/switch", percent-decoded
    std::map<std::string, std::string> query;    // decoded names and values
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    bool keepAlive = true;  // HTTP/1.1 without "Connection: close"

    // The header's value, or empty.
    std::string Header(const std::string& lowerName) const;
};

// What the bytes at the start of a connection's buffer hold.
struct HttpParse {
    enum class Outcome { kIncomplete, kRequest, kFault };
    Outcome outcome = Outcome::kIncomplete;
    HttpRequest request;       // kRequest
    std::size_t consumed = 0;  // kRequest: bytes the request took
    int status = 0;            // kFault: the status to answer with, then close
};

// Reads one request from the start of bytes (a pipelined second one stays for the next call).
HttpParse ParseHttpRequest(std::string_view bytes);

// The value of the named cookie in a Cookie header, or nothing.
std::optional<std::string> CookieValue(std::string_view cookieHeader, std::string_view name);

// A response's head and body.
struct HttpResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // besides the ones always sent
    std::string body;
};

// The reason phrase of a status ("Unauthorized").
std::string_view StatusText(int status);

// The bytes of a response: status line, the headers every page response carries
// (Content-Security-Policy and the like), the response's own, Content-Length, the body.
std::string FormatResponse(const HttpResponse& response, bool keepAlive);

// The head of a Server-Sent Events stream (no length: it stays open) and the browser's retry
// interval.
std::string FormatEventStreamHead();
// One event carrying a JSON object on one line.
std::string FormatEvent(std::string_view json);

// True when both texts are equal, in a time that does not tell where they differ.
bool SameSecret(std::string_view a, std::string_view b);

}  // namespace relayd
