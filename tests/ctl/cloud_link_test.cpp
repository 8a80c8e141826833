// relayctl's cloud link against a scripted cloud service in this process: state texts,
// commands, the service's refusals in words, and a silent service bounded by the deadline.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "ctl/board_link.h"
#include "ctl/runner.h"
#include "tests/cloud/scripted_cloud.h"

namespace {

using cloud_test::kCommandPath;
using cloud_test::kQueryPath;
using cloud_test::Reply;
using cloud_test::XmlReply;

// Each test gets a fresh ScriptedCloud running in this process. Link points relayctl's cloud link
// at that service's host, using a fixed device id and password, so every request the link makes
// lands in cloud_.
class CloudLinkTest : public ::testing::Test {
  protected:
    // The raw link from RelayctlCloudLink is wrapped in a unique_ptr. The link and any workers it
    // holds are therefore destroyed when the test's scope ends. The same deadline object is given
    // to the link and, where Run is called, to Run.
    std::unique_ptr<ctl::BoardLink> Link(const ctl::Deadline& deadline) {
        return std::unique_ptr<ctl::BoardLink>(
            RelayctlCloudLink({cloud_.Host(), "ZM470SIM000001", "123456"}, deadline));
    }

    // The message of the LinkError that fn throws; empty when it throws none.
    template <typename Fn>
    static std::string FailureOf(Fn fn) {
        // Only ctl::LinkError is caught here. Any other exception escapes and fails the test, and
        // a call that returns normally yields an empty string.
        try {
            fn();
        } catch (const ctl::LinkError& failure) {
            return failure.what();
        }
        return {};
    }

    // Holds the reply for each path, either a per-path script or a default, and records every
    // request in arrival order, so tests can count posts per path.
    cloud_test::ScriptedCloud cloud_;
};

// The query is issued first, so requests[0] is the query and requests[1] and requests[2] are the
// two commands in the order sent. Each command body ends with "=", the command text and a closing
// quote.
TEST_F(CloudLinkTest, QueriesAndCommandsGoToTheirPaths) {
    cloud_.SetDefault(kQueryPath, {200, XmlReply("10100000"), {}});
    cloud_.SetDefault(kCommandPath, {200, XmlReply("0"), {}});
    // Deadlines are in milliseconds, as RunWith in the rules test passes its timeoutMs straight
    // in. 10000 leaves ample room for a local service.
    const ctl::Deadline deadline(10000);
    const auto link = Link(deadline);
    EXPECT_EQ(link->QueryReport(), "10100000");
    link->Send("1G");
    link->Send("2X");
    const auto requests = cloud_.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].path, kCommandPath);
    EXPECT_TRUE(requests[1].body.ends_with("=1G\"")) << requests[1].body;
    EXPECT_TRUE(requests[2].body.ends_with("=2X\"")) << requests[2].body;
}

TEST_F(CloudLinkTest, ConfirmWaitsForTheStateThenEnds) {
    // The first two queries are answered with all channels off, and every later query falls back
    // to the default, which shows channel 3 on. Confirming "on 3" therefore takes exactly three
    // queries.
    cloud_.Script(kQueryPath, {{200, XmlReply("00000000"), {}}, {200, XmlReply("00000000"), {}}});
    cloud_.SetDefault(kQueryPath, {200, XmlReply("00100000"), {}});
    cloud_.SetDefault(kCommandPath, {200, XmlReply("0"), {}});
    const ctl::Deadline deadline(10000);
    const auto link = Link(deadline);
    ctl::Request request;
    request.action = ctl::Action::kOn;
    request.channels = {3};
    request.transport = ctl::Transport::kCloud;
    request.confirm = true;
    std::ostringstream out, err;
    EXPECT_EQ(ctl::Run(request, ctl::CallSettings{}, *link, deadline, out, err),
              ctl::ExitCode::kDone)
        << err.str();
    EXPECT_EQ(cloud_.Count(kQueryPath), 3u);
}

