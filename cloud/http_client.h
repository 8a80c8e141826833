// The cloud requests' HTTP client: one libcurl easy handle, used by one request at a time.
// Sends only the headers Host, Content-Type ("application/json") and Content-Length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct curl_slist;

namespace cloud {

// How one HTTP exchange ended.
enum class HttpStatus {
    Ok,         // a 2xx reply; the body is in HttpReply::body
    Failed,     // no connection, time-out, a non-2xx status, a body too large, ...
    Cancelled,  // cut short because the caller asked to stop
};

struct HttpReply {
    HttpStatus status = HttpStatus::Failed;
    std::string body;   // the reply body when status is Ok
    std::string error;  // what went wrong otherwise, for diagnostics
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

    // Sets the host (with optional ":port") that the following requests go to.
    void SetHost(const std::string& host);
    // POSTs body to "http://" + host + path. stopRequested is polled during the exchange;
    // when it returns true the exchange is abandoned with Cancelled. Not thread-safe: the
    // caller makes sure one request runs at a time.
    HttpReply Post(const std::string& path, const std::string& body,
                   const std::function<bool()>& stopRequested);

  private:
    void* handle_;         // the CURL easy handle; nullptr when libcurl could not create one
    curl_slist* headers_;  // the request headers
    std::string host_;
};

}  // namespace cloud
