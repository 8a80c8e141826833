// The board through the cloud service, with cloud::TWebController: one request at a time,
// each result awaited until the call's deadline. Built as the module relayctl loads for
// --cloud only, so that LAN calls do not load libcurl and its libraries.
#include <curl/curl.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

#include "cloud/web_controller.h"
#include "ctl/board_link.h"
#include "ctl/output.h"

namespace ctl {

namespace {

// How long to wait before asking a worker again that is still finishing its last cycle.
constexpr std::chrono::milliseconds kClaimRetry{2};

// Results handed over from the controller's workers.
class CloudEvents {
  public:
    // The controller's result callback: runs on a worker thread.
    cloud::ResultPoster Poster() {
        return [this](cloud::WebResult result) {
            {
                std::lock_guard lock(mutex_);
                results_.push_back(std::move(result));
            }
            arrived_.notify_all();
        };
    }

    // The next result of the kind (others are dropped); nothing when the deadline passes.
    template <typename Result>
    std::optional<Result> Next(const Deadline& deadline) {
        std::unique_lock lock(mutex_);
        while (true) {
            while (!results_.empty()) {
                cloud::WebResult result = std::move(results_.front());
                results_.pop_front();
                if (auto* wanted = std::get_if<Result>(&result)) return std::move(*wanted);
            }
            if (arrived_.wait_until(lock, deadline.End()) == std::cv_status::timeout &&
                results_.empty())
                return std::nullopt;
        }
    }

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<cloud::WebResult> results_;
};

// Every bound of the controller is the call's time-out; an accepted command is reported at
// once (--confirm does its own state queries).
cloud::WebTiming TimingFor(const Deadline& deadline) {
    const auto ms = static_cast<std::uint32_t>(deadline.TimeoutMs());
    return {.requestTimeoutMs = ms, .queryWaitMs = ms, .confirmWaitMs = 0};
}

class CloudLink : public BoardLink {
  public:
    CloudLink(const CloudAccount& account, const Deadline& deadline)
        : server_(account.server),
          deadline_(deadline),
          controller_(events_.Poster(), TimingFor(deadline)) {
        controller_.SetCloudServer(account.server);
        controller_.SetDeviceId(account.deviceId);
        controller_.SetDevicePassword(account.password);
    }

    void Send(const std::string& command) override {
        Claim([&] { return controller_.SendCommand(command); });
        const auto result = events_.Next<cloud::CommandOutcome>(deadline_);
        if (!result) throw LinkError(NoAnswerText());
        if (result->code == cloud::kNetworkFailed && result->httpStatus != 0)
            throw LinkError("the cloud service at " + server_ + " answered with an error (HTTP " +
                            std::to_string(result->httpStatus) + ")");
        if (result->code != cloud::kCommandAccepted) throw LinkError(CloudCodeText(result->code));
    }

    std::string QueryReport() override {
        Claim([&] { return controller_.RequestState(); });
        const auto result = events_.Next<cloud::StateUpdate>(deadline_);
        if (!result) throw LinkError(NoAnswerText());
        switch (result->result) {
            case cloud::StateResult::kSynchronised:
                return result->stateText;
            case cloud::StateResult::kModuleOffline:
                throw LinkError("the module is offline");
            case cloud::StateResult::kNotSynchronised:
                break;
        }
        // A refused query leaves the service's code as the last state text.
        if (const std::uint32_t code = QueryRefusalCode(controller_.StateText()))
            throw LinkError(CloudCodeText(code));
        throw LinkError("the cloud service at " + server_ + " gave no state");
    }

  private:
    // Hands a request to its worker, asking again while the worker finishes its last cycle.
    template <typename Request>
    void Claim(Request request) {
        while (!request()) {
            if (deadline_.Passed()) throw LinkError(NoAnswerText());
            std::this_thread::sleep_for(kClaimRetry);
        }
    }

    std::string NoAnswerText() const {
        return "no answer from the cloud service at " + server_ + " within " +
               std::to_string(deadline_.TimeoutMs()) + " ms";
    }

    std::string server_;
    const Deadline& deadline_;
    CloudEvents events_;
    cloud::TWebController controller_;  // last: its workers stop before events_ goes
};

}  // namespace

}  // namespace ctl

// libcurl starts before the controller's workers.
extern "C" ctl::BoardLink* RelayctlCloudLink(const ctl::CloudAccount& account,
                                             const ctl::Deadline& deadline) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return new ctl::CloudLink(account, deadline);
}
