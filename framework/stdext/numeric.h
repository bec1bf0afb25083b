#pragma once

// Numbers: rounding, random ranges and the Adler-32 checksum. The random numbers come from the
// program's one generator (MT19937), seeded from the system's random device on its first use unless
// seed_random seeded it before; it is unlocked: use it from the logic thread.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <framework/stdext/types.h>

namespace stdext {

// `value` truncated towards zero and held to low..high, without the undefined conversion of a float
// beyond the int range; NaN counts as 0. For sizes and points worked out from a script's numbers.
constexpr int clamped_int(float value, int low, int high)
{
    if (!(value == value)) return std::clamp(0, low, high);
    if (value >= float(high)) return high;
    if (value <= float(low)) return low;
    return static_cast<int>(value);
}

// `value` held to the int range: for sums of coordinates and sizes taken wide, which a script's numbers
// can carry past either end.
constexpr int saturated_int(int64 value)
{
    return static_cast<int>(std::clamp<int64>(value, INT32_MIN, INT32_MAX));
}

// Half away from zero.
double round(double x);
// Uniform in min..max, both included (the bounds may come in either order).
int random_range(int min, int max);
// Uniform in [min, max).
float random_range(float min, float max);
// Restarts the generator from a seed, so that tests replay the random picks of the program.
void seed_random(uint32 seed);
// Adler-32 (RFC 1950); no bytes give 1.
uint32 adler32(const void* buffer, size_t size);

} // namespace stdext
