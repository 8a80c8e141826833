/*
 * Parses HTTP/1.x requests from a connection's accumulated bytes and formats the responses and
 * Server-Sent Events sent back. ParseHttpRequest finds the end of the head and checks the request
 * line. It splits the target into a decoded path and query with ReadTarget and Decode, gathers
 * headers into a lower-case map, and waits until the Content-Length body has arrived, reporting a
 * fault status for anything it refuses. Every response goes through Head, which adds the fixed
 * security headers, and CookieValue and SameSecret serve the session checks.
 */
#include "relayd/web_http.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace relayd {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr int kBadRequest = 400;
constexpr int kPayloadTooLarge = 413;
constexpr int kHeadTooLarge = 431;
constexpr int kNotImplemented = 501;
constexpr int kVersionNotSupported = 505;
constexpr int kHexBase = 16;
// How soon a page tries its event stream again after losing it (a relayd restart).
constexpr int kEventRetryMs = 1000;

// Sent with every response: the page loads nothing from elsewhere, is never framed, and its
// address (which may hold the access token) never leaves in a Referer.
constexpr std::string_view kCommonHeaders =
    "Content-Security-Policy: default-src 'self'; frame-ancestors 'none'; base-uri 'none'; "
    "form-action 'self'\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Cache-Control: no-store\r\n";

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// RFC 9110 token characters (method and header names).
bool IsToken(std::string_view text) {
    constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
    return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) ||
               kSymbols.find(c) != std::string_view::npos;
    });
}

// Percent-decoding ("+" is a blank in a query); nothing for a broken escape.
std::optional<std::string> Decode(std::string_view text, bool plusIsBlank) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+' && plusIsBlank) {
            decoded += ' ';
        } else if (text[i] == '%') {
            unsigned value = 0;
            // Each "%" must be followed by two hex digits of either case: "%41" gives "A", while a
            // trailing "%4" or "%4G" returns nothing.
            if (i + 2 >= text.size()) return std::nullopt;
            const auto [end, error] =
                std::from_chars(text.data() + i + 1, text.data() + i + 3, value, kHexBase);
            if (error != std::errc() || end != text.data() + i + 3) return std::nullopt;
            decoded += static_cast<char>(value);
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// Splits the target into path and query; false for a broken escape.
bool ReadTarget(std::string_view target, HttpRequest& request) {
    const std::size_t mark = target.find('?');
    // The path keeps "+" as it is; only the query treats it as a blank.
    const std::optional<std::string> path = Decode(target.substr(0, mark), false);
    if (!path) return false;
    request.path = *path;
    if (mark == std::string_view::npos) return true;
    std::string_view query = target.substr(mark + 1);
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const std::size_t equals = pair.find('=');
        // Example: "a=1&b&&=x" gives a → "1" and b → ""; pairs with empty names are skipped, and
        // emplace keeps the first value of a repeated name.
        const auto name = Decode(pair.substr(0, equals), true);
        const auto value =
            Decode(equals == std::string_view::npos ? "" : pair.substr(equals + 1), true);
        if (!name || !value) return false;
        if (!name->empty()) request.query.emplace(*name, *value);
        query = amp == std::string_view::npos ? "" : query.substr(amp + 1);
    }
    return true;
}

HttpParse Fault(int status) {
    HttpParse parse;
    parse.outcome = HttpParse::Outcome::kFault;
    parse.status = status;
    return parse;
}

std::string Head(int status, const std::vector<std::pair<std::string, std::string>>& headers) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " +
                       std::string(StatusText(status)) + std::string(kLineEnd) +
                       std::string(kCommonHeaders);
    for (const auto& [name, value] : headers) head += name + ": " + value + std::string(kLineEnd);
    return head;
}

}  // namespace

std::string HttpRequest::Header(const std::string& lowerName) const {
    const auto found = headers.find(lowerName);
    return found == headers.end() ? std::string() : found->second;
}

