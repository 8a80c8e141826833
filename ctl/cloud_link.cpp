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

#include "cloud/web_controller.h"
#include "ctl/board_link.h"
#include "ctl/output.h"

namespace ctl {

namespace {

// How long to wait before asking a worker again that is still finishing its last cycle.
constexpr std::chrono::milliseconds kClaimRetry{2};

// What a state query ended with.
enum class StateOutcome { kNotSynchronised, kSynchronised, kModuleOffline };

// One result of the controller, as relayctl needs it.
struct CloudEvent {
    bool isState = false;
    StateOutcome state = StateOutcome::kNotSynchronised;  // isState
    std::string stateText;                                // kSynchronised
    std::uint32_t code = 0;                               // !isState: the command's result
};

// Results handed over from the controller's workers.
class CloudEvents {
  public:
    void Push(CloudEvent event) {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(event));
        }
        arrived_.notify_all();
    }

    // The next event of the kind (others are dropped); nothing when the deadline passes.
    std::optional<CloudEvent> Next(bool isState, const Deadline& deadline) {
        std::unique_lock lock(mutex_);
        while (true) {
            while (!events_.empty()) {
                CloudEvent event = std::move(events_.front());
                events_.pop_front();
                if (event.isState == isState) return event;
            }
            if (arrived_.wait_until(lock, deadline.End()) == std::cv_status::timeout &&
                events_.empty())
                return std::nullopt;
        }
    }

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<CloudEvent> events_;
};

// The one place that knows the controller's result callback.
cloud::ResultPoster MakeResultPoster(CloudEvents& events) {
    return [&events](int message, std::uint32_t wParam, std::string stateText) {
        if (message != cloud::WM_WEBSTATE) {
            events.Push({false, StateOutcome::kNotSynchronised, {}, wParam});
            return;
        }
        constexpr StateOutcome kByWParam[] = {StateOutcome::kNotSynchronised,
                                              StateOutcome::kSynchronised,
                                              StateOutcome::kModuleOffline};
        const StateOutcome state =
            wParam < std::size(kByWParam) ? kByWParam[wParam] : StateOutcome::kNotSynchronised;
        events.Push({true, state, std::move(stateText), 0});
    };
}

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
          controller_(MakeResultPoster(events_), TimingFor(deadline)) {
        controller_.SetCloudServer(account.server);
        controller_.SetDeviceId(account.deviceId);
        controller_.SetDevicePassword(account.password);
    }

    void Send(const std::string& command) override {
        Claim([&] { return controller_.SendCommand(command); });
        const std::optional<CloudEvent> result = events_.Next(false, deadline_);
        if (!result) throw LinkError(NoAnswerText());
        if (result->code != 0) throw LinkError(CloudCodeText(result->code));
    }

    std::string QueryReport() override {
        Claim([&] { return controller_.RequestState(); });
        const std::optional<CloudEvent> result = events_.Next(true, deadline_);
        if (!result) throw LinkError(NoAnswerText());
        switch (result->state) {
            case StateOutcome::kSynchronised:
                return result->stateText;
            case StateOutcome::kModuleOffline:
                throw LinkError("the module is offline");
            case StateOutcome::kNotSynchronised:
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
