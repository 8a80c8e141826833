// TWebController and its two workers against a scripted cloud service on loopback.
#include "cloud/web_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cloud/request_payload.h"
#include "cloud/time_bias.h"
#include "tests/cloud/scramble_check.h"
#include "tests/cloud/scripted_cloud.h"

namespace cloud {
namespace {

using namespace std::chrono_literals;
using cloud_test::kCommandPath;
using cloud_test::kQueryPath;
using cloud_test::Reply;
using cloud_test::ScriptedCloud;
using cloud_test::XmlReply;

constexpr char kDeviceId[] = "ABCDEF01234567";
constexpr auto kBound = 10s;  // generous bound for anything that should happen soon

struct Result {
    int message;
    std::uint32_t wParam;
    std::string stateText;
    bool operator==(const Result&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Result& result) {
    return out << (result.message == WM_WEBSTATE ? "WM_WEBSTATE " : "WM_WEBCMD ") << result.wParam
               << " \"" << result.stateText << '"';
}

Result State(std::uint32_t wParam, std::string text = {}) {
    return {WM_WEBSTATE, wParam, std::move(text)};
}
Result Command(std::uint32_t code) {
    return {WM_WEBCMD, code, {}};
}

// Collects the posted results, as the window's queue would.
class ResultLog {
  public:
    ResultPoster Poster() {
        return [this](int message, std::uint32_t wParam, std::string stateText) {
            {
                std::lock_guard guard(lock_);
                results_.push_back({message, wParam, std::move(stateText)});
            }
            changed_.notify_all();
        };
    }
    std::vector<Result> Results() const {
        std::lock_guard guard(lock_);
        return results_;
    }
    // Waits until count results have been posted.
    bool WaitForCount(std::size_t count) const {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, kBound, [&] { return results_.size() >= count; });
    }

  private:
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::vector<Result> results_;
};

// A tick the test moves by hand. Counting its reads shows that a waiting worker has looked
// at its condition again.
class ManualTick {
  public:
    explicit ManualTick(std::uint32_t start) : now_(start) {}
    TickSource Source() {
        return [this] {
            std::lock_guard guard(lock_);
            ++reads_;
            changed_.notify_all();
            return now_;
        };
    }
    void Advance(std::uint32_t ms) {
        std::lock_guard guard(lock_);
        now_ += ms;
    }
    // Waits until the tick has been read twice more: a polling worker has then checked its
    // condition at least once after this call.
    bool WaitForPolls() {
        std::unique_lock guard(lock_);
        const std::uint64_t target = reads_ + 2;
        return changed_.wait_for(guard, kBound, [&] { return reads_ >= target; });
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::uint32_t now_;
    std::uint64_t reads_ = 0;
};

class WebControllerTest : public testing::Test {
  protected:
    static constexpr WebTiming kLongWaits{2000, 60'000, 60'000};