TEST_F(CloudLinkTest, RefusalsInWords) {
    struct Case {
        const char* path;
        Reply reply;
        const char* words;
    };
    // The same failure reads differently per path. An HTTP 500 on a query reads "gave no state",
    // while on a command it reads "HTTP 500". The last reply's fourth field, also set in kHangUp
    // below, is reported as code 3001.
    const Case cases[] = {
        {kQueryPath, {200, XmlReply("?"), {}}, "the module is offline"},
        {kQueryPath, {200, XmlReply("4001"), {}}, "wrong password or bad command (code 4001)"},
        {kQueryPath, {200, XmlReply("4002"), {}}, "unknown device"},
        {kQueryPath, {500, "", {}}, "gave no state"},
        {kCommandPath, {200, XmlReply("4004"), {}}, "the module is offline (code 4004)"},
        {kCommandPath, {200, XmlReply("4002"), {}}, "unknown device"},
        {kCommandPath, {500, "", {}}, "answered with an error (HTTP 500)"},
        {kCommandPath, {200, "", {}, true}, "did not answer (code 3001)"},
    };
    // Each case replaces the default for its path and builds its own deadline and link, so no
    // state from the previous case carries over.
    for (const Case& c : cases) {
        cloud_.SetDefault(c.path, c.reply);
        const ctl::Deadline deadline(10000);
        const auto link = Link(deadline);
        // Query-path cases call QueryReport, and command-path cases send "11".
        const std::string failure = c.path == std::string(kQueryPath)
                                        ? FailureOf([&] { link->QueryReport(); })
                                        : FailureOf([&] { link->Send("11"); });
        EXPECT_NE(failure.find(c.words), std::string::npos) << c.words << ": " << failure;
    }
}

TEST_F(CloudLinkTest, SilentServiceEndsAtTheDeadline) {
    // The command reply is held back for 20 seconds, far past the 300 ms deadline below.
    cloud_.SetDefault(kCommandPath, {200, XmlReply("0"), std::chrono::seconds(20)});
    const auto start = std::chrono::steady_clock::now();
    {
        // The inner scope destroys the link before the time is read, so the elapsed time includes
        // tearing the link down, not only the failed Send.
        const ctl::Deadline deadline(300);
        const auto link = Link(deadline);
        EXPECT_NE(FailureOf([&] { link->Send("11"); }).find("no answer from the cloud service"),
                  std::string::npos);
    }
    // Generous: the link and its workers are gone long before the service would answer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// A command the service may have received is posted again only when a repetition cannot
// change the outcome.
struct RepetitionCase {
    const char* name;
    const char* command;
    Reply reply;
    // posts is the number of POSTs the service must count on the command path, and failure holds
    // words the LinkError message must contain.
    std::size_t posts;
    const char* failure;
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const RepetitionCase& c, std::ostream* out) {
    *out << c.name;
}

class CloudCommandRepetition : public CloudLinkTest,
                               public ::testing::WithParamInterface<RepetitionCase> {};

TEST_P(CloudCommandRepetition, PostsOnlyWhatMayBeRepeated) {
    const RepetitionCase& c = GetParam();
    cloud_.SetDefault(kCommandPath, c.reply);
    const ctl::Deadline deadline(10000);
    const auto link = Link(deadline);
    const std::string failure = FailureOf([&] { link->Send(c.command); });
    EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
    EXPECT_EQ(cloud_.Count(kCommandPath), c.posts);
}

// Status 200 with an empty body and the fourth field set. This is the reply shape the refusal
// table reports as "did not answer (code 3001)".
const Reply kHangUp{200, "", {}, true};
const Reply kServerError{500, "", {}};

// Local-key, pulse and momentary commands are posted exactly once even after a hang-up or a server
// error. Plain switching commands such as "13" and "2X" reach the service three times in all
// before the failure is reported.
INSTANTIATE_TEST_SUITE_P(
    Commands, CloudCommandRepetition,
    ::testing::Values(RepetitionCase{"LocalKeyAfterAHangUp", "13K", kHangUp, 1, "did not answer"},
                      RepetitionCase{"LocalKeyAfterAnError", "13K", kServerError, 1, "HTTP 500"},
                      RepetitionCase{"PulseAfterAHangUp", "14:10", kHangUp, 1, "did not answer"},
                      RepetitionCase{"MomentaryAfterAnError", "1X*", kServerError, 1, "HTTP 500"},
                      RepetitionCase{"OnAfterAHangUp", "13", kHangUp, 3, "did not answer"},
                      RepetitionCase{"AllOffAfterAnError", "2X", kServerError, 3, "HTTP 500"}),
    [](const ::testing::TestParamInfo<RepetitionCase>& info) { return info.param.name; });

}  // namespace
