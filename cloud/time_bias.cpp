#include "cloud/time_bias.h"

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
    // Daylight saving covers January in the south and July in the north, so one of the two
    // always shows standard time. A zone without daylight saving shows it in both; January
    // is taken then. Should neither be marked standard, the smaller offset is the standard
    // one (daylight saving moves clocks forward).
    const std::tm january = LocalFirstOfMonth(0);
    const std::tm july = LocalFirstOfMonth(6);
    long standardOffset = 0;  // seconds east of UTC
    if (january.tm_isdst == 0) {
        standardOffset = january.tm_gmtoff;
    } else if (july.tm_isdst == 0) {
        standardOffset = july.tm_gmtoff;
    } else {
        standardOffset = january.tm_gmtoff < july.tm_gmtoff ? january.tm_gmtoff : july.tm_gmtoff;
    }
    return static_cast<std::int32_t>(-standardOffset / 60);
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
