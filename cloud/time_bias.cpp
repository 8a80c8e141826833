#include "cloud/time_bias.h"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace cloud {

namespace {

// Local time at noon on the 1st of the given month (0-based) of this year.
std::tm LocalFirstOfMonth(int month) {
    const std::time_t now = std::time(nullptr);
    std::tm fields{};
    localtime_r(&now, &fields);
    fields.tm_mon = month;
    fields.tm_mday = 1;
    fields.tm_hour = 12;
    fields.tm_min = 0;
    fields.tm_sec = 0;
    fields.tm_isdst = -1;
    const std::time_t instant = std::mktime(&fields);
    std::tm result{};
    localtime_r(&instant, &result);
    return result;
}

}  // namespace

std::int32_t ReadTimeBias() {
    // Daylight saving covers January in the south and July in the north and moves clocks
    // forward, so standard time is the smaller of the two offsets. The zone's own daylight
    // flag is not used: some rules (Dublin's) mark the winter as the daylight-saving time.
    const long january = LocalFirstOfMonth(0).tm_gmtoff;  // seconds east of UTC
    const long july = LocalFirstOfMonth(6).tm_gmtoff;
    return static_cast<std::int32_t>(-std::min(january, july) / 60);
}

std::int64_t LocalWallClockMs() {
    const auto now = std::chrono::system_clock::now();
    const std::int64_t utcMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    return utcMs + static_cast<std::int64_t>(local.tm_gmtoff) * 1000;
}

}  // namespace cloud
