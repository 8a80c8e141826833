// The cloud requests' HTTP client: one libcurl transfer at a time, which another thread can
// cut at once. Sends only the headers Host, Content-Type ("application/json") and
// Content-Length, each try as exactly one POST on a connection of its own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

struct curl_slist;

namespace cloud {

// How one HTTP exchange ended.
enum class HttpStatus {
    kOk,         // a 2xx reply; the body is in HttpReply::body
    kFailed,     // no connection, time-out, a non-2xx status, an unusable server text
    kTooLarge,   // a reply body larger than HttpClient::kMaxReplyBytes
    kCancelled,  // cut short by Cancel
};

struct HttpReply {
    HttpStatus status = HttpStatus::kFailed;
    std::string body;       // the reply body when status is kOk
    long errorStatus = 0;   // the HTTP status of a reply that is no success (500...)
    bool bodySent = false;  // the whole request went out: the service may have it
};

class HttpClient {
  public:
    // Reply bodies longer than this are refused: the service answers with a few bytes.
    static constexpr std::size_t kMaxReplyBytes = 1024 * 1024;

    // timeoutMs bounds each whole exchange, connecting included.
    explicit HttpClient(std::uint32_t timeoutMs);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Sets the server that the following requests go to: a host with an optional ":port" and
    // path. User information ("name:secret@") in it is dropped, never sent.
    void SetHost(const std::string& host);
    // POSTs body to "http://" + host + path. Not thread-safe: the caller makes sure one
    // request runs at a time.
    HttpReply Post(const std::string& path, const std::string& body);
    // From any thread: cuts the exchange under way at once, and every later one ends at
    // once, with kCancelled.
    void Cancel();

  private:
    // Runs the transfer added to the multi handle until it ends or is cancelled.
    HttpStatus RunTransfer();

    void* easy_;           // the CURL easy handle; nullptr when libcurl could not create one
    void* multi_;          // the CURLM multi handle that drives it
    curl_slist* headers_;  // the request headers
    std::string host_;
    std::atomic<bool> cancelled_{false};
};

}  // namespace cloud
