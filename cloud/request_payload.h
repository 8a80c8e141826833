// The credential text that every cloud request carries: timestamp, device ID and password,
// scrambled character by character with a fixed key and a random multiple of 17, and for a
// command the plain command text behind an equals sign.
//
// The service undoes the scrambling modulo 17: output value = input value + key digit
// (even positions) or - key digit (odd positions), modulo 17, with positions counted from 1
// and the key restarting at its first digit every 11 characters.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace cloud {

// The fixed scrambler key: 11 decimal digits.
inline constexpr std::string_view kScrambleKey = "73946208516";

// The value a character of the plain text has for the scrambler: "," is 16, a character
// below "A" is its code - 48 (digits 0 to 9), any other its code - 55 ("A"-"Z" 10 to 35,
// "a"-"z" 42 to 67). Codes are taken as unsigned bytes.
int ScrambleCharValue(char c);

// The output character for a folded value 0 to 61: "0"-"9", "A"-"Z", "a"-"z".
char ScrambleOutputChar(int foldedValue);

// Draws one integer uniformly from 0 to 3. Must be safe to call from several threads.
using RandomDraw = std::function<int()>;

// Reads the local wall clock, as milliseconds since 1970-01-01 of the local calendar.
using LocalClock = std::function<std::int64_t()>;

// A clock-seeded uniform draw from 0 to 3, safe to share between threads.
RandomDraw MakeClockSeededDraw();

// Scrambles a plain text: one draw per character, the key position restarting at 1.
std::string Scramble(std::string_view plain, const RandomDraw& draw);

// The timestamp text: the local wall clock read as UTC plus 60 x timeBias seconds, to the
// nearest second (an exact half to the even second), as a signed 32-bit decimal.
std::string TimestampText(std::int64_t localWallClockMs, std::int32_t timeBias);

// The texts a request is built from, copied together so that one request sees one
// consistent set.
struct RequestTexts {
    std::string cloudServer;     // host (and optional port) of the cloud service
    std::string deviceId;        // the board's 14-character device ID
    std::string devicePassword;  // 0 to 6 characters, used as entered
    std::string commandText;     // the relay command being delivered
};

// Builds payloads from the clock, the zone's base bias and a random source.
class PayloadBuilder {
  public:
    PayloadBuilder(std::int32_t timeBias, LocalClock clock, RandomDraw draw);

    // The scrambled credential text S; for a command S + "=" + commandText (not scrambled).
    std::string BuildPayload(const RequestTexts& texts, bool isCommand) const;

  private:
    std::int32_t timeBias_;
    LocalClock clock_;
    RandomDraw draw_;
};

}  // namespace cloud