    void Start(WebTiming timing = kLongWaits, WebSources sources = {}) {
        controller_ = std::make_unique<TWebController>(log_.Poster(), timing, std::move(sources));
        controller_->SetCloudServer(cloud_.Host());
        controller_->SetDeviceId(kDeviceId);
        controller_->SetDevicePassword("123456");
    }
    // Starts with a tick the test moves by hand (a previous controller is stopped first).
    ManualTick& StartWithTick(std::uint32_t start, WebTiming timing) {
        controller_.reset();
        tick_ = std::make_unique<ManualTick>(start);
        Start(timing, {tick_->Source(), {}, {}});
        return *tick_;
    }
    // Triggers a query once the worker is free again (it frees itself after posting).
    void RequestStateSoon() {
        ASSERT_TRUE(Soon([&] { return controller_->RequestState(); }));
    }
    void SendCommandSoon(const std::string& command) {
        ASSERT_TRUE(Soon([&] { return controller_->SendCommand(command); }));
    }
    // Runs one query answered with text and waits for its result.
    void QueryState(const std::string& text) {
        cloud_.Script(kQueryPath, {{200, XmlReply(text)}});
        const std::size_t before = log_.Results().size();
        RequestStateSoon();
        ASSERT_TRUE(log_.WaitForCount(before + 1));
    }
    // The last result posted.
    Result Last() const {
        const std::vector<Result> results = log_.Results();
        return results.empty() ? Result{0, 0, "none"} : results.back();
    }
    static bool Soon(const std::function<bool()>& attempt) {
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        while (!attempt()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    // Destroys the controller on another thread and tells whether that ended within kBound.
    bool DestroyedWithinBound() {
        auto destroyed = std::async(std::launch::async, [&] { controller_.reset(); });
        return destroyed.wait_for(kBound) == std::future_status::ready;
    }

    ScriptedCloud cloud_;
    ResultLog log_;
    std::unique_ptr<ManualTick> tick_;
    std::unique_ptr<TWebController> controller_;
};

TEST_F(WebControllerTest, StateResultsByReply) {
    Start();
    const struct {
        const char* name;
        std::vector<Reply> replies;
        Result result;
        std::string stateAfter;
    } cases[] = {
        {"eight characters", {{200, XmlReply("00000000")}}, State(1, "00000000"), "00000000"},
        {"sixteen characters",
         {{200, XmlReply("1000000000000001")}},
         State(1, "1000000000000001"),
         "1000000000000001"},
        {"seven characters", {{200, XmlReply("0000000")}}, State(0), "0000000"},
        {"question mark", {{200, XmlReply("?")}}, State(2), "0000000"},
        {"back to eight", {{200, XmlReply("11110000")}}, State(1, "11110000"), "11110000"},
        {"not well-formed", {{200, "<string>0000"}}, State(0), "11110000"},
        {"no text node", {{200, "<string><a>1</a></string>"}}, State(0), "11110000"},
        {"status 500", {{500, ""}, {500, ""}, {500, ""}}, State(0), "11110000"},
        {"reply too large",
         {{200, std::string(1536 * 1024, ' ') + XmlReply("00000000")},
          {200, std::string(1536 * 1024, ' ') + XmlReply("00000000")},
          {200, std::string(1536 * 1024, ' ') + XmlReply("00000000")}},
         State(0),
         "11110000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = log_.Results().size();
        cloud_.Script(kQueryPath, c.replies);
        RequestStateSoon();
        ASSERT_TRUE(log_.WaitForCount(before + 1));
        EXPECT_EQ(Last(), c.result);
        EXPECT_EQ(controller_->StateText(), c.stateAfter);
    }
    EXPECT_EQ(cloud_.Count(kQueryPath), 13u);  // three attempts for each failure
    EXPECT_EQ(cloud_.Count(kCommandPath), 0u);
}

TEST_F(WebControllerTest, RequestsCarryTheScrambledCredentialsAndOnlyThreeHeaders) {
    constexpr std::int64_t localMs = 1'765'000'000'000;
    int next = 0;
    std::mutex drawLock;
    Start(kLongWaits, {{},
                       [] { return localMs; },
                       [&] {
                           std::lock_guard guard(drawLock);
                           return next++ % 4;
                       }});
    cloud_.SetDefault(kCommandPath, {200, XmlReply("4001")});
    QueryState("00000000");
    SendCommandSoon("2X");
    ASSERT_TRUE(log_.WaitForCount(2));
    SendCommandSoon("1\"\\");
    ASSERT_TRUE(log_.WaitForCount(3));

    const std::string plain = TimestampText(localMs, ReadTimeBias()) + "," + kDeviceId + ",123456";
    const std::vector<cloud_test::ReceivedRequest> requests = cloud_.Requests();
    ASSERT_EQ(requests.size(), 3u);
    const struct {
        const char* path;
        std::string suffix;
    } expected[] = {{kQueryPath, ""}, {kCommandPath, "=2X"}, {kCommandPath, "=1\"\\"}};
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const cloud_test::ReceivedRequest& request = requests[i];
        SCOPED_TRACE(request.body);
        EXPECT_EQ(request.path, expected[i].path);
        const std::size_t bodySize = 1 + plain.size() + expected[i].suffix.size() + 1;
        ASSERT_EQ(request.body.size(), bodySize);
        EXPECT_EQ(request.body.front(), '"');
        EXPECT_TRUE(cloud_test::ScrambledFrom(plain, request.body.substr(1, plain.size())));
        EXPECT_EQ(request.body.substr(1 + plain.size()), expected[i].suffix + "\"");

        std::vector<std::pair<std::string, std::string>> headers;
        for (auto [name, value] : request.headers) {
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            headers.emplace_back(name, value);
        }
        std::sort(headers.begin(), headers.end());
        const std::vector<std::pair<std::string, std::string>> wanted = {
            {"content-length", std::to_string(bodySize)},
            {"content-type", "application/json"},
            {"host", cloud_.Host()}};
        EXPECT_EQ(headers, wanted);
    }
    controller_.reset();  // before the draw's state goes
}

TEST_F(WebControllerTest, NoRequestWithoutAFourteenCharacterDeviceId) {
    Start();
    cloud_.SetDefault(kQueryPath, {200, XmlReply("00000000")});
    for (const char* deviceId : {"ABCDEF0123456", "ABCDEF012345678", ""}) {
        controller_->SetDeviceId(deviceId);
        EXPECT_FALSE(controller_->RequestState()) << deviceId;
        EXPECT_FALSE(controller_->SendCommand("11")) << deviceId;
    }
    controller_->SetDeviceId(kDeviceId);
    ASSERT_TRUE(controller_->RequestState());
    ASSERT_TRUE(log_.WaitForCount(1));
    EXPECT_EQ(cloud_.Requests().size(), 1u);
}

TEST_F(WebControllerTest, TriggersDuringARunningQueryAreRefusedNotQueued) {
    Start();
    cloud_.SetDefault(kQueryPath, {200, XmlReply("00000000")});
    cloud_.Hold(kQueryPath);
    ASSERT_TRUE(controller_->RequestState());
    EXPECT_FALSE(controller_->RequestState());  // claimed before the worker has even woken
    ASSERT_TRUE(cloud_.WaitForCount(kQueryPath, 1));
    EXPECT_FALSE(controller_->RequestState());
    cloud_.Release(kQueryPath);
    ASSERT_TRUE(log_.WaitForCount(1));
    RequestStateSoon();
    ASSERT_TRUE(log_.WaitForCount(2));
    EXPECT_EQ(cloud_.Count(kQueryPath), 2u);
    EXPECT_EQ(log_.Results(), (std::vector{State(1, "00000000"), State(1, "00000000")}));
}

TEST_F(WebControllerTest, AttemptsRepeatTheSameBodyUntilTheFirstSuccess) {
    Start();
    cloud_.Script(kQueryPath, {{500, ""}, {503, ""}, {200, XmlReply("00000000")}});
    RequestStateSoon();
    ASSERT_TRUE(log_.WaitForCount(1));
    EXPECT_EQ(Last(), State(1, "00000000"));
    const std::vector<cloud_test::ReceivedRequest> requests = cloud_.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].body, requests[0].body);
    EXPECT_EQ(requests[2].body, requests[0].body);

