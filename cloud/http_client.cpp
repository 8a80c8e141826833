#include "cloud/http_client.h"

#include <curl/curl.h>

#include <memory>

namespace cloud {

namespace {

// Longest single sleep of the transfer loop; libcurl's own time-outs and Cancel end it
// sooner.
constexpr int kPollLimitMs = 1000;

struct Transfer {
    std::string body;
    bool tooLarge = false;
};

std::size_t CollectBody(char* data, std::size_t size, std::size_t count, void* userData) {
    auto* transfer = static_cast<Transfer*>(userData);
    const std::size_t bytes = size * count;
    if (transfer->body.size() + bytes > HttpClient::kMaxReplyBytes) {
        transfer->tooLarge = true;
        return 0;  // libcurl ends the transfer with a write error
    }
    transfer->body.append(data, bytes);
    return bytes;
}

CURL* Easy(void* handle) {
    return static_cast<CURL*>(handle);
}

CURLM* Multi(void* handle) {
    return static_cast<CURLM*>(handle);
}

// "http://" + server + path without user information; empty when it is no usable URL.
std::string UrlWithoutUserInfo(const std::string& server, const std::string& path) {
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    const std::string text = "http://" + server + path;
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
        return {};
    }
    for (const CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS}) {
        curl_url_set(url.get(), part, nullptr, 0);
    }
    char* cleaned = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &cleaned, 0) != CURLUE_OK) {
        return {};
    }
    std::string result = cleaned;
    curl_free(cleaned);
    return result;
}

}  // namespace

HttpClient::HttpClient(std::uint32_t timeoutMs)
    : easy_(curl_easy_init()), multi_(curl_multi_init()), headers_(nullptr) {
    CURL* curl = Easy(easy_);
    if (curl == nullptr) {
        return;
    }
    for (const char* header : {"Content-Type: application/json",
                               "Accept:",     // drops libcurl's "Accept: */*"
                               "Expect:"}) {  // never waits for "100 Continue"
        headers_ = curl_slist_append(headers_, header);
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A name lookup still under way when a transfer is cut is left to end on its own: the
    // close of the handle never waits for a slow name server.
    curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
    // Plain HTTP straight to the service: no other scheme, no redirects, no proxy from the
    // environment.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    // A connection closes after its exchange. On a kept-alive connection that the service
    // closes without answering, libcurl would send the request again by itself, so one try
    // could reach the service twice.
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
}

HttpClient::~HttpClient() {
    if (multi_ != nullptr) {
        curl_multi_cleanup(Multi(multi_));
    }
    if (easy_ != nullptr) {
        curl_easy_cleanup(Easy(easy_));
    }
    curl_slist_free_all(headers_);
}

void HttpClient::SetHost(const std::string& host) {
    host_ = host;
}

void HttpClient::Cancel() {
    cancelled_ = true;
    if (multi_ != nullptr) {
        curl_multi_wakeup(Multi(multi_));
    }
}

HttpReply HttpClient::Post(const std::string& path, const std::string& body) {
    HttpReply reply;
    if (cancelled_) {
        reply.status = HttpStatus::kCancelled;
        return reply;
    }
    CURL* curl = Easy(easy_);
    const std::string url = UrlWithoutUserInfo(host_, path);
    if (curl == nullptr || multi_ == nullptr || url.empty()) {
        return reply;
    }
    Transfer transfer;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

    curl_multi_add_handle(Multi(multi_), curl);
    reply.status = RunTransfer();
    curl_multi_remove_handle(Multi(multi_), curl);
    curl_off_t uploaded = 0;
    curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &uploaded);
    long httpStatus = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &httpStatus);
    reply.bodySent = httpStatus != 0 || uploaded >= static_cast<curl_off_t>(body.size());
    if (transfer.tooLarge) {
        reply.status = HttpStatus::kTooLarge;
    }
    if (reply.status != HttpStatus::kOk) {
        return reply;
    }
    if (httpStatus < 200 || httpStatus > 299) {
        reply.status = HttpStatus::kFailed;
        reply.errorStatus = httpStatus;
        return reply;
    }
    reply.body = std::move(transfer.body);
    return reply;
}

HttpStatus HttpClient::RunTransfer() {
    CURLM* multi = Multi(multi_);
    while (true) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            return HttpStatus::kFailed;
        }
        if (running == 0) {
            break;
        }
        // Returns on socket activity, libcurl's next time-out or Cancel's wake-up.
        if (curl_multi_poll(multi, nullptr, 0, kPollLimitMs, nullptr) != CURLM_OK) {
            return HttpStatus::kFailed;
        }
        if (cancelled_) {
            return HttpStatus::kCancelled;
        }
    }
    int queued = 0;
    const CURLMsg* message = curl_multi_info_read(multi, &queued);
    const bool done = message != nullptr && message->msg == CURLMSG_DONE;
    return done && message->data.result == CURLE_OK ? HttpStatus::kOk : HttpStatus::kFailed;
}

}  // namespace cloud
