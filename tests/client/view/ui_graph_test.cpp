// The graph widget: how many points fit, the scale and its labels, the small-value filter, the
// capacity, and the style keys, read back from the recorded draw queue.
#include "GameWidgetTest.h"

#include <client/view/UIGraph.h>

namespace {

const Color kWhite(1.0f, 1.0f, 1.0f, 1.0f);

class UIGraphTest : public GameWidgetTest
{
protected:
    // A graph whose padding rectangle is (10, 20) to (209, 119).
    UIGraphPtr graph(int width = 200) { return make<UIGraph>(Rect(10, 20, width, 100)); }

    static std::vector<Point> linePoints(const DrawQueuePtr& queue)
    {
        const auto lines = itemsOf<DrawQueueItemLine>(queue);
        return lines.empty() ? std::vector<Point>{} : lines.at(0)->getPoints();
    }
};

TEST_F(UIGraphTest, OnlyTheNewestValuesThatFitTheWidthAreDrawn)
{
    const struct
    {
        int width, lineWidth, values;
        size_t points;
    } cases[] = {
        {200, 1, 150, 99},
        {200, 2, 150, 49},
        {200, 1, 30, 30},
        {201, 2, 150, 49},
        {3, 1, 10, 0},
        // Too narrow to compute with: nothing of the graph's own, no labels either.
        {200, 0, 10, 0},
        {200, -1, 10, 0},
        {200, 2000000000, 10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " px, line width " << c.lineWidth << ", " << c.values);
        const UIGraphPtr g = graph(c.width);
        g->setLineWidth(c.lineWidth);
        for (int v = 0; v < c.values; ++v)
            g->addValue(v, false);
        const DrawQueuePtr queue = record(g);
        const std::vector<Point> points = linePoints(queue);
        ASSERT_EQ(points.size(), c.points);
        if (c.points == 0) {
            EXPECT_EQ(queue->size(), 0u);
            continue;
        }
        const auto* line = itemsOf<DrawQueueItemLine>(queue).at(0);
        EXPECT_EQ(line->getWidth(), c.lineWidth);
        EXPECT_EQ(line->getColor(), g->getColor());
        EXPECT_EQ(points.front().x, 10);
        EXPECT_EQ(points.back().x, 10 + 2 * c.lineWidth * int(c.points - 1));
        // The newest value is the last point and the last-value label.
        EXPECT_EQ(texts(queue).at(0).text, std::to_string(c.values - 1));
    }
}

TEST_F(UIGraphTest, TheScaleRunsFromTheTensBelowToTheTensAboveTruncatingTowardZero)
{
    const struct
    {
        std::vector<int> values;
        std::vector<int> ys;
        std::string last, top, bottom;
    } cases[] = {
        // Span 30 over 100 px: y = 21 + (30 - v) * 100 / 30.
        {{5, 23}, {104, 44}, "23", "30", "0"},
        // -15 / 10 is -1, so the bottom is -10 and -15 plots below the widget (21 + 25 * 5).
        {{-15, 7}, {146, 36}, "7", "10", "-10"},
        {{40, 45}, {121, 71}, "45", "50", "40"},
        // The tens above the largest int lie past the int range. Span 50: y = 21 + (top - v) * 2.
        {{2147483647, 2147483600}, {27, 121}, "2147483600", "2147483650", "2147483600"},
    };
    for (const auto& c : cases) {
        const UIGraphPtr g = graph();
        g->setTitle("Ping");
        for (const int v : c.values)
            g->addValue(v, false);
        const DrawQueuePtr queue = record(g);
        std::vector<int> ys;
        for (const Point& p : linePoints(queue))
            ys.push_back(p.y);
        EXPECT_EQ(ys, c.ys) << c.last;
        const Rect r(10, 20, 200, 100);
        EXPECT_THAT(texts(queue),
                    testing::ElementsAre(RecordedText{"Ping", r, 20, kWhite}, RecordedText{c.last, r, 6, kWhite},
                                         RecordedText{c.top, r, 5, kWhite}, RecordedText{c.bottom, r, 9, kWhite}));
    }
}

TEST_F(UIGraphTest, AGraphAsTallAsTheWidgetRangePlotsItsValuesBelowTheBottomLabelWithoutWrapping)
{
    // 2000000000 px tall from -1000000000: -9 has the scale 0..10 and plots 1.9 heights down, past
    // the int range, so the point stays at its end below the widget.
    const UIGraphPtr g = graph();
    expose("g", g);
    run("g:setRect({x = 0, y = -1000000000, width = 100, height = 2000000000}) g:addValue(-9, false)");
    const std::vector<Point> points = linePoints(record(g));
    ASSERT_EQ(points.size(), 1u);
    EXPECT_GT(points[0].y, g->getPaddingRect().bottom());
}

TEST_F(UIGraphTest, AnEmptyGraphDrawsOnlyTheWidgetAndLabelsCanBeHidden)
{
    const UIGraphPtr g = graph();
    g->setBackgroundColor(Color(0.0f, 0.0f, 1.0f, 1.0f));
    g->setTitle("Ping");
    DrawQueuePtr queue = record(g);
    ASSERT_EQ(queue->size(), 1u);
    EXPECT_NE(dynamic_cast<const DrawQueueItemFilledRect*>(queue->getItem(0)), nullptr);

    g->addValue(3, false);
    g->setShowLabels(false);
    queue = record(g);
    ASSERT_EQ(queue->size(), 3u); // background, line, title
    EXPECT_EQ(linePoints(queue).size(), 1u);
    EXPECT_THAT(texts(queue), testing::ElementsAre(RecordedText{"Ping", Rect(10, 20, 200, 100), 20, kWhite}));
    EXPECT_EQ(record(g, Fw::MapBackgroundPane)->size(), 0u);
}

TEST_F(UIGraphTest, SmallValuesAfterASmallOneAreDroppedTenAtATime)
{
    const UIGraphPtr g = graph();
    g->addValue(2, true);
    for (int i = 0; i < 10; ++i)
        g->addValue(1, true);
    EXPECT_EQ(g->getValues(), (std::deque<int>{2}));
    g->addValue(1, true); // the eleventh
    g->addValue(0, true); // dropped again: the count restarted
    g->addValue(5, true); // 3 or more goes in at once
    g->addValue(1, true); // after a large value
    g->addValue(2, true);
    g->addValue(2, false);
    EXPECT_EQ(g->getValues(), (std::deque<int>{2, 1, 5, 1, 2}));
}

TEST_F(UIGraphTest, TheCapacityTrimsTheOldestAtTheNextValue)
{
    const UIGraphPtr g = graph();
    for (int v = 0; v <= 100; ++v)
        g->addValue(v, false);
    ASSERT_EQ(g->getValues().size(), 100u);
    EXPECT_EQ(g->getValues().front(), 1);

    g->setCapacity(3);
    EXPECT_EQ(g->getValues().size(), 100u);
    g->addValue(101, false);
    EXPECT_EQ(g->getValues(), (std::deque<int>{99, 100, 101}));

    // A negative capacity keeps nothing (rather than everything for ever).
    g->setCapacity(-1);
    g->addValue(7, false);
    EXPECT_TRUE(g->getValues().empty());
    EXPECT_EQ(record(g)->size(), 0u);

    g->setCapacity(3);
    g->addValue(7, false);
    g->clear();
    EXPECT_TRUE(g->getValues().empty());
}

TEST_F(UIGraphTest, StyleKeysApplyInOrderAndAWrongFormIsReported)
{
    const UIGraphPtr g = graph();
    g->applyStyle(style("UIGraph\n  line-width: 2\n  capacity: 5\n  title: Frame time\n  show-labels: false\n"
                        "  color: #ff0000"));
    EXPECT_EQ(g->getLineWidth(), 2);
    EXPECT_EQ(g->getCapacity(), 5u);
    EXPECT_EQ(g->getTitle(), "Frame time");
    EXPECT_FALSE(g->isShowingLabels());
    EXPECT_EQ(g->getColor(), Color(1.0f, 0.0f, 0.0f, 1.0f));

    for (const char* bad : {"line-width: thick", "capacity: 1.5", "show-labels: maybe"}) {
        logged();
        g->applyStyle(style(std::string("UIGraph\n  ") + bad + "\n  title: after"));
        EXPECT_THAT(logged(), testing::Contains(testing::HasSubstr("failed to apply style"))) << bad;
        EXPECT_EQ(g->getTitle(), "Frame time") << bad; // the keys after it are not applied
    }
    g->applyStyle(style("UIGraph\n  capacity: -4"));
    EXPECT_EQ(g->getCapacity(), 0u);
}

} // namespace
