#pragma once

// Numbers: rounding, random ranges and the Adler-32 checksum. The random generators are lazily
// seeded per process and unlocked: use them from the logic thread.
#include <cstddef>
#include <framework/stdext/types.h>

namespace stdext {

// Half away from zero.
double round(double x);
// Uniform in min..max, both included (the bounds may come in either order).
int random_range(int min, int max);
// Uniform in [min, max).
float random_range(float min, float max);
// Adler-32 (RFC 1950); no bytes give 1.
uint32 adler32(const void* buffer, size_t size);

} // namespace stdext
