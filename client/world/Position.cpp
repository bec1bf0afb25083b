/*
 * Coordinate arithmetic for map squares, the search for a direction between two of them, and their
 * text and Lua forms. Integer sums are formed in 64 bits and then narrowed or compared, so extreme
 * coordinates never overflow. A direction comes from a table for neighbours, and otherwise from an
 * angle that is turned into degrees and then into one of eight sectors. Both Lua conversions share
 * one set of record keys, whose order the PositionKey values must follow.
 */
#include <client/world/Position.h>
#include <cmath>
#include <framework/scripting/LuaInterface.h>
#include <framework/scripting/LuaRecordFields.h>
#include <istream>
#include <limits>
#include <ostream>

namespace {

struct Step
{
    int32 dx;
    int32 dy;
};

// Indexed by Kav::Direction; the last entry is the invalid direction's.
constexpr Step kSteps[] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}, {0, 0}};

// Modular narrowing (defined since C++20), so that no sum overflows.
int32 wrap32(int64 value)
{
    return static_cast<int32>(value);
}

// The cover steps' rule: x and y within 0..65535, z within 0..15.
bool coverStep(Position& pos, int delta)
{
    // The whole target is worked out before pos is assigned, so a refusal changes nothing. With
    // delta 1, (100, 200, 7) becomes (101, 201, 6), while any square on floor 0 is refused because
    // z would be -1.
    const int64 x = int64(pos.x) + delta;
    const int64 y = int64(pos.y) + delta;
    const int z = pos.z - delta;
    if (x < 0 || x > 65535 || y < 0 || y > 65535 || z < 0 || z > 15) return false;
    pos = Position(int32(x), int32(y), int16(z));
    return true;
}

} // namespace

Position Position::translated(int32 dx, int32 dy, int32 dz) const
{
    // An x of 2147483647 moved by 1 becomes -2147483648, and a z of 32767 moved by 1 becomes
    // -32768.
    return Position(wrap32(int64(x) + dx), wrap32(int64(y) + dy), static_cast<int16>(int64(z) + dz));
}

Position Position::translatedToDirection(Kav::Direction direction) const
{
    const auto index = static_cast<uint32>(direction);
    // The unsigned cast turns -1 into 4294967295, so this one comparison catches values below 0 as
    // well as above 7 and keeps the table read in bounds.
    const Step step = index < Kav::InvalidDirection ? kSteps[index] : kSteps[Kav::InvalidDirection];
    return translated(step.dx, step.dy, 0);
}

bool Position::coverUp()
{
    return coverStep(*this, 1);
}

bool Position::coverDown()
{
    return coverStep(*this, -1);
}

double Position::distance(const Position& other) const
{
    // Widened before subtracting, because the difference of two 32-bit coordinates may not fit in
    // 32 bits.
    const double dx = double(x) - double(other.x);
    const double dy = double(y) - double(other.y);
    return std::sqrt(dx * dx + dy * dy);
}

bool Position::isInRange(const Position& centre, int left, int right, int top, int bottom) const
{
    // Both edges count: a centre x of 100 with left 8 and right 9 accepts 92 to 109.
    return int64(centre.x) - left <= x && x <= int64(centre.x) + right && int64(centre.y) - top <= y &&
           y <= int64(centre.y) + bottom;
}

double Position::getAngleFromPos(const Position& from, const Position& to)
{
    if (from.x == to.x && from.y == to.y) return -1;
    // North (a smaller y) is the positive quarter turn.
    auto angle = static_cast<float>(std::atan2(double(from.y) - double(to.y), double(to.x) - double(from.x)));
    // atan2 answers from -pi to pi, so the southern half is shifted by a full turn: from (10, 10)
    // to (10, 11) gives -1.571, then about 4.712.
    if (angle < 0) angle += 6.2831855f;
    return angle;
}

Kav::Direction Position::getDirectionFromPos(const Position& from, const Position& to)
{
    // A step to a neighbouring square (every walk) skips the angle; its sector is never in doubt.
    static constexpr Kav::Direction kNeighbours[3][3] = {
        {Kav::NorthWest, Kav::North, Kav::NorthEast},
        {Kav::West, Kav::East, Kav::East},
        {Kav::SouthWest, Kav::South, Kav::SouthEast},
    };
    const int64 dx = int64(to.x) - from.x, dy = int64(to.y) - from.y;
    // The row is dy + 1 and the column dx + 1: a step of (1, -1) reads row 0, column 2, which is
    // north-east. Equal squares read the middle entry, so the -1 of getAngleFromPos never reaches
    // the conversion below.
    if (dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1) return kNeighbours[dy + 1][dx + 1];
    return getDirectionFromDegrees(static_cast<float>(getAngleFromPos(from, to) * 57.29577951308232));
}

Kav::Direction Position::getDirectionFromDegrees(float a)
{
    // East straddles zero, so its two ends are joined here. Testing it first lets the others check
    // just their upper bounds, which must stay in rising order: 67.5 fails the north-east test and
    // becomes north.
    if (a >= 337.5f || a < 22.5f) return Kav::East;
    // Each sector takes its lower bound; a NaN fails every test.
    if (a < 67.5f) return Kav::NorthEast;
    if (a < 112.5f) return Kav::North;
    if (a < 157.5f) return Kav::NorthWest;
    if (a < 202.5f) return Kav::West;
    if (a < 247.5f) return Kav::SouthWest;
    if (a < 292.5f) return Kav::South;
    if (a < 337.5f) return Kav::SouthEast;
    return Kav::InvalidDirection;
}

std::ostream& operator<<(std::ostream& out, const Position& pos)
{
    return out << pos.x << ',' << pos.y << ',' << pos.z;
}

std::istream& operator>>(std::istream& in, Position& pos)
{
    int32 x = 0;
    int32 y = 0;
    int z = 0;
    char comma1 = 0;
    char comma2 = 0;
    // Read into locals, so that pos keeps its value when the text is malformed or z is out of
    // range, as 40000 is.
    if (!(in >> x >> comma1 >> y >> comma2 >> z)) return in;
    if (comma1 != ',' || comma2 != ',' || z < std::numeric_limits<int16>::min() ||
        z > std::numeric_limits<int16>::max()) {
        in.setstate(std::ios::failbit);
        return in;
    }
    pos = Position(x, y, static_cast<int16>(z));
    return in;
}

namespace {

// Indices into the names listed in positionKeys and into the values luavalue_push hands over; the
// three orders must change together.
enum PositionKey
{
    KeyX,
    KeyY,
    KeyZ
};

luarecord::RecordKeys& positionKeys()
{
    static luarecord::RecordKeys keys{"x", "y", "z"};
    return keys;
}

} // namespace

int luavalue_push(const Position& pos)
{
    if (!pos.isValid()) {
        g_lua.pushNil();
        return 1;
    }
    positionKeys().pushIntegers({pos.x, pos.y, pos.z}); // KeyX, KeyY, KeyZ
    return 1;
}

bool luavalue_cast(int index, Position& pos)
{
    // Refused before anything is read, leaving pos as it was.
    if (!g_lua.isTable(index)) return false;
    const luarecord::RecordKeys::Reader keys = positionKeys().read(index);
    // Modular narrowing (defined since C++20): the low 32 and 16 bits.
    const auto x = static_cast<int32>(keys.integer(KeyX));
    const auto y = static_cast<int32>(keys.integer(KeyY));
    // A z of 65535 in the table becomes -1, while 255 stays 255.
    const auto z = static_cast<int16>(keys.integer(KeyZ));
    pos = Position(x, y, z);
    return true;
}
