// The local time zone's base bias and the local wall clock, as the request timestamp needs
// them.
#pragma once

#include <cstdint>

namespace cloud {

// The local zone's standard-time bias in minutes, such that UTC = local time + bias (UTC+8
// gives -480). Daylight saving is never applied: the bias is that of standard time, whatever
// the season. Read from the C library's zone rules (TZ or the system zone).
std::int32_t ReadTimeBias();

// The local wall-clock date and time, read as if it were UTC: milliseconds since
// 1970-01-01 00:00:00.000 of the local calendar (daylight saving included, as the clock
// shows it).
std::int64_t LocalWallClockMs();

}  // namespace cloud
