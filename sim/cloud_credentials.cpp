#include "sim/cloud_credentials.h"

#include <algorithm>
#include <ctime>
#include <optional>

namespace sim {

namespace {

// The key every client scrambles with, one decimal digit per position, restarting after
// the last digit.
constexpr std::string_view kClientKey = "73946208516";

constexpr int kModulus = 17;

int Mod17(int value) {
    return ((value % kModulus) + kModulus) % kModulus;
}

// What a plain character is worth before scrambling: the comma 16, other characters below
// "A" their distance from "0", the rest their distance from "A" plus 10 (so "a" is 42).
int PlainValue(char c) {
    const int code = static_cast<unsigned char>(c);
    if (c == ',') return 16;
    return code < 'A' ? code - '0' : code - 'A' + 10;
}

// The value 0..61 a scrambled character was written for: "0"-"9", "A"-"Z", "a"-"z" in
// turn; nullopt for anything else.
std::optional<int> WrittenValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    if (c >= 'a' && c <= 'z') return c - 'a' + 36;
    return std::nullopt;
}

// The plain character values modulo 17 that the scrambled text stands for.
std::optional<std::vector<int>> PlainResidues(std::string_view scrambled) {
    std::vector<int> residues;
    for (size_t i = 0; i < scrambled.size(); ++i) {
        const std::optional<int> written = WrittenValue(scrambled[i]);
        if (!written) return std::nullopt;
        const int keyDigit = kClientKey[i % kClientKey.size()] - '0';
        // The first character (index 0) had its key digit subtracted, the second added, ...
        residues.push_back(Mod17(i % 2 == 0 ? *written + keyDigit : *written - keyDigit));
    }
    return residues;
}

// Whether plain, placed at offset, agrees with the residues there.
bool Agrees(const std::vector<int>& residues, size_t offset, std::string_view plain) {
    if (offset + plain.size() > residues.size()) return false;
    for (size_t i = 0; i < plain.size(); ++i)
        if (Mod17(PlainValue(plain[i])) != residues[offset + i]) return false;
    return true;
}

// Seconds east of UTC in effect at the instant.
long UtcOffsetAt(std::time_t instant) {
    std::tm local{};
    localtime_r(&instant, &local);
    return local.tm_gmtoff;
}

}  // namespace

std::int64_t ClientClockSeconds() {
    const std::time_t now = std::time(nullptr);
    // Standard time is the smallest offset the zone uses in a year (daylight saving moves
    // clocks forward); a client adds its wall clock's lead over standard time to UTC.
    long standardOffset = UtcOffsetAt(now);
    constexpr std::time_t kMonth = 31 * 24 * 3600;
    for (int month = 1; month < 12; ++month)
        standardOffset = std::min(standardOffset, UtcOffsetAt(now + month * kMonth));
    return static_cast<std::int64_t>(now) + UtcOffsetAt(now) - standardOffset;
}

CredentialCheck CheckCredentials(std::string_view scrambled,
                                 const std::vector<CloudDevice>& devices,
                                 std::int64_t nowUnixSeconds, int windowSeconds) {
    const std::optional<std::vector<int>> residues = PlainResidues(scrambled);
    if (!residues) return {};
    bool freshTimestamp = false;
    bool knownDevice = false;
    for (std::int64_t t = nowUnixSeconds - windowSeconds; t <= nowUnixSeconds + windowSeconds;
         ++t) {
        const std::string stamp = std::to_string(static_cast<std::int32_t>(t)) + ",";
        if (!Agrees(*residues, 0, stamp)) continue;
        freshTimestamp = true;
        for (const CloudDevice& device : devices) {
            const std::string head = stamp + device.id + ",";
            if (!Agrees(*residues, 0, head)) continue;
            knownDevice = true;
            if (head.size() + device.password.size() == residues->size() &&
                Agrees(*residues, head.size(), device.password))
                return {CredentialVerdict::kAccepted, device.id};
        }
    }
    // A known device with the wrong password is rejected, not reported as unknown.
    if (freshTimestamp && !knownDevice) return {CredentialVerdict::kUnknownDevice, {}};
    return {};
}

}  // namespace sim
