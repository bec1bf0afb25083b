// Position operations: validity and map positions, steps and cover steps at the edges of the
// coordinate range, distances and ranges, angle and direction sectors, the hash and the text form.
#include <client/world/Position.h>
#include <cmath>
#include <framework/stdext/cast.h>
#include <gtest/gtest.h>
#include <limits>
#include <unordered_set>

namespace {

// The ends of the 32-bit coordinate range. Cases built on them show where a plain int32 sum or
// difference would leave its type.
constexpr int32 kMax = std::numeric_limits<int32>::max();
constexpr int32 kMin = std::numeric_limits<int32>::min();

// The rows fit two separate rules. A position is invalid when it is the one triple 65535, 65535,
// 255, and it is a map position when x and y lie in 0 to 65534 and z in 0 to 15. So (65535, 0, 7)
// and (10, 10, 16) are valid yet not on the map.
TEST(PositionOps, ValidityAndMapPositions)
{
    const struct
    {
        Position pos;
        bool valid;
        bool map;
    } cases[] = {
        {Position(), false, false},
        {Position(65535, 65535, 255), false, false},
        {Position(65535, 65535, 7), true, false},
        {Position(65535, 0, 7), true, false},
        {Position(0, 65535, 7), true, false},
        {Position(0, 0, 0), true, true},
        {Position(65534, 65534, 15), true, true},
        {Position(10, 10, 16), true, false},
        {Position(10, 10, -1), true, false},
        {Position(-1, 10, 7), true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.pos.isValid(), c.valid) << c.pos;
        EXPECT_EQ(c.pos.isMapPosition(), c.map) << c.pos;
    }
    // Equality counts the floor as well as the square.
    EXPECT_NE(Position(1, 2, 3), Position(1, 2, 4));
}

TEST(PositionOps, StepsAndTranslations)
{
    const Position from(100, 100, 7);
    const struct
    {
        // Held as an int so that 9 and -1, which name no direction, can be cast to Kav::Direction
        // in the loop; those rows expect the start square back. North lowers y and south raises
        // it.
        int direction;
        Position expected;
    } cases[] = {
        {Kav::North, Position(100, 99, 7)},
        {Kav::East, Position(101, 100, 7)},
        {Kav::South, Position(100, 101, 7)},
        {Kav::West, Position(99, 100, 7)},
        {Kav::NorthEast, Position(101, 99, 7)},
        {Kav::SouthEast, Position(101, 101, 7)},
        {Kav::SouthWest, Position(99, 101, 7)},
        {Kav::NorthWest, Position(99, 99, 7)},
        {Kav::InvalidDirection, from},
        {9, from},
        {-1, from},
    };
    for (const auto& c : cases)
        EXPECT_EQ(from.translatedToDirection(Kav::Direction(c.direction)), c.expected) << c.direction;

    // translated does not clamp: 100 - 101 gives x = -1 and 7 - 8 gives z = -1, so the result need
    // not be a map position.
    EXPECT_EQ(from.translated(-101, 5, -8), Position(-1, 105, -1));
    // Sums past the 32-bit range wrap instead of overflowing.
    EXPECT_EQ(Position(kMax, 0, 7).translatedToDirection(Kav::East), Position(kMin, 0, 7));
}

TEST(PositionOps, CoverStepsRefuseToLeaveTheRange)
{
    // The rows fit a check of the landing square, with x and y in 0 to 65535 and z in 0 to 15.
    // Going up adds one to x and y and takes one from z, so 65534 may step to 65535 but 65535 may
    // not step on; going down does the reverse, so z = 15 has nowhere to go.
    const struct
    {
        Position from;
        bool up; // else down
        bool moves;
        // Left as {} where the step is refused, because the loop then compares with the start
        // position instead.
        Position expected;
    } cases[] = {
        {Position(10, 20, 7), true, true, Position(11, 21, 6)},
        {Position(65534, 65534, 1), true, true, Position(65535, 65535, 0)},
        {Position(65535, 10, 7), true, false, {}},
        {Position(10, 65535, 7), true, false, {}},
        {Position(10, 10, 0), true, false, {}},
        {Position(10, 10, 17), true, false, {}},
        {Position(-2, 10, 7), true, false, {}},
        {Position(kMax, kMax, 7), true, false, {}},
        {Position(11, 21, 6), false, true, Position(10, 20, 7)},
        {Position(1, 1, 14), false, true, Position(0, 0, 15)},
        {Position(0, 10, 7), false, false, {}},
        {Position(10, 0, 7), false, false, {}},
        {Position(10, 10, 15), false, false, {}},
        {Position(65537, 10, 7), false, false, {}},
        {Position(kMin, kMin, 7), false, false, {}},
    };
    for (const auto& c : cases) {
        // A cover step changes the position in place and reports whether it moved, so each case
        // works on a copy. A refused step must leave all three coordinates as they were.
        Position pos = c.from;
        EXPECT_EQ(c.up ? pos.coverUp() : pos.coverDown(), c.moves) << c.from << (c.up ? " up" : " down");
        EXPECT_EQ(pos, c.moves ? c.expected : c.from) << c.from << (c.up ? " up" : " down");
    }
}

TEST(PositionOps, DistanceAndRangeIgnoreFloors)
{
    // A 3-4-5 triangle. Were the 15 floors counted, the result would be about 15.8.
    EXPECT_DOUBLE_EQ(Position(0, 0, 0).distance(Position(3, 4, 15)), 5.0);
    // The gap is 2^32 - 1, which 32-bit subtraction would turn into -1, so the difference has to
    // be taken in a wider type.
    EXPECT_DOUBLE_EQ(Position(kMin, 0, 7).distance(Position(kMax, 0, 7)), 4294967295.0);

    const Position centre(100, 100, 7);
    const struct
    {
        // The four ranges passed below are left, right, top and bottom: 2, 3, 3, 4 around (100,
        // 100) accept x from 98 to 103 and y from 97 to 104. The outside rows each miss one side
        // by a single square.
        Position pos;
        bool inside;
    } cases[] = {
        {Position(98, 97, 0), true},    // left and top corners included
        {Position(103, 104, 15), true}, // right and bottom corners included
        {Position(97, 100, 7), false},  {Position(104, 100, 7), false},
        {Position(100, 96, 7), false},  {Position(100, 105, 7), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.pos.isInRange(centre, 2, 3, 3, 4), c.inside) << c.pos;
    // Ranges reaching past the 32-bit limits do not overflow.
    EXPECT_TRUE(Position(kMax, kMin, 7).isInRange(Position(kMax, kMin, 7), kMax, kMax, kMax, kMax));
}

TEST(PositionOps, AnglesAndDirections)
{
    const Position from(100, 100, 7);
    const struct
    {
        Position to;
        // Radians counted from east towards north. As y grows downwards, (100, 99) lies at a
        // quarter turn and (100, 101) at three quarters. The same square has no angle and gives
        // -1, while its direction is still East.
        double angle;
        Kav::Direction direction;
    } cases[] = {
        {Position(100, 100, 3), -1, Kav::East}, // same square on another floor
        {Position(101, 100, 7), 0, Kav::East},
        {Position(101, 99, 7), M_PI / 4, Kav::NorthEast},
        {Position(100, 99, 7), M_PI / 2, Kav::North},
        {Position(99, 99, 7), 3 * M_PI / 4, Kav::NorthWest},
        {Position(99, 100, 7), M_PI, Kav::West},
        {Position(99, 101, 7), 5 * M_PI / 4, Kav::SouthWest},
        {Position(100, 101, 7), 3 * M_PI / 2, Kav::South},
        {Position(101, 101, 7), 7 * M_PI / 4, Kav::SouthEast},
        {Position(110, 101, 7), 2 * M_PI - std::atan(0.1), Kav::East}, // just below the full turn
        {Position(100, 200, 7), 3 * M_PI / 2, Kav::South},
    };
    for (const auto& c : cases) {
        // Single precision inside, so a float's worth of tolerance.
        EXPECT_NEAR(Position::getAngleFromPos(from, c.to), c.angle, 1e-6) << c.to;
        EXPECT_EQ(Position::getDirectionFromPos(from, c.to), c.direction) << c.to;
    }

    // Each sector takes its lower bound.
    const struct
    {
        // Sectors are 45 degrees wide and centred on their direction, so East is split across
        // zero: 337.5 and up, and below 22.5. NaN lies in no sector and gives InvalidDirection.
        float degrees;
        Kav::Direction direction;
    } sectors[] = {
        {0.0f, Kav::East},
        {22.49f, Kav::East},
        {22.5f, Kav::NorthEast},
        {67.5f, Kav::North},
        {112.5f, Kav::NorthWest},
        {157.5f, Kav::West},
        {202.5f, Kav::SouthWest},
        {247.5f, Kav::South},
        {292.5f, Kav::SouthEast},
        {337.49f, Kav::SouthEast},
        {337.5f, Kav::East},
        {360.0f, Kav::East},
        {std::numeric_limits<float>::quiet_NaN(), Kav::InvalidDirection},
    };
    for (const auto& s : sectors)
        EXPECT_EQ(Position::getDirectionFromDegrees(s.degrees), s.direction) << s.degrees;
}

// The one-square fast path gives what the angle gives, and so does every other offset.
TEST(PositionOps, DirectionsMatchTheAngle)
{
    // The reference answer: radians turned into degrees, then into a sector. The same square is
    // settled first, because its angle of -1 is a marker and would become about -57 degrees.
    const auto byAngle = [](const Position& from, const Position& to) {
        if (from.x == to.x && from.y == to.y) return Kav::East;
        return Position::getDirectionFromDegrees(static_cast<float>(Position::getAngleFromPos(from, to) * 57.29577951308232));
    };
    // From the last origin, steps east and north wrap around the 32-bit range, so the offsets must
    // agree there too.
    const Position origins[] = {Position(100, 100, 7), Position(0, 0, 0), Position(65535, 65535, 15),
                                Position(std::numeric_limits<int32>::max(), std::numeric_limits<int32>::min(), 7)};
    for (const Position& from : origins) {
        for (int32 dy = -40; dy <= 40; ++dy)
            for (int32 dx = -40; dx <= 40; ++dx) {
                // The zero offset goes to the next floor, so that the two positions differ
                // although their squares are the same.
                const Position to = from.translated(dx, dy, dx == 0 && dy == 0 ? 1 : 0);
                EXPECT_EQ(Position::getDirectionFromPos(from, to), byAngle(from, to)) << from << " to " << to;
            }
        // Targets tens of thousands of squares away, where the offsets are far from the small grid
        // above. For the origin (0, 0, 0) the first one is the same square again.
        for (const Position& to : {Position(0, 0, 7), Position(70000, 3, 7), Position(-5, 100000, 7)})
            EXPECT_EQ(Position::getDirectionFromPos(from, to), byAngle(from, to)) << from << " to " << to;
    }
}

TEST(PositionOps, HashAndTextForm)
{
    const std::hash<Position> hash;
    // The hash packs (x * 8192 + y) * 16 + z: 819400 * 16 + 7 = 13110407.
    EXPECT_EQ(hash(Position(100, 200, 7)), size_t((100 * 8192 + 200) * 16 + 7));
    // A negative x keeps its sign through 64 bits before the change to size_t; the packed value
    // here is -131072.
    EXPECT_EQ(hash(Position(-1, 0, 0)), size_t(int64(-8192 * 16)));
    // The repeated (1, 2, 3) is dropped, while (1, 2, 4) stays because it differs in z.
    const std::unordered_set<Position> set{Position(1, 2, 3), Position(1, 2, 4), Position(1, 2, 3)};
    EXPECT_EQ(set.size(), 2u);

    EXPECT_EQ(stdext::to_string(Position(100, 200, 7)), "100,200,7");
    EXPECT_EQ(stdext::to_string(Position(-5, 12, 7)), "-5,12,7");
    EXPECT_EQ(stdext::to_string(Position(1, 2, -3)), "1,2,-3");
    EXPECT_EQ(stdext::from_string<Position>("-5,12,7"), Position(-5, 12, 7));
    Position out;
    // The text form is strict: commas between exactly three numbers and nothing after the last.
    // 40000 is refused because z is a signed 16-bit value, which ends at 32767.
    for (const char* bad : {"1 2 3", "1,2", "1,2,40000", "1;2;3", "1,2,3,"})
        EXPECT_FALSE(stdext::try_from_string(bad, out)) << bad;
}

} // namespace
