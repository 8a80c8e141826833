// TWebController against the simulated cloud service in every fault the service can show:
// each query and each command ends in its result, and afterwards both workers serve a good
// request again. Runs in the ThreadSanitizer build too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <variant>

#include "cloud/web_controller.h"
#include "sim/cloud_service.h"
#include "sim/relay_bank.h"
#include "tests/support/cloud_results.h"

namespace {

using namespace std::chrono_literals;

constexpr char kDeviceId[] = "ZM470FAULT0001";
constexpr char kPassword[] = "4711";
constexpr auto kBound = 20s;  // generous bound for anything that must happen soon

// Short bounds keep the failing cases quick; one attempt still has ample time on loopback.
constexpr cloud::WebTiming kTiming{
    .requestTimeoutMs = 1000, .queryWaitMs = 4000, .confirmWaitMs = 60'000};
// Longer than one attempt may take: a slow reply always times out.
constexpr auto kSlowDelay = 1500ms;

// One fault and the results it must end in.
struct FaultCase {
    std::string name;
    std::function<void(sim::CloudService&, std::atomic<bool>& boardOnline, cloud::TWebController&)>
        apply;
    cloud::StateResult queryResult;
    std::uint32_t commandResult;
};

std::ostream& operator<<(std::ostream& out, const FaultCase& fault) {
    return out << fault.name;
}

auto Fault(sim::CloudFault fault, int code = 0) {
    return [fault, code](sim::CloudService& service, std::atomic<bool>&, cloud::TWebController&) {
        service.SetFault(fault, code);
    };
}

class CloudFaultsTest : public testing::TestWithParam<FaultCase> {
  protected:
    void SetUp() override {
        service_.AddDevice({kDeviceId, kPassword});
        service_.SetSlowDelay(kSlowDelay);
        std::string error;
        ASSERT_TRUE(service_.Start(&error)) << error;
        controller_ = std::make_unique<cloud::TWebController>(results_.Poster(), kTiming);
        controller_->SetCloudServer("127.0.0.1:" + std::to_string(service_.Port()));
        controller_->SetDeviceId(kDeviceId);
        controller_->SetDevicePassword(kPassword);
    }
    void TearDown() override {
        // The workers go first: an attempt under way must not outlive the service.
        controller_.reset();
        service_.Stop();
    }

    // Wakes the query worker (it frees itself just after posting) and takes its result.
    std::optional<cloud::StateUpdate> Query() {
        if (!Soon([&] { return controller_->RequestState(); })) return std::nullopt;
        return results_.Take<cloud::StateUpdate>(kBound);
    }
    // Hands a command over and takes its result. With keepQuerying, state queries are
    // triggered meanwhile, as the window's timer does, so that an accepted command sees its
    // confirmation.
    std::optional<cloud::CommandOutcome> Command(const std::string& text, bool keepQuerying) {
        if (!Soon([&] { return controller_->SendCommand(text); })) return std::nullopt;
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        while (std::chrono::steady_clock::now() < deadline) {
            if (keepQuerying) {
                controller_->RequestState();
                results_.Drop<cloud::StateUpdate>();
            }
            if (auto result = results_.Take<cloud::CommandOutcome>(20ms)) return result;
        }
        return std::nullopt;
    }
    // Retries a worker's trigger until it is taken, within the bound.
    static bool Soon(const std::function<bool()>& trigger) {
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        while (!trigger()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::yield();
        }
        return true;
    }

    sim::RelayBank bank_;
    std::atomic<bool> boardOnline_{true};
    sim::CloudService service_{bank_, [this] { return boardOnline_.load(); },
                               sim::CloudOptions{.address = "127.0.0.1", .port = 0}};
    testing_support::CloudResults results_;
    std::unique_ptr<cloud::TWebController> controller_;
};

TEST_P(CloudFaultsTest, EndsInItsResultAndTheWorkersGoOn) {
    const FaultCase& fault = GetParam();
    fault.apply(service_, boardOnline_, *controller_);

    const std::optional<cloud::StateUpdate> query = Query();
    ASSERT_TRUE(query.has_value()) << "no state result";
    EXPECT_EQ(query->result, fault.queryResult);
    const bool synchronised = fault.queryResult == cloud::StateResult::kSynchronised;
    EXPECT_EQ(query->stateText, synchronised ? bank_.State(sim::BoardClock::now()) : "");

    const std::optional<cloud::CommandOutcome> command =
        Command("13", fault.commandResult == cloud::kCommandAccepted);
    ASSERT_TRUE(command.has_value()) << "no command result";
    EXPECT_EQ(command->code, fault.commandResult);

    // Back to a sound service: both workers serve again.
    service_.SetFault(sim::CloudFault::kNone);
    boardOnline_ = true;
    controller_->SetDeviceId(kDeviceId);
    controller_->SetDevicePassword(kPassword);
    const std::optional<cloud::StateUpdate> goodQuery = Query();
    ASSERT_TRUE(goodQuery.has_value()) << "no state result after the fault";
    EXPECT_EQ(goodQuery->result, cloud::StateResult::kSynchronised);
    const std::optional<cloud::CommandOutcome> goodCommand = Command("11", true);
    ASSERT_TRUE(goodCommand.has_value()) << "the accepted command was never confirmed";
    EXPECT_EQ(goodCommand->code, cloud::kCommandAccepted);
    EXPECT_EQ(bank_.State(sim::BoardClock::now()).front(), '1');
}

// A query that fails ends unsynchronised, a board away from the service offline ("?"); a
// command that cannot be delivered ends in 3001 and a service code is passed on unchanged.
constexpr auto kSynced = cloud::StateResult::kSynchronised;
constexpr auto kOffline = cloud::StateResult::kModuleOffline;
constexpr auto kFailed = cloud::StateResult::kNotSynchronised;

INSTANTIATE_TEST_SUITE_P(
    EveryFault, CloudFaultsTest,
    testing::Values(
        FaultCase{"None", Fault(sim::CloudFault::kNone), kSynced, 0},
        FaultCase{"SlowerThanTheTimeOut", Fault(sim::CloudFault::kSlow), kFailed, 3001},
        FaultCase{"Http500", Fault(sim::CloudFault::kHttp500), kFailed, 3001},
        FaultCase{"ConnectionReset", Fault(sim::CloudFault::kReset), kFailed, 3001},
        FaultCase{"MalformedXml", Fault(sim::CloudFault::kBadXml), kFailed, 3001},
        FaultCase{"HugeReply", Fault(sim::CloudFault::kHugeBody), kFailed, 3001},
        FaultCase{"Forced4001", Fault(sim::CloudFault::kForceCode, 4001), kSynced, 4001},
        FaultCase{"Forced4002", Fault(sim::CloudFault::kForceCode, 4002), kSynced, 4002},
        FaultCase{"Forced4003", Fault(sim::CloudFault::kForceCode, 4003), kSynced, 4003},
        FaultCase{"Forced4004", Fault(sim::CloudFault::kForceCode, 4004), kSynced, 4004},
        FaultCase{"Forced4005", Fault(sim::CloudFault::kForceCode, 4005), kSynced, 4005},
        FaultCase{"BoardOffline",
                  [](sim::CloudService&, std::atomic<bool>& boardOnline, cloud::TWebController&) {
                      boardOnline = false;
                  },
                  kOffline, 4004},
        // The service answers a query of an unknown device with the code as its text: not a
        // state text of 8 or 16 characters.
        FaultCase{"DeviceNotRegistered",
                  [](sim::CloudService&, std::atomic<bool>&, cloud::TWebController& controller) {
                      controller.SetDeviceId("ZM470UNKNOWN01");
                  },
                  kFailed, 4002},
        FaultCase{"WrongPassword",
                  [](sim::CloudService&, std::atomic<bool>&, cloud::TWebController& controller) {
                      controller.SetDevicePassword("0000");
                  },
                  kFailed, 4001}),
    [](const testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

}  // namespace
