// TWebController and its two workers against a scripted cloud service on loopback.
#include "cloud/web_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cloud/request_payload.h"
#include "cloud/time_bias.h"
#include "tests/cloud/scramble_check.h"
#include "tests/cloud/scripted_cloud.h"
#include "tests/support/cloud_results.h"

namespace cloud {

// How gtest shows the results (found by argument-dependent lookup).
void PrintTo(const StateUpdate& update, std::ostream* out) {
    *out << "state " << static_cast<int>(update.result) << " \"" << update.stateText << '"';
}
void PrintTo(const CommandOutcome& outcome, std::ostream* out) {
    *out << "command " << outcome.code;
}

namespace {

using namespace std::chrono_literals;
using cloud_test::kCommandPath;
using cloud_test::kQueryPath;
using cloud_test::Reply;
using cloud_test::ScriptedCloud;
using cloud_test::XmlReply;

// Fourteen characters, the only id length the controller accepts, as the refused 13, 15 and
// 0-character ids below show.
constexpr char kDeviceId[] = "ABCDEF01234567";
constexpr auto kBound = 10s;        // generous bound for anything that should happen soon
constexpr auto kStopBound = 100ms;  // the controller's part of a 200 ms program close
// A well-formed reply beyond the 1 MiB reply cap.
const std::string kOversizedBody = std::string(1536 * 1024, ' ') + XmlReply("00000000");

// WebResult holds either a state update or a command outcome, so the state and command results of
// a test compare in one list.
WebResult State(StateResult result, std::string text = {}) {
    return StateUpdate{result, std::move(text)};
}
WebResult Synchronised(std::string text) {
    return State(StateResult::kSynchronised, std::move(text));
}
const WebResult kNotSynchronised = State(StateResult::kNotSynchronised);
WebResult Command(std::uint32_t code) {
    return CommandOutcome{code};
}

// The system's tick, shifted so that it reads start now.
TickSource TickFrom(std::uint32_t start) {
    // The shift keeps the wrap: for example, with start 0xFFFFFE00, 600 ms later the tick reads
    // 0xFFFFFE00 + 600, which wraps past zero to 88.
    return [start, base = TickCount()] { return start + TickElapsed(base, TickCount()); };
}

class WebControllerTest : public testing::Test {
  protected:
    // The fields run request timeout, query wait, confirmation wait. These waits are long enough
    // that only a reply or a state can end them within a test.
    static constexpr WebTiming kLongWaits{2000, 60'000, 60'000};

