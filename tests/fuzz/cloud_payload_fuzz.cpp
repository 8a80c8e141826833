// The simulated cloud service's credential check: any text is judged without a crash, and a
// payload the client really builds, with any random draws, is accepted.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/request_payload.h"
#include "sim/cloud_credentials.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<sim::CloudDevice> devices = {{"ZM470FUZZ00001", "123456"},
                                                   {"ZM470FUZZ00002", ""}};
    constexpr std::int64_t kNow = 1'765'000'000;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    sim::CheckCredentials(text, devices, kNow, 5);

    // The same bytes as the client's random draws.
    std::size_t next = 0;
    const cloud::RandomDraw draw = [&] { return size == 0 ? 0 : data[next++ % size] % 4; };
    const cloud::PayloadBuilder builder(
        0, [] { return kNow * 1000; }, draw);
    const std::string payload =
        builder.BuildPayload({"", devices[0].id, devices[0].password, ""}, false);
    if (sim::CheckCredentials(payload, devices, kNow, 5).verdict !=
        sim::CredentialVerdict::kAccepted)
        std::abort();
    return 0;
}
