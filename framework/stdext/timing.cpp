#include <framework/stdext/timing.h>

#include <cerrno>
#include <chrono>
#include <ctime>

namespace stdext {

namespace {

// A function-local static: correct even when another translation unit's static initialiser
// (the application object) reads the clock before this file's globals are set up.
std::chrono::steady_clock::time_point start_point()
{
    static const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    return start;
}

// Takes the start point during static initialisation at the latest.
[[maybe_unused]] const auto g_startPointTaken = start_point();

void sleep_nanos(int64 nanos)
{
    if (nanos <= 0) return;
    timespec request{static_cast<time_t>(nanos / 1000000000), static_cast<long>(nanos % 1000000000)};
    timespec remaining{};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &request, &remaining) == EINTR)
        request = remaining;
}

std::string format_local(std::time_t t)
{
    std::tm local{};
    if (!localtime_r(&t, &local)) return {};
    char buffer[32];
    const size_t n = std::strftime(buffer, sizeof(buffer), "%b %d %Y %H:%M:%S", &local);
    return std::string(buffer, n);
}

} // namespace

int64 time()
{
    return static_cast<int64>(std::time(nullptr));
}

ticks_t millis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_point())
        .count();
}

ticks_t micros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_point())
        .count();
}

void millisleep(int64 ms)
{
    if (ms > 0) sleep_nanos(ms > INT64_MAX / 1000000 ? INT64_MAX : ms * 1000000);
}

void microsleep(int64 us)
{
    if (us > 0) sleep_nanos(us > INT64_MAX / 1000 ? INT64_MAX : us * 1000);
}

std::string date_time_string()
{
    return format_local(std::time(nullptr));
}

std::string format_date_time(int64 seconds)
{
    return format_local(static_cast<std::time_t>(seconds));
}

} // namespace stdext