    void Start(WebTiming timing = kLongWaits, WebSources sources = {}) {
        // WebSources holds a tick, a clock and a draw; empty members are left for the controller
        // to fill.
        controller_ = std::make_unique<TWebController>(log_.Poster(), timing, std::move(sources));
        controller_->SetCloudServer(cloud_.Host());
        controller_->SetDeviceId(kDeviceId);
        controller_->SetDevicePassword("123456");
    }
    // Starts a new controller (the previous one is stopped first).
    void Restart(WebTiming timing, WebSources sources = {}) {
        // The old controller is destroyed first, so it stops before a new one posts into the same
        // log.
        controller_.reset();
        Start(timing, std::move(sources));
    }
    // Triggers a query once the worker is free again (it frees itself after posting).
    void RequestStateSoon() {
        // RequestState returns false while the worker is busy, so the attempt is retried until
        // accepted.
        ASSERT_TRUE(Soon([&] { return controller_->RequestState(); }));
    }
    void SendCommandSoon(const std::string& command) {
        ASSERT_TRUE(Soon([&] { return controller_->SendCommand(command); }));
    }
    // Runs one query answered with text and waits for its result.
    void QueryState(const std::string& text) {
        cloud_.Script(kQueryPath, {{200, XmlReply(text)}});
        // The result count is taken before triggering, so the wait below is for exactly this
        // query's result.
        const std::size_t before = log_.All().size();
        RequestStateSoon();
        ASSERT_TRUE(log_.WaitForCount(before + 1, kBound));
    }
    // The last result posted.
    WebResult Last() const {
        const std::vector<WebResult> results = log_.All();
        // The placeholder with text "none" makes a comparison against an empty log fail with a
        // readable value.
        return results.empty() ? State(StateResult::kNotSynchronised, "none") : results.back();
    }
    static bool Soon(const std::function<bool()>& attempt) {
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        // Polls every millisecond for at most kBound.
        while (!attempt()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    // Destroys the controller on another thread and tells whether that ended within bound.
    bool DestroyedWithin(std::chrono::milliseconds bound) {
        // The future returned by std::async waits in its destructor, so a destruction that
        // overruns still ends before this method returns; only the result tells of the overrun.
        auto destroyed = std::async(std::launch::async, [&] { controller_.reset(); });
        return destroyed.wait_for(bound) == std::future_status::ready;
    }

    // Members are destroyed in reverse order, so controller_ goes before log_, which it posts to,
    // and before cloud_.
    ScriptedCloud cloud_;
    testing_support::CloudResults log_;
    std::unique_ptr<TWebController> controller_;
};

TEST(WebTimingTest, TheProgramWaitsFiveAndFifteenSeconds) {
    const WebTiming timing;
    EXPECT_EQ(timing.requestTimeoutMs, 5000u);
    EXPECT_EQ(timing.queryWaitMs, 5000u);
    EXPECT_EQ(timing.confirmWaitMs, 15000u);
}

// Eight and sixteen characters synchronise. Seven characters are kept as the state text but still
// report not synchronised. "?" and unreadable replies leave the previous state text.
TEST_F(WebControllerTest, StateResultsByReply) {
    Start();
    const struct {
        const char* name;
        std::vector<Reply> replies;
        WebResult result;
        std::string stateAfter;
    } cases[] = {
        {"eight characters", {{200, XmlReply("00000000")}}, Synchronised("00000000"), "00000000"},
        {"sixteen characters",
         {{200, XmlReply("1000000000000001")}},
         Synchronised("1000000000000001"),
         "1000000000000001"},
        {"seven characters", {{200, XmlReply("0000000")}}, kNotSynchronised, "0000000"},
        {"question mark", {{200, XmlReply("?")}}, State(StateResult::kModuleOffline), "0000000"},
        {"back to eight", {{200, XmlReply("11110000")}}, Synchronised("11110000"), "11110000"},
        {"not well-formed", {{200, "<string>0000"}}, kNotSynchronised, "11110000"},
        {"no text node", {{200, "<string><a>1</a></string>"}}, kNotSynchronised, "11110000"},
        {"status 500", {{500, ""}, {500, ""}, {500, ""}}, kNotSynchronised, "11110000"},
        // Oversized is unreadable, not a failed try: a second try would get the good reply.
        {"reply too large",
         {{200, kOversizedBody}, {200, XmlReply("00000000")}},
         kNotSynchronised,
         "11110000"},
    };
    // Each case waits for exactly one more result, so a retried case adds one result but several
    // requests.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = log_.All().size();
        cloud_.Script(kQueryPath, c.replies);
        RequestStateSoon();
        ASSERT_TRUE(log_.WaitForCount(before + 1, kBound));
        EXPECT_EQ(Last(), c.result);
        EXPECT_EQ(controller_->StateText(), c.stateAfter);
    }
    // Three attempts for the status 500, one for every other reply.
    EXPECT_EQ(cloud_.Count(kQueryPath), 11u);
    EXPECT_EQ(cloud_.Count(kCommandPath), 0u);
}

TEST_F(WebControllerTest, RequestsCarryTheScrambledCredentialsAndOnlyThreeHeaders) {
    constexpr std::int64_t localMs = 1'765'000'000'000;
    int next = 0;
    std::mutex drawLock;
    // The draw runs on the worker thread, so its counter is guarded by a mutex.
    Start(kLongWaits, {{},
                       [] { return localMs; },
                       [&] {
                           std::lock_guard guard(drawLock);
                           return next++ % 4;
                       }});
    // A non-zero code is posted at once, with no confirmation wait, so each command adds exactly
    // one result.
    cloud_.SetDefault(kCommandPath, {200, XmlReply("4001")});
    QueryState("00000000");
    // User information in the server is dropped: no Authorization header, no secret.
    controller_->SetCloudServer("operator:secret@" + cloud_.Host());
    SendCommandSoon("2X");
    ASSERT_TRUE(log_.WaitForCount(2, kBound));
    SendCommandSoon("1\"\\");
    ASSERT_TRUE(log_.WaitForCount(3, kBound));

    // The controller gets no bias here, so the expected timestamp takes the bias of the process's
    // current zone.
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
        // Two double quotes around the scrambled plain text and the unescaped suffix.
        const std::size_t bodySize = 1 + plain.size() + expected[i].suffix.size() + 1;
        ASSERT_EQ(request.body.size(), bodySize);
        EXPECT_EQ(request.body.front(), '"');
        EXPECT_TRUE(cloud_test::ScrambledFrom(plain, request.body.substr(1, plain.size())));
        EXPECT_EQ(request.body.substr(1 + plain.size()), expected[i].suffix + "\"");

        std::vector<std::pair<std::string, std::string>> headers;
        // The name is taken by value, so lower-casing it leaves the recorded request as it was.
        for (auto [name, value] : request.headers) {
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            headers.emplace_back(name, value);
        }
        // Sorted lower-case pairs make the check independent of header order and case; exactly
        // these three may appear.
        std::sort(headers.begin(), headers.end());
        const std::vector<std::pair<std::string, std::string>> wanted = {
            {"content-length", std::to_string(bodySize)},
            {"content-type", "application/json"},
            {"host", cloud_.Host()}};
        EXPECT_EQ(headers, wanted);
    }
    // The draw captures next and drawLock, locals of this test, so the worker must stop before
    // they go out of scope.
    controller_.reset();  // before the draw's state goes
}

TEST_F(WebControllerTest, NoRequestWithoutAFourteenCharacterDeviceId) {
    Start();
    cloud_.SetDefault(kQueryPath, {200, XmlReply("00000000")});
    // Too short, too long and empty ids are refused at once, and no request reaches the cloud.
    for (const char* deviceId : {"ABCDEF0123456", "ABCDEF012345678", ""}) {
        controller_->SetDeviceId(deviceId);
        EXPECT_FALSE(controller_->RequestState()) << deviceId;
        EXPECT_FALSE(controller_->SendCommand("11")) << deviceId;
    }
    controller_->SetDeviceId(kDeviceId);
    ASSERT_TRUE(controller_->RequestState());
    ASSERT_TRUE(log_.WaitForCount(1, kBound));
    EXPECT_EQ(cloud_.Requests().size(), 1u);
}

TEST_F(WebControllerTest, TriggersDuringARunningQueryAreRefusedNotQueued) {
    Start();
    cloud_.SetDefault(kQueryPath, {200, XmlReply("00000000")});
    cloud_.Hold(kQueryPath);
    ASSERT_TRUE(controller_->RequestState());
    // The second trigger is refused even before the first request arrives, so the claim happens in
    // RequestState itself.
    EXPECT_FALSE(controller_->RequestState());  // claimed before the worker has even woken
    ASSERT_TRUE(cloud_.WaitForCount(kQueryPath, 1));
    EXPECT_FALSE(controller_->RequestState());
    cloud_.Release(kQueryPath);
    ASSERT_TRUE(log_.WaitForCount(1, kBound));
    RequestStateSoon();
    ASSERT_TRUE(log_.WaitForCount(2, kBound));
    // Only two requests arrive, so no refused trigger was queued.
    EXPECT_EQ(cloud_.Count(kQueryPath), 2u);
    EXPECT_EQ(log_.All(), (std::vector{Synchronised("00000000"), Synchronised("00000000")}));
}

TEST_F(WebControllerTest, AttemptsRepeatTheSameBodyUntilTheFirstSuccess) {
    Start();
    cloud_.Script(kQueryPath, {{500, ""}, {503, ""}, {200, XmlReply("00000000")}});
    RequestStateSoon();
    ASSERT_TRUE(log_.WaitForCount(1, kBound));
    EXPECT_EQ(Last(), Synchronised("00000000"));
    const std::vector<cloud_test::ReceivedRequest> requests = cloud_.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // Every retry sends an identical body: the timestamp and the draws are not taken again.
    EXPECT_EQ(requests[1].body, requests[0].body);
    EXPECT_EQ(requests[2].body, requests[0].body);

    // The fourth, successful reply is never reached: a command stops after three failed attempts.
    cloud_.Script(kCommandPath, {{500, ""}, {500, ""}, {500, ""}, {200, XmlReply("4001")}});
    SendCommandSoon("11");
    ASSERT_TRUE(log_.WaitForCount(2, kBound));
    EXPECT_EQ(Last(), WebResult(CommandOutcome{3001, 500}));  // with the service's own status
    EXPECT_EQ(cloud_.Count(kCommandPath), 3u);
}

TEST_F(WebControllerTest, AServiceThatHangsUpGetsEachRequestAtMostThreeTimes) {
    // The first exchange leaves a connection that could be kept alive; every later one is
    // closed by the service without an answer. A client that resends silently on a reused
    // connection would post four times.
    Start();
    const struct {
        const char* path;
        std::function<bool()> trigger;
        WebResult failed;
    } cases[] = {
        {kQueryPath, [&] { return controller_->RequestState(); }, kNotSynchronised},
        {kCommandPath, [&] { return controller_->SendCommand("11"); }, Command(3001)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Reply hangUp;
        hangUp.hangUp = true;
        cloud_.Script(c.path, {{200, XmlReply("4001")}});
        cloud_.SetDefault(c.path, hangUp);
        const std::size_t before = log_.All().size();
        ASSERT_TRUE(Soon(c.trigger));
        ASSERT_TRUE(log_.WaitForCount(before + 1, kBound));
        // Posts counted after the first exchange, so the difference below counts only the failing
        // request's attempts.
        const std::size_t posts = cloud_.Count(c.path);
        ASSERT_TRUE(Soon(c.trigger));
        ASSERT_TRUE(log_.WaitForCount(before + 2, kBound));
        EXPECT_EQ(Last(), c.failed);
        EXPECT_EQ(cloud_.Count(c.path) - posts, 3u);
    }
}

TEST_F(WebControllerTest, TimeOutsAndRefusedConnectionsFailAfterThreeAttempts) {
    // A 200 ms request timeout against replies delayed 2 s, so each attempt times out.
    Start({200, 60'000, 60'000});
    cloud_.SetDefault(kQueryPath, {200, XmlReply("00000000"), 2s});
    RequestStateSoon();
    ASSERT_TRUE(log_.WaitForCount(1, kBound));
    EXPECT_EQ(Last(), kNotSynchronised);
    EXPECT_EQ(cloud_.Count(kQueryPath), 3u);

    // Port 1 refuses the connection, so every attempt fails at once.
    controller_->SetCloudServer("127.0.0.1:1");  // nothing listens there
    RequestStateSoon();
    ASSERT_TRUE(log_.WaitForCount(2, kBound));
    EXPECT_EQ(Last(), kNotSynchronised);
    SendCommandSoon("11");
    ASSERT_TRUE(log_.WaitForCount(3, kBound));
    EXPECT_EQ(Last(), Command(3001));
}

TEST_F(WebControllerTest, NonZeroCodesArePostedAtOnceAndUnreadableRepliesAs3001) {
    // A reply of "0" is left out here: it starts the confirmation wait instead of a result.
    Start();  // a 60 s confirmation wait: any result here comes without it
    const struct {
        std::string body;
        std::uint32_t code;
    } cases[] = {
        {XmlReply("4004"), 4004}, {XmlReply("4100"), 4100}, {XmlReply("-1"), 4294967295u},
        {XmlReply("abc"), 3001},  {"<string>0", 3001},      {XmlReply(""), 3001},
        {XmlReply("4002"), 4002}, {kOversizedBody, 3001},
    };
    std::size_t count = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        cloud_.Script(kCommandPath, {{200, c.body}});
        SendCommandSoon("11");
        ASSERT_TRUE(log_.WaitForCount(++count, kBound));
        EXPECT_EQ(Last(), Command(c.code));
    }
    // One request per case: an unreadable reply is not retried.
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
    // Each case starts a fresh controller, so no earlier confirmation wait is still running.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        Restart(kLongWaits);  // the wait cannot run out
        cloud_.SetDefault(kCommandPath, {200, XmlReply("0")});
        // The state at acceptance is what the later states are compared against.
        QueryState(c.atAccept);
        const std::size_t commands = cloud_.Count(kCommandPath);
        SendCommandSoon(c.command);
        ASSERT_TRUE(cloud_.WaitForCount(kCommandPath, commands + 1));

        // A query is taken only once the command has been accepted, so each checks it.
        const std::size_t before = log_.All().size();
        QueryState(c.unchanged);
        QueryState(c.done);
        ASSERT_TRUE(log_.WaitForCount(before + 3, kBound));
        const std::vector<WebResult> results = log_.All();
        EXPECT_EQ(results[before], Synchronised(c.unchanged));
        EXPECT_EQ(results[before + 1], Synchronised(c.done));
        // The command result comes after the state that confirms it.
        EXPECT_EQ(results[before + 2], Command(0));
    }
}

TEST_F(WebControllerTest, UnconfirmedCommandReportsZeroWhenTheWaitRunsOutAcrossTheTickWrap) {
    // Channel 9 never shows in an 8-character state; the wait ends on the tick alone. The
    // second tick starts half a second before the 32-bit tick wraps, so that the wrap falls
    // within the one-second wait.
    constexpr std::uint32_t kConfirmWaitMs = 1000;
    for (const std::uint32_t start : {1000u, 0xFFFFFE00u}) {
        SCOPED_TRACE(start);
        const TickSource tick = TickFrom(start);
        // Only the tick is injected; the clock and the draw are left empty.
        Restart({2000, 60'000, kConfirmWaitMs}, {tick, {}, {}});
        cloud_.SetDefault(kCommandPath, {200, XmlReply("0")});
        QueryState("00000000");
        const std::size_t before = log_.All().size();
        const std::size_t commands = cloud_.Count(kCommandPath);
        const std::uint32_t sent = tick();
        SendCommandSoon("19");
        ASSERT_TRUE(cloud_.WaitForCount(kCommandPath, commands + 1));
        // An eight-character state, which cannot show channel 9, so the command result can only
        // come from the elapsed wait.
        QueryState("11111111");
        ASSERT_TRUE(log_.WaitForCount(before + 2, kBound));
        EXPECT_EQ(Last(), Command(0));
        EXPECT_GE(TickElapsed(sent, tick()), kConfirmWaitMs) << "the wait ended early";
        // For the start near the wrap, a tick smaller than the one at sending shows that the tick
        // wrapped during the wait.
        if (start > 0x80000000u) {
            EXPECT_GT(sent, tick()) << "the wait did not span the wrap";
        }
    }
}

TEST_F(WebControllerTest, CommandWaitsForARunningQuery) {
    Start();
    cloud_.SetDefault(kQueryPath, {200, XmlReply("00000000")});
    cloud_.SetDefault(kCommandPath, {200, XmlReply("4003")});
    cloud_.Hold(kQueryPath);
    ASSERT_TRUE(controller_->RequestState());
    ASSERT_TRUE(cloud_.WaitForCount(kQueryPath, 1));
    ASSERT_TRUE(controller_->SendCommand("11"));
    // Without this pause, a command sent at once would not yet show in the count.
    std::this_thread::sleep_for(100ms);  // time for a command that does not wait to go out
    EXPECT_EQ(cloud_.Count(kCommandPath), 0u);
    cloud_.Release(kQueryPath);
    ASSERT_TRUE(log_.WaitForCount(2, kBound));
    EXPECT_EQ(log_.All(), (std::vector{Synchronised("00000000"), Command(4003)}));
}

TEST_F(WebControllerTest, CommandReports3002WhenTheQueryOutlastsTheWait) {
    constexpr std::uint32_t kQueryWaitMs = 300;
    Start({2000, kQueryWaitMs, 60'000});
    cloud_.SetDefault(kQueryPath, {200, XmlReply("00000000")});
    cloud_.Hold(kQueryPath);
    ASSERT_TRUE(controller_->RequestState());
    ASSERT_TRUE(cloud_.WaitForCount(kQueryPath, 1));
    // Taken before SendCommand, so the elapsed time measured below can only overstate the worker's
    // wait.
    const std::uint32_t sent = TickCount();  // the tick the worker measures its wait with
    ASSERT_TRUE(controller_->SendCommand("11"));
    ASSERT_TRUE(log_.WaitForCount(1, kBound));
    EXPECT_GE(TickElapsed(sent, TickCount()), kQueryWaitMs) << "the wait ended early";
    EXPECT_EQ(Last(), Command(3002));
    // 3002 is posted without the command ever reaching the service; the held query still finishes
    // after release.
    EXPECT_EQ(cloud_.Count(kCommandPath), 0u);
    cloud_.Release(kQueryPath);
    ASSERT_TRUE(log_.WaitForCount(2, kBound));
    EXPECT_EQ(Last(), Synchronised("00000000"));
}

TEST_F(WebControllerTest, QueriesAreRefusedWhileACommandPostsAndRunDuringItsConfirmation) {
    Start();
    QueryState("00000000");
    cloud_.SetDefault(kCommandPath, {200, XmlReply("0")});
    cloud_.Hold(kCommandPath);
    SendCommandSoon("11");
    // While a command is posting, a second command is refused too.
    EXPECT_FALSE(controller_->SendCommand("21"));
    ASSERT_TRUE(cloud_.WaitForCount(kCommandPath, 1));
    EXPECT_FALSE(controller_->RequestState());
    cloud_.Release(kCommandPath);

    // "10000000" is the state that confirms command "11", so Command(0) follows it.
    QueryState("10000000");  // runs once the command waits, and confirms it
    ASSERT_TRUE(log_.WaitForCount(3, kBound));
    EXPECT_EQ(log_.All(),
              (std::vector{Synchronised("00000000"), Synchronised("10000000"), Command(0)}));
    EXPECT_EQ(cloud_.Count(kQueryPath), 2u);
}

TEST_F(WebControllerTest, DestructionCutsASlowTransferAtOnce) {
    // Only destruction can end this transfer, since the request timeout is 60 s.
    Start({60'000, 5000, 15'000});  // the held reply would keep an uncut transfer for 30 s
    cloud_.SetDefault(kQueryPath, {200, XmlReply("00000000")});
    cloud_.Hold(kQueryPath);
    ASSERT_TRUE(controller_->RequestState());
    ASSERT_TRUE(cloud_.WaitForCount(kQueryPath, 1));
    // The program must close within 200 ms; a transfer cut only when libcurl next calls
    // back (about once a second) misses this bound.
    EXPECT_TRUE(DestroyedWithin(kStopBound));
    // A transfer cut by destruction posts no result.
    EXPECT_TRUE(log_.All().empty());
    EXPECT_EQ(cloud_.Count(kQueryPath), 1u);
}

TEST_F(WebControllerTest, DestructionEndsTheConfirmationWait) {
    // The 60 s confirmation wait can end here only through destruction, which must post no command
    // result.
    Start(WebTiming{1000, 5000, 60'000});
    QueryState("00000000");
    cloud_.SetDefault(kCommandPath, {200, XmlReply("0")});
    SendCommandSoon("11");
    ASSERT_TRUE(cloud_.WaitForCount(kCommandPath, 1));
    EXPECT_TRUE(DestroyedWithin(kStopBound));
    EXPECT_EQ(log_.All(), std::vector{Synchronised("00000000")});
}

}  // namespace
}  // namespace cloud
