#pragma once

// Map coordinate: x and y (signed 32-bit) and the floor z (signed 16-bit). Plain value type, any
// thread. The invalid position, the default, is (65535, 65535, 255). Text form "x y z".
// Scripts see the table {x, y, z}; the invalid position reaches them as nil. The Lua conversions
// run only on the thread that owns the Lua state.
#include <framework/stdext/types.h>

#include <compare>
#include <iosfwd>

class Position
{
public:
    constexpr Position() = default;
    constexpr Position(int32 x, int32 y, int16 z) : x(x), y(y), z(z) {}

    constexpr bool isValid() const { return !(x == 65535 && y == 65535 && z == 255); }

    constexpr bool operator==(const Position&) const = default;
    // x first, then y, then z: the key order of position maps.
    constexpr auto operator<=>(const Position&) const = default;

    int32 x = 65535;
    int32 y = 65535;
    int16 z = 255;
};

std::ostream& operator<<(std::ostream& out, const Position& pos);
// Three integers separated by blanks; a floor outside the 16-bit range fails the stream.
std::istream& operator>>(std::istream& in, Position& pos);

// A table of x, y and z (z sign-extended), nil for the invalid position.
int luavalue_push(const Position& pos);
// Tables only (nil refused): x and y as 32-bit integers, z as the low 16 bits; a missing field is 0.
bool luavalue_cast(int index, Position& pos);
