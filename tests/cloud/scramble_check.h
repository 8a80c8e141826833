// Undoing the scrambler as the service does, modulo 17, to check scrambled texts against
// the plain text they came from.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "cloud/request_payload.h"

namespace cloud_test {

// The folded value 0 to 61 of an output character; -1 for a character outside the alphabet.
inline int OutputValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    if (c >= 'a' && c <= 'z') return c - 'a' + 36;
    return -1;
}

// Whether scrambled is a scrambling of plain: same length, alphabet only, and at every
// position i (from 1) value(out) = value(in) -/+ key digit (odd/even i) modulo 17.
inline testing::AssertionResult ScrambledFrom(std::string_view plain, std::string_view scrambled) {
    if (plain.size() != scrambled.size()) {
        return testing::AssertionFailure()
               << "length " << scrambled.size() << ", plain text has " << plain.size();
    }
    for (std::size_t i = 0; i < plain.size(); ++i) {
        const int out = OutputValue(scrambled[i]);
        const int digit = cloud::kScrambleKey[i % cloud::kScrambleKey.size()] - '0';
        const int in = cloud::ScrambleCharValue(plain[i]) + (i % 2 == 0 ? -digit : digit);
        if (out < 0 || ((out - in) % 17 + 17) % 17 != 0) {
            return testing::AssertionFailure() << "position " << i + 1 << ": '" << scrambled[i]
                                               << "' does not come from '" << plain[i] << "'";
        }
    }
    return testing::AssertionSuccess();
}

}  // namespace cloud_test
