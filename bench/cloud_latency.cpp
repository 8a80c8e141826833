// Latency of one cloud state query through relaypanel's cloud controller (RequestState
// accepted -> state result posted) against a bare libcurl loop that posts the same kind of
// body to the same simulated cloud service, rounds interleaved in one run.
//   cloud_latency [ROUNDS]        (run it inside scripts/netns)
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_stats.h"
#include "cloud/request_payload.h"
#include "cloud/time_bias.h"
#include "cloud/web_controller.h"
#include "sim/cloud_service.h"
#include "sim/relay_bank.h"
#include "tests/support/cloud_results.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kDeviceId[] = "ZM470BENCH0001";
constexpr char kPassword[] = "246810";
constexpr auto kResultBound = std::chrono::seconds(10);

double MicrosecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// One controller round: from the accepted RequestState to the posted result. The worker
// frees itself just after posting, so the trigger is retried until it is taken.
double ControllerRound(cloud::TWebController& controller, testing_support::CloudResults& results,
                       bool* ok) {
    while (!controller.RequestState()) std::this_thread::yield();
    const Clock::time_point start = Clock::now();
    const auto result = results.Take<cloud::StateUpdate>(kResultBound);
    *ok = result && result->result == cloud::StateResult::kSynchronised;
    return MicrosecondsSince(start);
}

std::size_t CollectBody(char* data, std::size_t size, std::size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// The yardstick: one libcurl handle posting a query body, headers as the controller sends,
// a new connection for each request as the controller opens.
class BareCurl {
  public:
    explicit BareCurl(const std::string& url) : curl_(curl_easy_init()) {
        headers_ = curl_slist_append(headers_, "Content-Type: application/json");
        headers_ = curl_slist_append(headers_, "Accept:");
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, 5000L);
        curl_easy_setopt(curl_, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, CollectBody);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &reply_);
    }
    ~BareCurl() {
        curl_slist_free_all(headers_);
        curl_easy_cleanup(curl_);
    }
    BareCurl(const BareCurl&) = delete;
    BareCurl& operator=(const BareCurl&) = delete;

    // Posts body; the time of the exchange, *ok when the service answered a state.
    double Round(const std::string& body, bool* ok) {
        reply_.clear();
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        const Clock::time_point start = Clock::now();
        const CURLcode code = curl_easy_perform(curl_);
        const double elapsed = MicrosecondsSince(start);
        long status = 0;
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
        *ok = code == CURLE_OK && status == 200 && reply_.find(">0000") != std::string::npos;
        return elapsed;
    }

  private:
    CURL* curl_;
    curl_slist* headers_ = nullptr;
    std::string reply_;
};

// Runs the interleaved rounds and prints the table; false when a round failed.
bool Measure(int rounds) {
    sim::RelayBank bank;
    sim::CloudService service(bank, {}, sim::CloudOptions{.address = "127.0.0.1", .port = 0});
    service.AddDevice({kDeviceId, kPassword});
    std::string error;
    if (!service.Start(&error)) {
        std::fprintf(stderr, "cloud service: %s\n", error.c_str());
        return false;
    }
    const std::string server = "127.0.0.1:" + std::to_string(service.Port());

    testing_support::CloudResults results;
    cloud::TWebController controller(results.Poster());
    controller.SetCloudServer(server);
    controller.SetDeviceId(kDeviceId);
    controller.SetDevicePassword(kPassword);

    const cloud::PayloadBuilder payloads(cloud::ReadTimeBias(), cloud::LocalWallClockMs,
                                         cloud::MakeClockSeededDraw());
    const cloud::RequestTexts texts{server, kDeviceId, kPassword, {}};
    BareCurl bare("http://" + server + std::string(sim::kCloudQueryPath));

    std::vector<double> ours;
    std::vector<double> yardstick;
    int failures = 0;
    for (int round = 0; round < rounds; ++round) {
        bool ok = false;
        ours.push_back(ControllerRound(controller, results, &ok));
        failures += ok ? 0 : 1;
        // A fresh body per round, as the controller builds one per request; built before
        // the clock starts, since the yardstick is the transfer alone.
        const std::string body = "\"" + payloads.BuildPayload(texts, false) + "\"";
        yardstick.push_back(bare.Round(body, &ok));
        failures += ok ? 0 : 1;
    }

    std::printf("cloud state query, %d rounds, service on %s\n", rounds, server.c_str());
    bench::PrintHeader();
    bench::PrintRow("state query: RequestState -> result posted (median)", bench::Median(ours),
                    bench::Median(yardstick), "us", "bare libcurl POST, same service");
    if (failures > 0) std::printf("failed rounds: %d\n", failures);
    return failures == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const bool ok = Measure(rounds);
    curl_global_cleanup();
    return ok ? 0 : 1;
}
