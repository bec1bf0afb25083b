#pragma once

// Lua numbers (doubles) to native numbers, defined for every input: truncation toward zero to
// 64 bits with NaN giving 0 and values beyond the range saturating, then the low bits of the
// target (modular narrowing); unsigned 64-bit targets keep numbers up to 2^64 (a negative number
// gives the two's complement of its truncation); float is the nearest float, beyond its range the
// largest one. Pure functions, any thread; read_number works on the Lua state's owner thread.
#include <climits>
#include <cmath>
#include <limits>
#include <type_traits>

class LuaInterface;

namespace luanumbers {

inline long long to_int64(double d)
{
    if (std::isnan(d))
        return 0;
    if (d >= 9223372036854775808.0)
        return LLONG_MAX;
    if (d < -9223372036854775808.0)
        return LLONG_MIN;
    return static_cast<long long>(d);
}

inline unsigned long long to_uint64(double d)
{
    if (std::isnan(d))
        return 0;
    if (d >= 18446744073709551616.0)
        return ULLONG_MAX;
    if (d >= 9223372036854775808.0)
        return static_cast<unsigned long long>(d);
    return static_cast<unsigned long long>(to_int64(d));
}

inline float to_float(double d)
{
    constexpr double largest = std::numeric_limits<float>::max();
    if (d > largest && !std::isinf(d))
        return std::numeric_limits<float>::max();
    if (d < -largest && !std::isinf(d))
        return -std::numeric_limits<float>::max();
    return static_cast<float>(d); // NaN and the infinities are floats too
}

// The native value of type T that a Lua number gives.
template<typename T> requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
T from_number(double d)
{
    if constexpr (std::is_same_v<T, double>)
        return d;
    else if constexpr (std::is_same_v<T, float>)
        return to_float(d);
    else if constexpr (std::is_unsigned_v<T> && sizeof(T) == sizeof(unsigned long long))
        return static_cast<T>(to_uint64(d));
    else if (d > -9223372036854775808.0 && d < 9223372036854775808.0) [[likely]] // NaN fails both
        return static_cast<T>(static_cast<long long>(d)); // the low bits (modular since C++20)
    else
        return static_cast<T>(to_int64(d));
}

// The number route: a number or a numeric string (left unchanged on the stack) gives its value;
// nil gives 0 and succeeds; anything else, a position above the top included, gives 0 and fails.
bool read_number(LuaInterface& lua, int index, double& out);
// The same for an argument of a bound call: a position above the top is a missing argument and reads
// as nil.
bool read_number_argument(LuaInterface& lua, int index, double& out);

} // namespace luanumbers
