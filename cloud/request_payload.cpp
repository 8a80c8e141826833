/*
 * Builds the payload of a cloud request: a timestamp in seconds, the device ID and the password
 * are joined by commas, then each character is shifted and folded into 0-9, A-Z or a-z. A command
 * request appends "=" and the command text unchanged.
 */
#include "cloud/request_payload.h"

#include <chrono>
#include <memory>
#include <random>

namespace cloud {

int ScrambleCharValue(char c) {
    const int code = static_cast<unsigned char>(c);
    if (c == ',') {
        return 16;
    }
    // Digits give 0-9, capitals from 'A' give 10 upward.
    return code < 65 ? code - 48 : code - 55;
}

// Values 0-9 become digits, 10-35 capitals, 36-61 lower-case letters ('a' is 36).
char ScrambleOutputChar(int foldedValue) {
    if (foldedValue < 10) {
        return static_cast<char>(foldedValue + 48);
    }
    if (foldedValue < 36) {
        return static_cast<char>(foldedValue + 55);
    }
    return static_cast<char>(foldedValue + 61);
}

RandomDraw MakeClockSeededDraw() {
    struct Source {
        std::mutex lock;
        std::mt19937 engine;
        std::uniform_int_distribution<int> zeroToThree{0, 3};
    };
    auto source = std::make_shared<Source>();
    source->engine.seed(static_cast<std::mt19937::result_type>(
        std::chrono::system_clock::now().time_since_epoch().count()));
    return [source] {
        std::lock_guard guard(source->lock);
        return source->zeroToThree(source->engine);
    };
}

std::string Scramble(std::string_view plain, const RandomDraw& draw) {
    std::string scrambled;
    scrambled.reserve(plain.size());
    std::size_t keyIndex = 0;  // key position j - 1
    for (std::size_t i = 0; i < plain.size(); ++i) {
        // Adding 17 times a draw of 0-3 and folding by 17 keeps the value the same modulo 17.
        // Example: '0' (0), draw 0, odd position, key digit 4 gives -4, raised to 13, written 'D'.
        int value = ScrambleCharValue(plain[i]) + 17 * draw();
        const int keyDigit = kScrambleKey[keyIndex] - '0';
        const bool oddPosition = i % 2 == 0;  // positions count from 1
        value += oddPosition ? -keyDigit : keyDigit;
        keyIndex = (keyIndex + 1) % kScrambleKey.size();
        while (value < 0) {
            value += 17;
        }
        while (value > 61) {
            value -= 17;
        }
        scrambled += ScrambleOutputChar(value);
    }
    return scrambled;
}

std::string TimestampText(std::int64_t localWallClockMs, std::int32_t timeBias) {
    const std::int64_t ms = localWallClockMs + static_cast<std::int64_t>(timeBias) * 60'000;
    // Nearest second, an exact half to the even one; floor division keeps negatives right.
    std::int64_t seconds = ms / 1000;
    std::int64_t remainder = ms % 1000;
    if (remainder < 0) {
        remainder += 1000;
        --seconds;
    }
    // Example: -1500 ms gives seconds -2, remainder 500; -2 is even, so it stays -2.
    if (remainder > 500 || (remainder == 500 && seconds % 2 != 0)) {
        ++seconds;
    }
    // The service reads a signed 32-bit number; later instants wrap as such a number does.
    return std::to_string(static_cast<std::int32_t>(seconds));
}

PayloadBuilder::PayloadBuilder(std::int32_t timeBias, LocalClock clock, RandomDraw draw)
    : timeBias_(timeBias), clock_(std::move(clock)), draw_(std::move(draw)) {}

std::string PayloadBuilder::BuildPayload(const RequestTexts& texts, bool isCommand) const {
    const std::string plain =
        TimestampText(clock_(), timeBias_) + "," + texts.deviceId + "," + texts.devicePassword;
    std::string payload = Scramble(plain, draw_);
    if (isCommand) {
        payload += "=" + texts.commandText;
    }
    return payload;
}

}  // namespace cloud
