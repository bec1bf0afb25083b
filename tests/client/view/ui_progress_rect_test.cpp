// The progress sweep: the percentage's clamping, the triangles still covering the widget at a few
// percentages, and what it draws instead of the plain background.
#include "GameWidgetTest.h"

#include <client/view/UIProgressRect.h>
#include <cmath>

namespace {

using Triangle = std::vector<Point>;

// Sets a percentage on a progress widget, records what it draws and compares the queued shapes
// with the expected ones. The sweep runs clockwise from the middle of the top edge, and a fan of
// triangles around the rectangle's middle covers the part still to go, so the leading triangles
// drop out as the percentage grows. triangles() reads the fan back as whole-number points in queue
// order, so the order of the triangles is checked too.
class UIProgressRectTest : public GameWidgetTest
{
protected:
    static std::vector<Triangle> triangles(const DrawQueuePtr& queue)
    {
        std::vector<Triangle> found;
        for (const auto* item : itemsOf<DrawQueueItemFillCoords>(queue)) {
            const VertexArray& v = item->getCoords().getVertexArray();
            Triangle t;
            for (uint32 i = 0; i + 1 < v.count(); i += 2)
                t.emplace_back(int(v.at(i)), int(v.at(i + 1)));
            found.push_back(t);
        }
        return found;
    }
};

TEST_F(UIProgressRectTest, ThePercentageIsClampedToAWholeSweep)
{
    const UIProgressRectPtr p = make<UIProgressRect>();
    const struct
    {
        // NaN compares false with every bound, so a clamp made of plain comparisons could let it
        // through; it has to end as 0.
        float set, stored;
    } cases[] = {{150.0f, 100.0f}, {-5.0f, 0.0f}, {NAN, 0.0f}, {37.25f, 37.25f}, {100.0f, 100.0f}};
    for (const auto& c : cases) {
        p->setPercent(c.set);
        EXPECT_EQ(p->getPercent(), c.stored) << c.set;
    }
    p->applyStyle(style("UIProgressRect\n  percent: 250"));
    EXPECT_EQ(p->getPercent(), 100.0f);
    p->applyStyle(style("UIProgressRect\n  percent: half"));
    EXPECT_THAT(logged(), testing::Contains(testing::HasSubstr("failed to apply style")));
    EXPECT_EQ(p->getPercent(), 100.0f);
}

TEST_F(UIProgressRectTest, TrianglesFromTheMiddleCoverWhatTheSweepHasNotReached)
{
    // Padding rectangle (0, 0) to (100, 50): middle (50, 25), W 100, H 50.
    const UIProgressRectPtr p = make<UIProgressRect>(Rect(-4, -2, 109, 55));
    // The order counts: 4 on every side first, then 2 for top and bottom. That leaves 109 - 8 =
    // 101 columns and 55 - 4 = 51 rows.
    p->setPadding(4);
    p->setPaddingTop(2);
    p->setPaddingBottom(2);
    const Point m(50, 25);
    const struct
    {
        // Fractions are cut before scaling: 10.7 counts as 10, as 42.8 px would end at 92 and not
        // 90.
        float percent;
        std::vector<Triangle> covered;
    } cases[] = {
        {0.0f,
         {{m, {101, 0}, {50, 0}},
          {m, {101, 51}, {101, 0}},
          {m, {0, 51}, {101, 51}},
          {m, {0, 0}, {0, 51}},
          {m, {50, 0}, {0, 0}}}},
        // 10 % of the top right half-edge's 12.5: 10 * 50 / 12.5 = 40 px on.
        {10.7f,
         {{m, {101, 0}, {90, 0}},
          {m, {101, 51}, {101, 0}},
          {m, {0, 51}, {101, 51}},
          {m, {0, 0}, {0, 51}},
          {m, {50, 0}, {0, 0}}}},
        // The top right, the right and the bottom right are gone; 12 % into the bottom edge.
        {50.0f, {{m, {0, 51}, {53, 51}}, {m, {0, 0}, {0, 51}}, {m, {50, 0}, {0, 0}}}},
        // 99 %: 11 % into the last 12.5: 11 * 50 / 12.5 = 44.
        {99.0f, {{m, {50, 0}, {44, 0}}}},
        {100.0f, {}},
    };
    const Color fill(0.0f, 0.5f, 0.0f, 0.5f);
    p->setBackgroundColor(fill);
    for (const auto& c : cases) {
        p->setPercent(c.percent);
        const DrawQueuePtr queue = record(p);
        EXPECT_EQ(triangles(queue), c.covered) << c.percent;
        // triangles() passes over other kinds of item, so only the total count shows that nothing
        // else was queued.
        ASSERT_EQ(queue->size(), c.covered.size()) << "no plain background";
        for (size_t i = 0; i < queue->size(); ++i)
            EXPECT_EQ(queue->getItem(i)->getColor(), fill);
    }
    EXPECT_EQ(record(p, Fw::MapForegroundPane)->size(), 0u);
}

TEST_F(UIProgressRectTest, ABorderAndTextAreDrawnOverTheSweep)
{
    const UIProgressRectPtr p = make<UIProgressRect>(Rect(0, 0, 20, 20));
    p->setBackgroundColor(Color(0.0f, 0.0f, 0.0f, 0.5f));
    p->setBorderWidth(1);
    p->setText("3");
    const DrawQueuePtr queue = record(p);
    // No percentage was set, so all five triangles come first, then four border sides and the
    // text.
    ASSERT_EQ(queue->size(), 5u + 4u + 1u);
    for (size_t i = 5; i < 9; ++i)
        EXPECT_NE(dynamic_cast<const DrawQueueItemFilledRect*>(queue->getItem(i)), nullptr) << i;
    EXPECT_NE(dynamic_cast<const DrawQueueItemText*>(queue->getItem(9)), nullptr);
}

} // namespace
