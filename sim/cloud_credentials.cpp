#include "sim/cloud_credentials.h"

#include <optional>

#include "cloud/request_payload.h"

namespace sim {

namespace {

constexpr int kModulus = 17;

int Mod17(int value) {
    return ((value % kModulus) + kModulus) % kModulus;
}

// The folded value 0..61 of a scrambled character, or nullopt outside the alphabet.
std::optional<int> FoldedValue(char c) {
    for (int value = 0; value <= 61; ++value)
        if (cloud::ScrambleOutputChar(value) == c) return value;
    return std::nullopt;
}

// The plain character values modulo 17 that the scrambled text stands for.
std::optional<std::vector<int>> PlainResidues(std::string_view scrambled) {
    std::vector<int> residues;
    for (size_t i = 0; i < scrambled.size(); ++i) {
        const std::optional<int> folded = FoldedValue(scrambled[i]);
        if (!folded) return std::nullopt;
        const int keyDigit = cloud::kScrambleKey[i % cloud::kScrambleKey.size()] - '0';
        // Odd positions (counted from 1) had the digit subtracted, even ones added.
        residues.push_back(Mod17(i % 2 == 0 ? *folded + keyDigit : *folded - keyDigit));
    }
    return residues;
}

// Whether plain, placed at offset, agrees with the residues there.
bool Agrees(const std::vector<int>& residues, size_t offset, std::string_view plain) {
    if (offset + plain.size() > residues.size()) return false;
    for (size_t i = 0; i < plain.size(); ++i)
        if (Mod17(cloud::ScrambleCharValue(plain[i])) != residues[offset + i]) return false;
    return true;
}

}  // namespace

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
