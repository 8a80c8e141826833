// How the cloud service recognises the scrambled credential text of a request: every
// scrambled character keeps the value of its plain character modulo 17 once the key digit
// is undone, so the service compares against the texts it expects for the devices it
// knows and the timestamps near its own clock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// A device registered with the cloud service.
struct CloudDevice {
    std::string id;        // 14 characters
    std::string password;  // up to 6 characters, may be empty
};

// What the service makes of a credential text.
enum class CredentialVerdict {
    kAccepted,       // a registered device with its password and a fresh timestamp
    kUnknownDevice,  // a fresh timestamp, but no registered device ID
    kRejected,       // no fresh timestamp, a wrong password, or not a credential text at all
};

// The verdict and, when accepted, which device sent it.
struct CredentialCheck {
    CredentialVerdict verdict = CredentialVerdict::kRejected;
    std::string deviceId;
};

// The timestamp a client on this machine puts into a request now: its local wall clock read
// as UTC, plus its zone's standard-time bias (so an hour ahead of UTC during daylight saving).
std::int64_t ClientClockSeconds();

// Checks a scrambled text against "timestamp,deviceId,password" for every timestamp within
// windowSeconds of nowUnixSeconds and every registered device.
CredentialCheck CheckCredentials(std::string_view scrambled,
                                 const std::vector<CloudDevice>& devices,
                                 std::int64_t nowUnixSeconds, int windowSeconds);

}  // namespace sim