    cloud_.Script(kCommandPath, {{500, ""}, {500, ""}, {500, ""}, {200, XmlReply("4001")}});
    SendCommandSoon("11");
    ASSERT_TRUE(log_.WaitForCount(2));
    EXPECT_EQ(Last(), Command(3001));
    EXPECT_EQ(cloud_.Count(kCommandPath), 3u);
}

TEST_F(WebControllerTest, TimeOutsAndRefusedConnectionsFailAfterThreeAttempts) {
    Start({200, 60'000, 60'000});
    cloud_.SetDefault(kQueryPath, {200, XmlReply("00000000"), 2s});
    RequestStateSoon();
    ASSERT_TRUE(log_.WaitForCount(1));
    EXPECT_EQ(Last(), State(0));
    EXPECT_EQ(cloud_.Count(kQueryPath), 3u);

    controller_->SetCloudServer("127.0.0.1:1");  // nothing listens there
    RequestStateSoon();
    ASSERT_TRUE(log_.WaitForCount(2));
    EXPECT_EQ(Last(), State(0));
    SendCommandSoon("11");
    ASSERT_TRUE(log_.WaitForCount(3));
    EXPECT_EQ(Last(), Command(3001));
}

TEST_F(WebControllerTest, NonZeroCodesArePostedAtOnceAndUnreadableRepliesAs3001) {
    Start();  // a 60 s confirmation wait: any result here comes without it
    const struct {
        std::string body;
        std::uint32_t code;
    } cases[] = {
        {XmlReply("4004"), 4004}, {XmlReply("4100"), 4100}, {XmlReply("-1"), 4294967295u},
        {XmlReply("abc"), 3001},  {"<string>0", 3001},      {XmlReply(""), 3001},
        {XmlReply("4002"), 4002},
    };
    std::size_t count = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        cloud_.Script(kCommandPath, {{200, c.body}});
        SendCommandSoon("11");
        ASSERT_TRUE(log_.WaitForCount(++count));
        EXPECT_EQ(Last(), Command(c.code));
    }
    EXPECT_EQ(cloud_.Count(kCommandPath), std::size(cases));
}

TEST_F(WebControllerTest, AcceptedCommandEndsWithTheStateThatShowsIt) {
    const std::string off16(16, '0');
    const struct {
        const char* command;
        std::string atAccept;
        std::string unchanged;  // a state that does not show the command
        std::string done;       // the first state that does
    } cases[] = {
        {"21", "11111111", "11111111", "01111111"},
        {"1G", off16, "1111111111111110", "0000000000000001"},
        {"1X", "00000000", "00000000", "00100000"},
        {"2X", "11111111", "11111111", "11111101"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        ManualTick& tick = StartWithTick(1000, kLongWaits);  // the wait cannot run out
        cloud_.SetDefault(kCommandPath, {200, XmlReply("0")});
        QueryState(c.atAccept);
        const std::size_t commands = cloud_.Count(kCommandPath);
        SendCommandSoon(c.command);
        ASSERT_TRUE(cloud_.WaitForCount(kCommandPath, commands + 1));
        ASSERT_TRUE(tick.WaitForPolls());  // waiting for confirmation now

        QueryState(c.unchanged);
        ASSERT_TRUE(tick.WaitForPolls());
        EXPECT_EQ(Last(), State(1, c.unchanged));

        const std::size_t before = log_.Results().size();
        QueryState(c.done);
        ASSERT_TRUE(log_.WaitForCount(before + 2));
        const std::vector<Result> results = log_.Results();
        EXPECT_EQ(results[before], State(1, c.done));
        EXPECT_EQ(results[before + 1], Command(0));
    }
}

TEST_F(WebControllerTest, UnconfirmedCommandReportsZeroWhenTheWaitRunsOutAcrossTheTickWrap) {
    // Channel 9 never shows in an 8-character state; the wait ends on the tick alone. The
    // second start lies 256 ms before the 32-bit tick wraps.
    for (const std::uint32_t start : {1000u, 0xFFFFFF00u}) {
        SCOPED_TRACE(start);
        ManualTick& tick = StartWithTick(start, {2000, 60'000, 1000});
        cloud_.SetDefault(kCommandPath, {200, XmlReply("0")});
        QueryState("00000000");
        const std::size_t commands = cloud_.Count(kCommandPath);
        SendCommandSoon("19");
        ASSERT_TRUE(cloud_.WaitForCount(kCommandPath, commands + 1));
        ASSERT_TRUE(tick.WaitForPolls());  // the wait has started
        QueryState("11111111");

        tick.Advance(999);
        ASSERT_TRUE(tick.WaitForPolls());
        EXPECT_EQ(Last(), State(1, "11111111"));
        const std::size_t before = log_.Results().size();
        tick.Advance(1);
        ASSERT_TRUE(log_.WaitForCount(before + 1));
        EXPECT_EQ(Last(), Command(0));
    }
}

TEST_F(WebControllerTest, CommandWaitsForARunningQueryOrReports3002) {
    ManualTick& tick = StartWithTick(5000, {2000, 5000, 60'000});
    cloud_.SetDefault(kQueryPath, {200, XmlReply("00000000")});
    cloud_.SetDefault(kCommandPath, {200, XmlReply("4003")});

    // The query ends within the wait: the command follows it.
    cloud_.Hold(kQueryPath);
    ASSERT_TRUE(controller_->RequestState());
    ASSERT_TRUE(cloud_.WaitForCount(kQueryPath, 1));
    ASSERT_TRUE(controller_->SendCommand("11"));
    tick.Advance(4999);
    ASSERT_TRUE(tick.WaitForPolls());
    EXPECT_EQ(cloud_.Count(kCommandPath), 0u);
    cloud_.Release(kQueryPath);
    ASSERT_TRUE(log_.WaitForCount(2));
    EXPECT_EQ(log_.Results(), (std::vector{State(1, "00000000"), Command(4003)}));

    // The query outlasts the wait: 3002, and nothing is sent.
    cloud_.Hold(kQueryPath);
    RequestStateSoon();
    ASSERT_TRUE(cloud_.WaitForCount(kQueryPath, 2));
    SendCommandSoon("11");
    ASSERT_TRUE(tick.WaitForPolls());
    tick.Advance(5000);
    ASSERT_TRUE(log_.WaitForCount(3));
    EXPECT_EQ(Last(), Command(3002));
    EXPECT_EQ(cloud_.Count(kCommandPath), 1u);
    cloud_.Release(kQueryPath);
    ASSERT_TRUE(log_.WaitForCount(4));
    EXPECT_EQ(Last(), State(1, "00000000"));
}

TEST_F(WebControllerTest, QueriesAreRefusedWhileACommandPostsAndRunDuringItsConfirmation) {
    ManualTick& tick = StartWithTick(0, kLongWaits);
    QueryState("00000000");
    cloud_.SetDefault(kCommandPath, {200, XmlReply("0")});
    cloud_.Hold(kCommandPath);
    SendCommandSoon("11");
    EXPECT_FALSE(controller_->SendCommand("21"));
    ASSERT_TRUE(cloud_.WaitForCount(kCommandPath, 1));
    EXPECT_FALSE(controller_->RequestState());
    cloud_.Release(kCommandPath);
    ASSERT_TRUE(tick.WaitForPolls());  // waiting for confirmation now

    QueryState("10000000");  // runs while the command waits, and confirms it
    ASSERT_TRUE(log_.WaitForCount(3));
    EXPECT_EQ(log_.Results(),
              (std::vector{State(1, "00000000"), State(1, "10000000"), Command(0)}));
    EXPECT_EQ(cloud_.Count(kQueryPath), 2u);
}

TEST_F(WebControllerTest, DestructionCutsASlowTransferShort) {
    Start({60'000, 5000, 15'000});  // the held reply would keep an uncut transfer for 30 s
    cloud_.SetDefault(kQueryPath, {200, XmlReply("00000000")});
    cloud_.Hold(kQueryPath);
    ASSERT_TRUE(controller_->RequestState());
    ASSERT_TRUE(cloud_.WaitForCount(kQueryPath, 1));
    EXPECT_TRUE(DestroyedWithinBound());
    EXPECT_TRUE(log_.Results().empty());
    EXPECT_EQ(cloud_.Count(kQueryPath), 1u);
}

TEST_F(WebControllerTest, DestructionEndsTheConfirmationWait) {
    Start(WebTiming{1000, 5000, 60'000});
    QueryState("00000000");
    cloud_.SetDefault(kCommandPath, {200, XmlReply("0")});
    SendCommandSoon("11");
    ASSERT_TRUE(cloud_.WaitForCount(kCommandPath, 1));
    EXPECT_TRUE(DestroyedWithinBound());
    EXPECT_EQ(log_.Results(), std::vector{State(1, "00000000")});
}

}  // namespace
}  // namespace cloud
