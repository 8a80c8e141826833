// The simulated cloud service over real HTTP on loopback, with payloads built by the
// client's own payload builder and replies read by the client's own XML reader.
#include "sim/cloud_service.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "cloud/http_client.h"
#include "cloud/request_payload.h"
#include "cloud/xml_reply.h"
#include "tests/support/test_sandbox.h"

namespace {

// The block passed to LoopbackAddress. Each test passes its own host number, so no two tests here
// bind the same address.
constexpr int kBlock = 3;
const std::string kId(sim::kDemoDeviceId);
const std::string kPassword(sim::kDemoDevicePassword);

// The body a client sends: a JSON string holding a fresh payload (UTC clock, bias 0).
std::string Body(const std::string& id, const std::string& password,
                 const std::string& command = "", bool isCommand = false) {
    // A new builder per body stamps the payload with the current wall-clock milliseconds. The
    // stale-timestamp case shows a payload stamped far in the past is refused, so each body is
    // built just before it is posted.
    const cloud::PayloadBuilder builder(
        0,
        [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
        },
        cloud::MakeClockSeededDraw());
    // The quotes make the body a JSON string. The unquoted "13" in the refusal table gets 4001.
    return "\"" + builder.BuildPayload({"", id, password, command}, isCommand) + "\"";
}

std::string QueryBody() {
    return Body(kId, kPassword);
}
std::string CommandBody(const std::string& command) {
    return Body(kId, kPassword, command, true);
}

// A service of its own on 127.0.3.<n>, any free port, the demo device registered.
class CloudServiceTest : public ::testing::Test {
  protected:
    // Port 0 lets the system pick a free port, which is read back through Port() only after Start
    // succeeds. online_ is atomic because a test flips it while the service is running.
    void StartService(int n, int stateLength = 16) {
        sim::CloudOptions options;
        options.address = testing_support::LoopbackAddress(kBlock, n);
        options.port = 0;
        options.stateLength = stateLength;
        service_ = std::make_unique<sim::CloudService>(
            bank_, [this] { return online_.load(); }, options);
        service_->AddDevice({kId, kPassword});
        std::string error;
        ASSERT_TRUE(service_->Start(&error)) << error;
        client_ = std::make_unique<httplib::Client>(options.address, service_->Port());
        // Ten seconds leaves room for slow replies. SlowReplyOutlastsAClientTimeout lowers the
        // timeout to 100 ms and then restores it.
        client_->set_read_timeout(10, 0);
    }

    // POSTs a body; the result is null when no HTTP reply came.
    httplib::Result Post(std::string_view path, const std::string& body) {
        return client_->Post(std::string(path), body, "application/json");
    }

    // The document element's text of a successful reply ("<no reply>" etc. otherwise).
    std::string Text(std::string_view path, const std::string& body) {
        // Folds a missing reply, a non-200 status and an unparsable body into marker strings, so
        // one EXPECT_EQ checks both what went wrong and the reply text.
        const httplib::Result result = Post(path, body);
        if (!result) return "<no reply>";
        if (result->status != 200) return "<status " + std::to_string(result->status) + ">";
        return cloud::DocumentElementText(result->body).value_or("<not xml>");
    }

    // Reads the relay bank directly, not through the service, so a test can check that a refused
    // or faulty request switched nothing.
    std::string State() { return bank_.State(sim::BoardClock::now()); }

