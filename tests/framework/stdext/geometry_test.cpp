/*
 * Checks rectangle, point and size arithmetic on integers. Both corners belong to a rectangle, so
 * its width is right - left + 1 and a zero width has right one less than left. That convention
 * shapes the rest: null rectangles drop out of unions and intersections, and reversed corners are
 * put in order without disturbing zero-sized ones.
 */
#include <framework/stdext/rect.h>
#include <gtest/gtest.h>

namespace {

using R = TRect<int>;
using P = TPoint<int>;

// Takes two inclusive corners, unlike the R constructor, which takes position and size: corners(0,
// 0, 9, 9) equals R(0, 0, 10, 10).
R corners(int x1, int y1, int x2, int y2)
{
    return R::fromCorners(x1, y1, x2, y2);
}

TEST(Rect, ConstructionAndNullness)
{
    const R r(10, 20, 5, 5);
    EXPECT_EQ(r.right(), 14);
    EXPECT_EQ(r.bottom(), 24);
    EXPECT_EQ(r.width(), 5);
    EXPECT_EQ(r.size(), TSize<int>(5, 5));

    const R empty;
    EXPECT_EQ(empty, corners(0, 0, -1, -1));
    EXPECT_TRUE(empty.isNull());
    EXPECT_FALSE(empty.isValid());
    EXPECT_TRUE(R(3, 4, 0, 0).isNull());
    EXPECT_FALSE(R(3, 4, 0, 0).isValid());
    EXPECT_TRUE(R(3, 4, 1, 1).isValid());
    EXPECT_EQ(TSize<int>(), TSize<int>(-1, -1));
    EXPECT_FALSE(TSize<int>().isValid());
}

TEST(Rect, Intersection)
{
    const R a = corners(0, 0, 9, 9);
    EXPECT_EQ(a.intersection(corners(5, 5, 14, 14)), corners(5, 5, 9, 9));
    // The larger left and the smaller right are taken as they are: 20 and 9, a width of -10.
    const R apart = a.intersection(corners(20, 20, 29, 29));
    EXPECT_EQ(apart, corners(20, 20, 9, 9)); // unchecked: callers test validity
    EXPECT_FALSE(apart.isValid());
    // A null operand sets no limit; the other rectangle comes back whole.
    EXPECT_EQ(a.intersection(R()), a);
    EXPECT_EQ(R().intersection(a), a);
    // Reversed corners are normalised first.
    EXPECT_EQ(corners(9, 9, 0, 0).intersection(corners(5, 5, 14, 14)), corners(5, 5, 9, 9));
}

TEST(Rect, UnionGrowsFromTheFirstValidRectangle)
{
    // Starts null so that the first valid child sets the bounds. Counting the null children would
    // pull the top from 5 up to 0.
    R covering;
    for (const R& child : {R(), corners(5, 5, 9, 9), R(0, 0, 0, 0), corners(-3, 7, 2, 20)})
        covering = covering.united(child);
    EXPECT_EQ(covering, corners(-3, 5, 9, 20));
}

TEST(Rect, ContainsWithAndWithoutEdges)
{
    struct Case
    {
        P p;
        bool edgesIncluded, insideOnly;
    };
    // Points on the border count unless the second argument is true.
    const R r = corners(0, 0, 9, 9);
    const Case cases[] = {
        {{9, 9}, true, false},   {{0, 5}, true, false},   {{5, 5}, true, true},
        {{10, 5}, false, false}, {{-1, 0}, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(r.contains(c.p), c.edgesIncluded) << c.p;
        EXPECT_EQ(r.contains(c.p, true), c.insideOnly) << c.p;
    }
    EXPECT_TRUE(corners(9, 9, 0, 0).contains(P(3, 3)));
    EXPECT_FALSE(R().contains(P(0, 0)));
}

TEST(Rect, NormalisationLeavesZeroWidthAlone)
{
    EXPECT_EQ(corners(9, 0, 0, 9).normalized(), corners(0, 0, 9, 9));
    // Right is left - 1 here, meaning width 0; swapping would give corners 4 to 5 and a width of
    // 2.
    EXPECT_EQ(corners(5, 5, 4, 4).normalized(), corners(5, 5, 4, 4));
}

TEST(Rect, MovingKeepsTheSize)
{
    R r(10, 10, 4, 3);
    r.moveTo(0, 1);
    EXPECT_EQ(r, R(0, 1, 4, 3));
    r.translate(P(2, 2));
    EXPECT_EQ(r, R(2, 3, 4, 3));
    r.moveCenter(P(0, 0));
    EXPECT_EQ(r.size(), TSize<int>(4, 3));
    // Grows by 1 on every side, hence 2 per dimension.
    r.expand(1);
    EXPECT_EQ(r.size(), TSize<int>(6, 5));
}

TEST(PointAndSize, Arithmetic)
{
    EXPECT_EQ(P(1, 2) + P(3, 4), P(4, 6));
    EXPECT_EQ(P(4, 6) * 0.5f, P(2, 3));
    EXPECT_EQ(P(3, -4).manhattanLength(), 7);
    EXPECT_FLOAT_EQ(P(3, 4).length(), 5.0f);
    EXPECT_EQ(TSize<int>(3, 8).expandedTo(TSize<int>(5, 2)), TSize<int>(5, 8));
    EXPECT_EQ(TSize<int>(3, 8).boundedTo(TSize<int>(5, 2)), TSize<int>(3, 2));
    EXPECT_TRUE(TSize<int>(0, 5).isEmpty());
    // A size of zero is valid though empty, while a rectangle of zero size is not valid.
    EXPECT_TRUE(TSize<int>(0, 5).isValid());
}

} // namespace