HttpParse ParseHttpRequest(std::string_view bytes) {
    const std::size_t headEnd = bytes.find(kHeadEnd);
    // Without the blank line the head is incomplete; it is refused only once the buffer already
    // exceeds the head limit, otherwise the caller waits for more bytes.
    if (headEnd == std::string_view::npos)
        return bytes.size() > kMaxHeadBytes ? Fault(kHeadTooLarge) : HttpParse{};
    if (headEnd + kLineEnd.size() > kMaxHeadBytes) return Fault(kHeadTooLarge);

    HttpParse parse;
    HttpRequest& request = parse.request;
    // The head keeps the CRLF of its last header line, so every line the header loop reads ends in
    // CRLF and each find there succeeds.
    std::string_view head = bytes.substr(0, headEnd + kLineEnd.size());
    const std::size_t lineEnd = head.find(kLineEnd);
    const std::string_view requestLine = head.substr(0, lineEnd);
    head.remove_prefix(lineEnd + kLineEnd.size());

    const std::size_t first = requestLine.find(' ');
    const std::size_t second =
        first == std::string_view::npos ? first : requestLine.find(' ', first + 1);
    // Exactly two spaces are allowed: "GET / HTTP/1.1" splits into method, target and version,
    // while a missing or a third space is a 400.
    if (second == std::string_view::npos ||
        requestLine.find(' ', second + 1) != std::string_view::npos)
        return Fault(kBadRequest);
    request.method = requestLine.substr(0, first);
    const std::string_view target = requestLine.substr(first + 1, second - first - 1);
    const std::string_view version = requestLine.substr(second + 1);
    if (!IsToken(request.method) || !target.starts_with('/') || !ReadTarget(target, request))
        return Fault(kBadRequest);
    if (!version.starts_with("HTTP/")) return Fault(kBadRequest);
    // A well-formed but other version, such as "HTTP/2.0", gets 505 rather than 400.
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return Fault(kVersionNotSupported);

    while (!head.empty()) {
        const std::size_t end = head.find(kLineEnd);
        const std::string_view line = head.substr(0, end);
        head.remove_prefix(end + kLineEnd.size());
        const std::size_t colon = line.find(':');
        // A folded line (starting with a blank) or a name with blanks is refused.
        if (colon == std::string_view::npos || !IsToken(line.substr(0, colon)))
            return Fault(kBadRequest);
        const std::string name = Lower(line.substr(0, colon));
        const std::string value(TrimBlanks(line.substr(colon + 1)));
        // A repeated header is joined to the first one: Cookie lines with "; ", any other header
        // with ", ", as a single list.
        const auto [earlier, inserted] = request.headers.emplace(name, value);
        if (inserted) continue;
        // Two lengths could make two parties read two different requests.
        if (name == "content-length") return Fault(kBadRequest);
        earlier->second += (name == "cookie" ? "; " : ", ") + value;
    }

    // Any Transfer-Encoding is answered with 501 before the length is looked at, since only
    // Content-Length bodies are read.
    if (request.headers.contains("transfer-encoding")) return Fault(kNotImplemented);
    std::size_t length = 0;
    if (const auto found = request.headers.find("content-length"); found != request.headers.end()) {
        const std::string& text = found->second;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
        // from_chars takes only digits, so "+5", "5 " or "abc" fail the parse or the end check and
        // get 400; a number too big for size_t gets 413, as does anything over kMaxBodyBytes.
        if (text.empty() || error == std::errc::result_out_of_range)
            return Fault(error == std::errc::result_out_of_range ? kPayloadTooLarge : kBadRequest);
        if (error != std::errc() || end != text.data() + text.size()) return Fault(kBadRequest);
        if (length > kMaxBodyBytes) return Fault(kPayloadTooLarge);
    }
    const std::size_t bodyStart = headEnd + kHeadEnd.size();
    // A body not yet fully received leaves the parse incomplete. Example: headEnd 50 gives
    // bodyStart 54; with Content-Length 10 the request is read once 64 bytes are buffered, and
    // consumed is 64, leaving any pipelined bytes after it.
    if (bytes.size() - bodyStart < length) return HttpParse{};
    request.body = bytes.substr(bodyStart, length);

    // HTTP/1.1 stays open unless the Connection value contains "close"; HTTP/1.0 closes unless it
    // contains "keep-alive", matched in any case.
    const std::string connection = Lower(request.Header("connection"));
    request.keepAlive = version == "HTTP/1.1" ? connection.find("close") == std::string::npos
                                              : connection.find("keep-alive") != std::string::npos;
    parse.outcome = HttpParse::Outcome::kRequest;
    parse.consumed = bodyStart + length;
    return parse;
}

// Pairs are split on ";" and trimmed, and the first whose name matches exactly wins, its value
// returned as written: "a=1; sid=xy" with name "sid" gives "xy".
std::optional<std::string> CookieValue(std::string_view cookieHeader, std::string_view name) {
    while (!cookieHeader.empty()) {
        const std::size_t semicolon = cookieHeader.find(';');
        const std::string_view pair = TrimBlanks(cookieHeader.substr(0, semicolon));
        const std::size_t equals = pair.find('=');
        if (equals != std::string_view::npos && pair.substr(0, equals) == name)
            return std::string(pair.substr(equals + 1));
        cookieHeader =
            semicolon == std::string_view::npos ? "" : cookieHeader.substr(semicolon + 1);
    }
    return std::nullopt;
}

std::string_view StatusText(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 303:
            return "See Other";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 409:
            return "Conflict";
        case 413:
            return "Content Too Large";
        case 431:
            return "Request Header Fields Too Large";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        case 505:
            return "HTTP Version Not Supported";
        default:
            return "Error";
    }
}

// Content-Length always comes from the body and Connection from keepAlive; the blank line then
// separates head from body.
std::string FormatResponse(const HttpResponse& response, bool keepAlive) {
    return Head(response.status, response.headers) +
           "Content-Length: " + std::to_string(response.body.size()) + std::string(kLineEnd) +
           "Connection: " + (keepAlive ? "keep-alive" : "close") + std::string(kLineEnd) +
           std::string(kLineEnd) + response.body;
}

std::string FormatEventStreamHead() {
    // No Content-Length is sent, so the stream lasts until the connection closes; the retry field
    // after the head sets the browser's reconnect delay.
    return Head(200, {{"Content-Type", "text/event-stream; charset=utf-8"}}) +
           std::string(kLineEnd) + "retry: " + std::to_string(kEventRetryMs) + "\n\n";
}

std::string FormatEvent(std::string_view json) {
    std::string_view line = json;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // Only trailing line ends are removed; the blank line after the data line ends the event.
    return "data: " + std::string(line) + "\n\n";
}

bool SameSecret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Every byte pair is XORed into one accumulator and the loop never stops early, so the time
    // depends on the length alone, not on where the texts first differ.
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace relayd
