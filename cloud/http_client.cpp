#include "cloud/http_client.h"

#include <curl/curl.h>

namespace cloud {

namespace {

struct Transfer {
    std::string body;
    bool tooLarge = false;
    const std::function<bool()>* stopRequested = nullptr;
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

int CheckStop(void* userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* transfer = static_cast<const Transfer*>(userData);
    return (*transfer->stopRequested)() ? 1 : 0;
}

CURL* Easy(void* handle) {
    return static_cast<CURL*>(handle);
}

}  // namespace

HttpClient::HttpClient(std::uint32_t timeoutMs) : handle_(curl_easy_init()), headers_(nullptr) {
    CURL* curl = Easy(handle_);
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
    // Plain HTTP straight to the service: no other scheme, no redirects, no proxy from the
    // environment.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, CheckStop);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
}

HttpClient::~HttpClient() {
    if (handle_ != nullptr) {
        curl_easy_cleanup(Easy(handle_));
    }
    curl_slist_free_all(headers_);
}

void HttpClient::SetHost(const std::string& host) {
    host_ = host;
}

HttpReply HttpClient::Post(const std::string& path, const std::string& body,
                           const std::function<bool()>& stopRequested) {
    HttpReply reply;
    CURL* curl = Easy(handle_);
    if (curl == nullptr) {
        reply.error = "libcurl could not create a handle";
        return reply;
    }
    if (stopRequested()) {
        reply.status = HttpStatus::Cancelled;
        return reply;
    }
    Transfer transfer;
    transfer.stopRequested = &stopRequested;
    const std::string url = "http://" + host_ + path;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

    const CURLcode result = curl_easy_perform(curl);
    if (result == CURLE_ABORTED_BY_CALLBACK) {
        reply.status = HttpStatus::Cancelled;
        return reply;
    }
    if (transfer.tooLarge) {
        reply.error = "reply body larger than " + std::to_string(kMaxReplyBytes) + " bytes";
        return reply;
    }
    if (result != CURLE_OK) {
        reply.error = curl_easy_strerror(result);
        return reply;
    }
    long httpStatus = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &httpStatus);
    if (httpStatus < 200 || httpStatus > 299) {
        reply.error = "HTTP status " + std::to_string(httpStatus);
        return reply;
    }
    reply.status = HttpStatus::Ok;
    reply.body = std::move(transfer.body);
    return reply;
}

}  // namespace cloud
