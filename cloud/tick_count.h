// A 32-bit millisecond tick counter, as the workers measure their waits with it. The counter
// wraps every 2^32 ms (about 49.7 days); elapsed times are taken modulo 2^32 so that a wrap
// during a wait neither ends nor extends it.
#pragma once

#include <cstdint>
#include <functional>

namespace cloud {

// Reads a millisecond tick. Tests inject their own to step across the wrap.
using TickSource = std::function<std::uint32_t()>;

// The system's millisecond tick: a monotonic clock truncated to 32 bits.
std::uint32_t TickCount();

// Milliseconds from start to now, modulo 2^32.
inline std::uint32_t TickElapsed(std::uint32_t start, std::uint32_t now) {
    return now - start;
}

}  // namespace cloud
