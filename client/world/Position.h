#pragma once

// Map coordinate: x and y (signed 32-bit) and the floor z (signed 16-bit, 0 the highest of 16
// floors). Plain value type, any thread. The invalid position, the default, is (65535, 65535, 255).
// Text form "x,y,z". Scripts see the table {x, y, z}; the invalid position reaches them as nil.
// The Lua conversions run only on the thread that owns the Lua state.
#include <compare>
#include <cstddef>
#include <framework/stdext/types.h>
#include <functional>
#include <iosfwd>

namespace Kav {

// The step of each value is in Position::translatedToDirection; 4 to 7 are the diagonals, and any
// value outside 0 to 7 moves nowhere.
enum Direction : int32
{
    North = 0,
    East = 1,
    South = 2,
    West = 3,
    NorthEast = 4,
    SouthEast = 5,
    SouthWest = 6,
    NorthWest = 7,
    InvalidDirection = 8,
};

} // namespace Kav

class Position
{
public:
    constexpr Position() = default;
    constexpr Position(int32 x, int32 y, int16 z) : x(x), y(y), z(z) {}

    constexpr bool isValid() const { return !(x == 65535 && y == 65535 && z == 255); }
    // Where the map may hold a tile; never true for the invalid position.
    constexpr bool isMapPosition() const { return x >= 0 && x < 65535 && y >= 0 && y < 65535 && z >= 0 && z <= 15; }
    // Whether the map files' position record (two 16-bit coordinates and a byte) holds it as it is.
    constexpr bool fitsMapFile() const { return x >= 0 && x <= 0xFFFF && y >= 0 && y <= 0xFFFF && z >= 0 && z <= 0xFF; }

    // Sums wrap around instead of overflowing.
    Position translated(int32 dx, int32 dy, int32 dz = 0) const;
    Position translatedToDirection(Kav::Direction direction) const;

    // One floor up, to the square that covers this one seen from above: (x + 1, y + 1, z - 1).
    // Refused, leaving the position as it is, when x or y would leave 0..65535 or z 0..15.
    bool coverUp();
    // The reverse, (x - 1, y - 1, z + 1), with the same refusal.
    bool coverDown();

    // In the plane; floors are ignored.
    double distance(const Position& other) const;
    // Within centre.x - left .. centre.x + right and centre.y - top .. centre.y + bottom; floors
    // are ignored.
    bool isInRange(const Position& centre, int left, int right, int top, int bottom) const;

    // Radians in [0, 2 pi), east 0 and north pi / 2, computed in single precision; -1 when from
    // and to share x and y.
    static double getAngleFromPos(const Position& from, const Position& to);
    // The 45-degree sector of that angle, east when from and to share x and y.
    static Kav::Direction getDirectionFromPos(const Position& from, const Position& to);
    // The sector of an angle in degrees: each takes its lower bound, east spans 337.5 to 22.5,
    // and a NaN is the invalid direction.
    static Kav::Direction getDirectionFromDegrees(float degrees);

    constexpr bool operator==(const Position&) const = default;
    // x first, then y, then z: the key order of position maps.
    constexpr auto operator<=>(const Position&) const = default;

    int32 x = 65535;
    int32 y = 65535;
    int16 z = 255;
};

// The key of position hash tables: ((x * 8192) + y) * 16 + z.
template<> struct std::hash<Position>
{
    size_t operator()(const Position& pos) const noexcept
    {
        return static_cast<size_t>((int64(pos.x) * 8192 + pos.y) * 16 + pos.z);
    }
};

std::ostream& operator<<(std::ostream& out, const Position& pos);
// Three integers separated by commas; a floor outside the 16-bit range fails the stream.
std::istream& operator>>(std::istream& in, Position& pos);

// A table of x, y and z (z sign-extended), nil for the invalid position.
int luavalue_push(const Position& pos);
// Tables only (nil refused): x and y as 32-bit integers, z as the low 16 bits; a missing field is 0.
bool luavalue_cast(int index, Position& pos);
