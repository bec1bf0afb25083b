#pragma once

// Time: calendar seconds and local date texts from the wall clock; millis/micros from a monotonic
// clock counted from a start point taken during static initialisation (safe to call before main).
// Any thread.
#include <framework/stdext/types.h>
#include <string>

namespace stdext {

// Seconds since 1970-01-01 UTC.
int64 time();
// Elapsed since the start point, truncated.
ticks_t millis();
ticks_t micros();
// Sleep, resumed after signals; nothing for zero or negative requests.
void millisleep(int64 ms);
void microsleep(int64 us);
// "%b %d %Y %H:%M:%S" in local time.
std::string date_time_string();
std::string format_date_time(int64 seconds);

} // namespace stdext
