// The cloud service's recognition of scrambled credential texts: against a payload worked
// out by hand, and against texts scrambled by the client's own scrambler.
#include "sim/cloud_credentials.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "cloud/request_payload.h"

namespace {

// A fixed service time in seconds, and the largest clock difference in seconds that is accepted.
// ClockAheadAtLimit and TooOld show that both ends are inclusive.
constexpr std::int64_t kNow = 1765540000;
constexpr int kWindow = 120;

const std::vector<sim::CloudDevice> kDevices = {
    {"ZM470SIM000001", "123456"},
    {"ZM470SIM000002", ""},
};

struct CredentialCase {
    const char* name;
    std::int64_t timestamp;
    std::string id;
    std::string password;
    sim::CredentialVerdict verdict;
};

void PrintTo(const CredentialCase& c, std::ostream* out) {
    *out << c.name;
}

class CheckCredentialsTest : public ::testing::TestWithParam<CredentialCase> {};

TEST_P(CheckCredentialsTest, JudgesEveryRandomChoice) {
    const CredentialCase& c = GetParam();
    // The plain credential text is "timestamp,id,password"; the scrambler gets it with a draw
    // function.
    const std::string plain = std::to_string(c.timestamp) + "," + c.id + "," + c.password;
    // Every multiple of 17 the client may have drawn must give the same verdict.
    for (int r = 0; r <= 3; ++r) {
        // The draw returns the same r on every call, so each of the four runs uses one fixed
        // choice throughout.
        const std::string scrambled = cloud::Scramble(plain, [r] { return r; });
        const sim::CredentialCheck check =
            sim::CheckCredentials(scrambled, kDevices, kNow, kWindow);
        EXPECT_EQ(check.verdict, c.verdict) << "r = " << r << ", " << scrambled;
        if (c.verdict == sim::CredentialVerdict::kAccepted) {
            // A device id is compared only on acceptance; other verdicts carry none to check.
            EXPECT_EQ(check.deviceId, c.id);
        }
    }
}

using V = sim::CredentialVerdict;

// Passwords must match exactly in length and characters. An id that is not registered gives
// kUnknownDevice rather than kRejected.
INSTANTIATE_TEST_SUITE_P(
    Credentials, CheckCredentialsTest,
    ::testing::Values(
        CredentialCase{"Registered", kNow, "ZM470SIM000001", "123456", V::kAccepted},
        CredentialCase{"EmptyPassword", kNow, "ZM470SIM000002", "", V::kAccepted},
        CredentialCase{"ClockAheadAtLimit", kNow + kWindow, "ZM470SIM000001", "123456",
                       V::kAccepted},
        CredentialCase{"ClockBehindAtLimit", kNow - kWindow, "ZM470SIM000001", "123456",
                       V::kAccepted},
        CredentialCase{"TooOld", kNow - kWindow - 1, "ZM470SIM000001", "123456", V::kRejected},
        CredentialCase{"TooNew", kNow + kWindow + 1, "ZM470SIM000001", "123456", V::kRejected},
        CredentialCase{"WrongPassword", kNow, "ZM470SIM000001", "123457", V::kRejected},
        CredentialCase{"ShortPassword", kNow, "ZM470SIM000001", "12345", V::kRejected},
        CredentialCase{"LongPassword", kNow, "ZM470SIM000001", "1234567", V::kRejected},
        CredentialCase{"PasswordWhereNoneIs", kNow, "ZM470SIM000002", "1", V::kRejected},
        CredentialCase{"UnknownDevice", kNow, "ZM470SIM000003", "123456", V::kUnknownDevice},
        // A lower-case letter has a value of its own, so this is another device.
        CredentialCase{"LowerCaseId", kNow, "zm470sim000001", "123456", V::kUnknownDevice}),
    [](const auto& info) { return std::string(info.param.name); });

// "1765000000,ZM470SIM000001,123456" scrambled by hand with the key 73946208516 and the
// random multiples 0, 1, 2, 3, 0, ... of 17.
constexpr std::int64_t kWorkedTime = 1765000000;
constexpr const char* kWorkedPayload = "BRVyBJYxCIixJUbvQZmuGNRs9bTt3TYw";

TEST(CheckCredentials, AcceptsThePayloadWorkedOutByHand) {
    // A window of 0 means only a service time exactly equal to the payload's timestamp is
    // accepted.
    const sim::CredentialCheck check =
        sim::CheckCredentials(kWorkedPayload, kDevices, kWorkedTime, 0);
    EXPECT_EQ(check.verdict, V::kAccepted);
    EXPECT_EQ(check.deviceId, "ZM470SIM000001");
}

TEST(CheckCredentials, RejectsTheWorkedPayloadWithAnyCharacterChanged) {
    // Every position counts: a wrong key digit or character value anywhere shows here.
    const std::string worked = kWorkedPayload;
    for (size_t i = 0; i < worked.size(); ++i) {
        std::string changed = worked;
        // Each character is moved one step within digits, upper and lower case. 'z' goes to 'y',
        // '9' + 1 is ':' and becomes 'A', and 'Z' + 1 is '[' and becomes 'a'.
        changed[i] = changed[i] == 'z' ? 'y' : static_cast<char>(changed[i] + 1);
        if (changed[i] == ':') changed[i] = 'A';  // stay inside the alphabet
        if (changed[i] == '[') changed[i] = 'a';
        EXPECT_NE(sim::CheckCredentials(changed, kDevices, kWorkedTime, 0).verdict, V::kAccepted)
            << "position " << i + 1 << ": " << changed;
    }
    // The unchanged payload one second later, with no window, must be rejected on time alone.
    EXPECT_EQ(sim::CheckCredentials(worked, kDevices, kWorkedTime + 1, 0).verdict, V::kRejected);
}

TEST(CheckCredentials, RejectsTextsThatAreNoCredentials) {
    // An empty text, a short one, one made only of '+', and an unscrambled three-field text.
    for (const std::string text : {"", "abc", "++++++++++++++++++++++++++++++++", "0,1,2"})
        EXPECT_EQ(sim::CheckCredentials(text, kDevices, kNow, kWindow).verdict, V::kRejected)
            << text;
}

TEST(CheckCredentials, AcceptsAPayloadOfTheClientBuilder) {
    // 400 ms past kNow on the builder's millisecond clock. The payload's seconds must still equal
    // kNow to stay inside the window.
    const std::int64_t nowMs = kNow * 1000 + 400;
    const cloud::PayloadBuilder builder(
        0, [nowMs] { return nowMs; }, cloud::MakeClockSeededDraw());
    const std::string payload =
        builder.BuildPayload({"127.0.0.1", "ZM470SIM000001", "123456", "13"}, false);
    EXPECT_EQ(sim::CheckCredentials(payload, kDevices, kNow, kWindow).verdict, V::kAccepted);
}

// The service's clock runs as a client's: UTC plus the wall clock's daylight-saving lead.
TEST(ClientClockSeconds, IsUtcPlusTheDaylightSavingLead) {
    const char* const oldZone = std::getenv("TZ");
    // TZ is saved so the process environment can be restored after the loop, and so the later
    // tests run under the same zone.
    const std::string saved = oldZone ? oldZone : "";
    for (const char* zone : {"UTC0", "CST-8", "EST5EDT,M3.2.0,M11.1.0",
                             "AEST-10AEDT,M10.1.0,M4.1.0/3", "CET-1CEST,M3.5.0,M10.5.0/3"}) {
        setenv("TZ", zone, 1);
        // tzset makes localtime_r and ClientClockSeconds pick up the new TZ value.
        tzset();
        const std::time_t before = std::time(nullptr);
        const std::int64_t clientNow = sim::ClientClockSeconds();
        std::tm local{};
        localtime_r(&before, &local);
        // One hour is added whenever local time is in daylight saving, whatever the zone's real
        // offset.
        const std::int64_t lead = local.tm_isdst > 0 ? 3600 : 0;
        EXPECT_GE(clientNow, before + lead) << zone;
        EXPECT_LE(clientNow, before + lead + 1) << zone;  // the clock may tick in between
    }
    if (oldZone)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    // Re-reading TZ after restoring it returns the time functions to the environment the process
    // started with.
    tzset();
}

}  // namespace
