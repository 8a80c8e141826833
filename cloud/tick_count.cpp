/*
 * Reads the steady clock as milliseconds since its epoch and keeps only the low 32 bits.
 */
#include "cloud/tick_count.h"

#include <chrono>

namespace cloud {

std::uint32_t TickCount() {
    const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count();
    return static_cast<std::uint32_t>(ms);
}

}  // namespace cloud