    sim::RelayBank bank_;
    std::atomic<bool> online_{true};
    std::unique_ptr<sim::CloudService> service_;
    std::unique_ptr<httplib::Client> client_;
};

TEST_F(CloudServiceTest, QueriesAndSwitchesTheBoard) {
    StartService(20);
    // Trace: all 16 relays start off. "13" turns on channel 3 and "1G" turns on channel 16, giving
    // "0010000000000001". "2X" then turns every channel off, and each accepted command answers
    // "0".
    EXPECT_EQ(Text(sim::kCloudQueryPath, QueryBody()), "0000000000000000");
    EXPECT_EQ(Text(sim::kCloudCommandPath, CommandBody("13")), "0");
    EXPECT_EQ(Text(sim::kCloudCommandPath, CommandBody("1G")), "0");
    EXPECT_EQ(State(), "0010000000000001");
    EXPECT_EQ(Text(sim::kCloudQueryPath, QueryBody()), "0010000000000001");
    EXPECT_EQ(Text(sim::kCloudCommandPath, CommandBody("2X")), "0");
    EXPECT_EQ(Text(sim::kCloudQueryPath, QueryBody()), "0000000000000000");
    // Six posts were made above. State() reads the bank and is not counted as a request.
    EXPECT_EQ(service_->RequestCount(), 6);
}

TEST_F(CloudServiceTest, AnswersEightCharacterStatesWhenSetUpSo) {
    StartService(21, 8);
    // The bank holds ten characters, but a service set up for 8 answers only the first eight, so
    // "1000000011" is reported as "10000000".
    bank_.Reset("1000000011");
    EXPECT_EQ(Text(sim::kCloudQueryPath, QueryBody()), "10000000");
}

TEST_F(CloudServiceTest, RefusesBadRequestsWithServiceCodes) {
    StartService(22);
    struct Case {
        const char* name;
        std::string_view path;
        std::string body;
        std::string text;
    };
    // Each row pairs a bad body with the text Text() should give. 4002 is expected only for an
    // unknown device id, and 4001 for every other refusal. The 100 000-byte body gets HTTP status
    // 413 instead of a code. The stale row scrambles a payload stamped 1000000000 by hand, with a
    // draw fixed at 1.
    const Case cases[] = {
        {"unknown device", sim::kCloudCommandPath, Body("ZM470SIM000099", kPassword, "13", true),
         "4002"},
        {"unknown device query", sim::kCloudQueryPath, Body("ZM470SIM000099", kPassword), "4002"},
        {"wrong password", sim::kCloudCommandPath, Body(kId, "654321", "13", true), "4001"},
        {"no password", sim::kCloudQueryPath, Body(kId, ""), "4001"},
        {"not a JSON string", sim::kCloudCommandPath, "13", "4001"},
        {"empty body", sim::kCloudCommandPath, "", "4001"},
        {"command without =", sim::kCloudCommandPath, QueryBody(), "4001"},
        {"query with a command", sim::kCloudQueryPath, CommandBody("13"), "4001"},
        {"unknown command", sim::kCloudCommandPath, CommandBody("1H"), "4001"},
        {"two commands", sim::kCloudCommandPath, CommandBody("1314"), "4001"},
        {"flood", sim::kCloudCommandPath, "\"" + std::string(100'000, 'A') + "\"", "<status 413>"},
        {"stale timestamp", sim::kCloudCommandPath,
         "\"" + cloud::Scramble("1000000000," + kId + "," + kPassword, [] { return 1; }) + "=13\"",
         "4001"},
    };
    for (const Case& c : cases) EXPECT_EQ(Text(c.path, c.body), c.text) << c.name;
    // Checked once after all rows, so every refusal together, including "13" sent with a wrong
    // password, left the bank untouched.
    EXPECT_EQ(State(), "0000000000000000") << "no refused command switches anything";
}

TEST_F(CloudServiceTest, OfflineBoardGivesQuestionMarkAnd4004) {
    StartService(23);
    // While offline, a query answers "?" and a command answers 4004 without switching. Going back
    // online lets the same "11" succeed.
    online_ = false;
    EXPECT_EQ(Text(sim::kCloudQueryPath, QueryBody()), "?");
    EXPECT_EQ(Text(sim::kCloudCommandPath, CommandBody("11")), "4004");
    EXPECT_EQ(State(), "0000000000000000");
    online_ = true;
    EXPECT_EQ(Text(sim::kCloudCommandPath, CommandBody("11")), "0");
}

TEST_F(CloudServiceTest, FaultsMisbehaveAsNamed) {
    StartService(24);
    // A fault stays in force across posts until the next SetFault; here both paths get status 500.
    service_->SetFault(sim::CloudFault::kHttp500);
    EXPECT_EQ(Text(sim::kCloudQueryPath, QueryBody()), "<status 500>");
    EXPECT_EQ(Text(sim::kCloudCommandPath, CommandBody("11")), "<status 500>");

    service_->SetFault(sim::CloudFault::kReset);
    EXPECT_EQ(Text(sim::kCloudQueryPath, QueryBody()), "<no reply>");

    service_->SetFault(sim::CloudFault::kBadXml);
    EXPECT_EQ(Text(sim::kCloudCommandPath, CommandBody("11")), "<not xml>");

    service_->SetFault(sim::CloudFault::kHugeBody);
    // Posted through Post rather than Text, so the whole body is read and measured at more than 10
    // MiB.
    const httplib::Result huge = Post(sim::kCloudQueryPath, QueryBody());
    ASSERT_TRUE(huge);
    EXPECT_GT(huge->body.size(), 10u * 1024 * 1024);

    // Forced codes 4001 through 4005 hit only the command path. Queries still return the unchanged
    // state, and the check below shows none of the forced commands switched anything.
    for (int code = 4001; code <= 4005; ++code) {
        service_->SetFault(sim::CloudFault::kForceCode, code);
        EXPECT_EQ(Text(sim::kCloudCommandPath, CommandBody("11")), std::to_string(code));
        EXPECT_EQ(Text(sim::kCloudQueryPath, QueryBody()), "0000000000000000")
            << "queries are still served";
    }
    EXPECT_EQ(State(), "0000000000000000") << "no faulty reply carried out a command";

    service_->SetFault(sim::CloudFault::kNone);
    EXPECT_EQ(Text(sim::kCloudCommandPath, CommandBody("11")), "0");
}

TEST_F(CloudServiceTest, SlowReplyOutlastsAClientTimeout) {
    StartService(25);
    service_->SetSlowDelay(std::chrono::milliseconds(1500));
    service_->SetFault(sim::CloudFault::kSlow);
    // 0 seconds plus 100000 microseconds is a 100 ms read timeout, well under the 1500 ms delay,
    // so the client gives up with httplib::Error::Read.
    client_->set_read_timeout(0, 100'000);
    const httplib::Result gaveUp = Post(sim::kCloudQueryPath, QueryBody());
    EXPECT_FALSE(gaveUp);
    EXPECT_EQ(gaveUp.error(), httplib::Error::Read);

    // With a 200 ms delay and the 10 s timeout restored, the same slow fault still yields a
    // complete reply.
    service_->SetSlowDelay(std::chrono::milliseconds(200));
    client_->set_read_timeout(10, 0);
    EXPECT_EQ(Text(sim::kCloudQueryPath, QueryBody()), "0000000000000000") << "late, yet whole";
}

TEST_F(CloudServiceTest, ServesTheCloudClientsOwnHttpClient) {
    StartService(26);
    // The client's own HttpClient is pointed at "address:port" here. "1X*" is expected to switch
    // all 16 channels on.
    cloud::HttpClient http(5000);
    http.SetHost(testing_support::LoopbackAddress(kBlock, 26) + ":" +
                 std::to_string(service_->Port()));
    const cloud::HttpReply accepted =
        http.Post(std::string(sim::kCloudCommandPath), CommandBody("1X*"));
    ASSERT_EQ(accepted.status, cloud::HttpStatus::kOk);
    EXPECT_EQ(cloud::DocumentElementText(accepted.body), "0");
    EXPECT_EQ(State(), "1111111111111111");

    // Where plain httplib read the huge body, HttpClient reports kTooLarge, and it reports a reset
    // connection as kFailed.
    service_->SetFault(sim::CloudFault::kHugeBody);
    EXPECT_EQ(http.Post(std::string(sim::kCloudQueryPath), QueryBody()).status,
              cloud::HttpStatus::kTooLarge);
    service_->SetFault(sim::CloudFault::kReset);
    EXPECT_EQ(http.Post(std::string(sim::kCloudQueryPath), QueryBody()).status,
              cloud::HttpStatus::kFailed);
}

TEST(CloudServiceStart, RefusesAddressesOutsideLoopbackAndTakenPorts) {
    sim::RelayBank bank;
    sim::CloudOptions outside;
    outside.address = "0.0.0.0";
    outside.port = 0;
    sim::CloudService refused(bank, nullptr, outside);
    std::string error;
    EXPECT_FALSE(refused.Start(&error));
    EXPECT_NE(error.find("loopback"), std::string::npos) << error;

    sim::CloudOptions options;
    options.address = testing_support::LoopbackAddress(kBlock, 27);
    options.port = 0;
    sim::CloudService first(bank, nullptr, options);
    ASSERT_TRUE(first.Start(&error)) << error;
    // Reuses the port the first service bound, on the same address, so the second Start fails
    // while the first still holds it.
    options.port = first.Port();
    sim::CloudService second(bank, nullptr, options);
    EXPECT_FALSE(second.Start(&error));
}

}  // namespace
