// Recording the tree into the draw queues: which children are drawn, and the clipping, opacity and
// rotation over a widget's subtree, read back from the recorded items and conditions.
#include "UITest.h"

#include <climits>
#include <cmath>
#include <framework/graphics/DrawQueue.h>

namespace {

// A widget that draws its rectangle in white on the foreground pane, as the base style will.
class Box : public UIWidget
{
public:
    void drawSelf(Fw::DrawPane pane) override
    {
        if (pane == Fw::ForegroundPane) g_drawQueue->addFilledRect(getRect(), Color::white);
    }
};

// A widget that draws, as the map does, into the map pane's frame buffer at its rectangle.
class MapLike : public UIWidget
{
public:
    void drawSelf(Fw::DrawPane pane) override
    {
        if (pane != Fw::MapBackgroundPane) return;
        g_drawQueue->setFrameBuffer(getRect(), Size(64, 64), Rect(0, 0, 64, 64));
        g_drawQueue->addFilledRect(Rect(0, 0, 64, 64), Color::white);
    }
};

class WidgetDraw : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        g_lua.bindClass<Box, UIWidget>();
        g_ui.resize(Size(200, 200));
    }

    UIWidgetPtr box(const UIWidgetPtr& parent, const std::string& id, const Rect& rect)
    {
        UIWidgetPtr widget = stdext::make_shared_object<Box>();
        widget->setId(id);
        widget->setRect(rect);
        parent->addChild(widget);
        return widget;
    }

    // One pane recorded into a fresh queue, as the frame does it.
    static DrawQueuePtr record(Fw::DrawPane pane = Fw::ForegroundPane)
    {
        g_drawQueue = stdext::make_shared_object<DrawQueue>();
        g_ui.render(pane);
        return g_drawQueue;
    }
    static std::vector<Rect> itemRects(const DrawQueuePtr& queue)
    {
        std::vector<Rect> rects;
        for (size_t i = 0; i < queue->size(); ++i)
            rects.push_back(static_cast<const DrawQueueItemFilledRect*>(queue->getItem(i))->getRect());
        return rects;
    }
    static std::vector<float> alphas(const DrawQueuePtr& queue)
    {
        std::vector<float> values;
        for (size_t i = 0; i < queue->size(); ++i)
            values.push_back(queue->getItem(i)->getColor().aF());
        return values;
    }

    const UIWidgetPtr& root() const { return g_ui.getRootWidget(); }
};

TEST_F(WidgetDraw, ChildrenDrawInOrderUnlessHiddenTransparentEmptyOrOutside)
{
    const struct
    {
        const char* name;
        std::function<void(const UIWidgetPtr&)> change; // on b
        size_t items;
    } cases[] = {
        {"all drawn", [](const UIWidgetPtr&) {}, 3},
        {"hidden", [](const UIWidgetPtr& b) { b->setVisible(false); }, 2},
        {"not auto-drawn", [](const UIWidgetPtr& b) { b->setAutoDraw(false); }, 2},
        {"opacity 0.002", [](const UIWidgetPtr& b) { b->setOpacity(0.002f); }, 2},
        {"opacity 0.003", [](const UIWidgetPtr& b) { b->setOpacity(0.003f); }, 3},
        {"empty rectangle", [](const UIWidgetPtr& b) { b->setRect(Rect(60, 0, 0, 0)); }, 2},
        {"outside the parent", [](const UIWidgetPtr& b) { b->setRect(Rect(300, 0, 10, 10)); }, 2},
        {"partly outside", [](const UIWidgetPtr& b) { b->setRect(Rect(190, 190, 20, 20)); }, 3},
        {"wider than an int counts",
         [](const UIWidgetPtr& b) { b->setRect(Rect::fromCorners(INT_MIN, INT_MIN, 100, INT_MAX)); }, 3},
    };
    for (const auto& c : cases) {
        const UIWidgetPtr a = box(root(), "a", Rect(0, 0, 50, 50));
        box(a, "a1", Rect(10, 10, 10, 10));
        c.change(box(root(), "b", Rect(60, 0, 50, 50)));
        const DrawQueuePtr queue = record();
        ASSERT_EQ(queue->size(), c.items) << c.name;
        EXPECT_EQ(itemRects(queue).at(1), Rect(10, 10, 10, 10)) << c.name;
        EXPECT_EQ(record(Fw::MapBackgroundPane)->size(), 0u) << c.name;
        root()->destroyChildren();
    }
}

TEST_F(WidgetDraw, ClippingWidgetClipsItselfToTheVisibleRectAndChildrenToItsPadding)
{
    const UIWidgetPtr panel = box(root(), "panel", Rect(150, 20, 100, 100)); // sticks out on the right
    panel->setPadding(5);
    box(panel, "inner", Rect(150, 20, 100, 100));
    const UIWidgetPtr plain = box(root(), "plain", Rect(0, 0, 10, 10));

    EXPECT_EQ(record()->conditionCount(), 0u);
    panel->setClipping(true);
    plain->setClipping(true); // draws, but has no children to clip
    const DrawQueuePtr queue = record();
    ASSERT_EQ(queue->size(), 3u);
    ASSERT_EQ(queue->conditionCount(), 3u);
    const Rect visible = Rect::fromCorners(150, 20, 199, 119);
    const struct
    {
        size_t start, end;
        Rect rect;
    } expected[] = {
        {0, 1, visible},
        {1, 2, Rect::fromCorners(155, 25, 199, 114)},
        {2, 3, Rect(0, 0, 10, 10)},
    };
    for (size_t i = 0; i < 3; ++i) {
        const auto* clip = dynamic_cast<const DrawQueueConditionClip*>(queue->getCondition(i));
        ASSERT_NE(clip, nullptr) << i;
        EXPECT_EQ(clip->getStart(), expected[i].start) << i;
        EXPECT_EQ(clip->getEnd(), expected[i].end) << i;
        EXPECT_EQ(clip->getRect(), expected[i].rect) << i;
    }
    // A clipping widget that records nothing costs no condition.
    EXPECT_EQ(record(Fw::MapForegroundPane)->conditionCount(), 0u);
}

// The painter takes an empty clip rectangle for none at all: children clipped to nothing must not be
// drawn, or they show over everything around their clipping parents.
TEST_F(WidgetDraw, ChildrenOfAClippingWidgetWhosePaddingIsOutOfSightAreNotDrawn)
{
    const UIWidgetPtr list = box(root(), "list", Rect(0, 50, 200, 100));
    list->setClipping(true);
    // Scrolled up so that only its bottom padding is in sight; the child runs over that padding.
    const UIWidgetPtr panel = box(list, "panel", Rect(0, 0, 100, 60));
    panel->setClipping(true);
    panel->setPaddingBottom(20);
    box(panel, "child", Rect(0, 0, 100, 60));

    const DrawQueuePtr queue = record();
    EXPECT_EQ(itemRects(queue), (std::vector<Rect>{Rect(0, 50, 200, 100), Rect(0, 0, 100, 60)}));
    for (size_t i = 0; i < queue->conditionCount(); ++i) {
        const auto* clip = dynamic_cast<const DrawQueueConditionClip*>(queue->getCondition(i));
        ASSERT_NE(clip, nullptr) << i;
        EXPECT_TRUE(clip->getRect().isValid()) << i;
    }

    // In sight again: drawn, clipped to the padding.
    panel->setRect(Rect(0, 50, 100, 60));
    EXPECT_EQ(record()->size(), 3u);
}

// Paddings that take exactly the whole of a clipping widget leave no room inside it: its children can
// be neither seen nor reached there, as with a sliver of room they are both.
TEST_F(WidgetDraw, AClippingWidgetWhosePaddingsTakeItAllShowsNoChild)
{
    const UIWidgetPtr panel = box(root(), "panel", Rect(10, 10, 20, 20)); // 10,10 .. 29,29
    panel->setClipping(true);
    const UIWidgetPtr child = box(panel, "child", Rect(10, 10, 20, 20));
    const struct
    {
        int padding;
        bool shown;
    } cases[] = {{9, true}, {10, false}};
    for (const auto& c : cases) {
        panel->setPadding(c.padding);
        const DrawQueuePtr queue = record();
        EXPECT_EQ(queue->size(), c.shown ? 2u : 1u) << c.padding;
        EXPECT_EQ(root()->recursiveGetChildByPos(Point(19, 19), false), c.shown ? child : panel) << c.padding;
    }
}

// A map draws into its own frame buffer, in the buffer's pixels: a clipping widget around it cuts the
// buffer where it is shown on the screen, never the buffer's picture by screen coordinates.
TEST_F(WidgetDraw, AMapFrameBufferIsClippedWhereItIsShownNotInItsOwnPixels)
{
    g_lua.bindClass<MapLike, UIWidget>();
    const UIWidgetPtr outer = box(root(), "outer", Rect(100, 50, 80, 80)); // padding 105,55 .. 174,124
    outer->setPadding(5);
    const UIWidgetPtr inner = box(outer, "inner", Rect(60, 70, 100, 100)); // 60,70 .. 159,169
    const UIWidgetPtr map = stdext::make_shared_object<MapLike>();
    map->setId("map");
    map->setRect(Rect(90, 40, 120, 120)); // 90,40 .. 209,159: out of both, and of the window
    inner->addChild(map);

    const Rect unclipped = Rect::fromCorners(0, 0, -1, -1);
    const struct
    {
        bool outer, inner, map;
        Rect clip;
    } cases[] = {
        {false, false, false, unclipped},
        {true, false, false, Rect::fromCorners(105, 55, 174, 124)},
        {false, true, false, Rect::fromCorners(100, 70, 159, 129)},
        {true, true, false, Rect::fromCorners(105, 70, 159, 124)},
        {false, false, true, Rect::fromCorners(100, 70, 159, 129)}, // what of it is in sight
    };
    for (const auto& c : cases) {
        outer->setClipping(c.outer);
        inner->setClipping(c.inner);
        map->setClipping(c.map);
        const DrawQueuePtr queue = record(Fw::MapBackgroundPane);
        ASSERT_EQ(queue->size(), 1u);
        EXPECT_EQ(queue->conditionCount(), 0u) << c.outer << c.inner << c.map;
        EXPECT_EQ(queue->isFrameBufferClipped(), c.clip != unclipped) << c.outer << c.inner << c.map;
        EXPECT_EQ(queue->getFrameBufferClip(), c.clip) << c.outer << c.inner << c.map;
    }
    // On the screen the clipping widgets still clip what they draw: outer itself and its children.
    outer->setClipping(true);
    EXPECT_EQ(record()->conditionCount(), 2u);
}

TEST_F(WidgetDraw, OpacityMultipliesDownTheSubtree)
{
    const UIWidgetPtr a = box(root(), "a", Rect(0, 0, 100, 100));
    const UIWidgetPtr a1 = box(a, "a1", Rect(0, 0, 50, 50));
    box(a1, "a11", Rect(0, 0, 10, 10));
    box(root(), "b", Rect(100, 0, 10, 10));
    a->setOpacity(0.5f);
    a1->setOpacity(0.5f);
    EXPECT_EQ(alphas(record()), (std::vector<float>{0.5f, 0.25f, 0.25f, 1.0f}));
    // Below 0.99 only.
    a->setOpacity(0.995f);
    a1->setOpacity(1.0f);
    EXPECT_EQ(alphas(record()), (std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f}));

    const struct
    {
        float set, stored;
    } clamps[] = {{1.5f, 1.0f}, {-2.0f, 0.0f}, {NAN, 0.0f}, {0.25f, 0.25f}};
    for (const auto& c : clamps) {
        a->setOpacity(c.set);
        EXPECT_EQ(a->getOpacity(), c.stored) << c.set;
    }
}

TEST_F(WidgetDraw, RotationTurnsTheSubtreeAroundTheCentreBeyondATenthOfADegree)
{
    const UIWidgetPtr a = box(root(), "a", Rect(-5, 10, 20, 9)); // corners -5,10 .. 14,18
    box(a, "a1", Rect(0, 10, 5, 5));
    box(root(), "b", Rect(100, 0, 10, 10));
    const struct
    {
        float degrees;
        bool rotated;
    } cases[] = {{90.0f, true}, {-90.0f, true}, {0.05f, false}, {-0.1f, false}, {0.11f, true}, {370.0f, true}};
    for (const auto& c : cases) {
        a->setRotation(c.degrees);
        const DrawQueuePtr queue = record();
        ASSERT_EQ(queue->conditionCount(), c.rotated ? 1u : 0u) << c.degrees;
        if (!c.rotated) continue;
        const auto* rotation = dynamic_cast<const DrawQueueConditionRotation*>(queue->getCondition(0));
        ASSERT_NE(rotation, nullptr);
        EXPECT_EQ(rotation->getStart(), 0u);
        EXPECT_EQ(rotation->getEnd(), 2u); // a and its child, not b
        // Each half truncated toward zero: (-5 + 14) / 2 = 4, (10 + 18) / 2 = 14.
        EXPECT_EQ(rotation->getCenter(), Point(4, 14));
        EXPECT_FLOAT_EQ(rotation->getAngle(), c.degrees * 0.017453293f);
    }
    EXPECT_EQ(eval("local w = UIWidget.create() w:setRotation(370) w:setOpacity(2)"
                   " local r = w:getRotation() .. ' ' .. w:getOpacity() w:destroy() return r"),
              "370 1");
}

TEST_F(WidgetDraw, RotationCentreOfARectangleReachingAnEndOfTheIntRangeIsItsMiddle)
{
    const struct
    {
        Rect rect;
        Point center;
    } cases[] = {{Rect::fromCorners(100, 0, INT_MAX, 9), Point(1073741873, 4)},
                 {Rect::fromCorners(0, 100, 9, INT_MAX), Point(4, 1073741873)}};
    for (const auto& c : cases) {
        const UIWidgetPtr a = box(root(), "a", c.rect);
        a->setRotation(90.0f);
        const DrawQueuePtr queue = record();
        ASSERT_EQ(queue->conditionCount(), 1u);
        const auto* rotation = dynamic_cast<const DrawQueueConditionRotation*>(queue->getCondition(0));
        ASSERT_NE(rotation, nullptr);
        EXPECT_EQ(rotation->getCenter(), c.center);
        a->destroy();
    }
}

TEST_F(WidgetDraw, DebugBoxesOutlineEveryDrawnChildInGreen)
{
    box(root(), "a", Rect(10, 20, 30, 40));
    box(root(), "line", Rect(0, 0, 5, 1));
    const UIWidgetPtr hidden = box(root(), "hidden", Rect(0, 0, 5, 5));
    hidden->hide();
    run("g_ui.setDebugBoxesDrawing(true)");
    EXPECT_EQ(eval("return g_ui.isDrawingDebugBoxes()"), "true");
    const DrawQueuePtr queue = record();
    // Each drawn child: its own rectangle, then its outline as one item of plain-colour triangles, then
    // its id in red in the parent's font, two pixels in from the left.
    ASSERT_EQ(queue->size(), 6u);
    const struct
    {
        size_t item;
        Rect rect;
    } outlines[] = {{1, Rect(10, 20, 30, 40)}, {4, Rect(0, 0, 5, 1)}};
    for (const auto& o : outlines) {
        const auto* id = dynamic_cast<const DrawQueueItemText*>(queue->getItem(o.item + 1));
        ASSERT_NE(id, nullptr) << o.item + 1;
        EXPECT_EQ(id->getPoint(), Point(o.rect.left() + 2, o.rect.top()));
        EXPECT_EQ(id->getColor(), Color(1.0f, 0.0f, 0.0f, 1.0f));
        const auto* item = dynamic_cast<const DrawQueueItemFillCoords*>(queue->getItem(o.item));
        ASSERT_NE(item, nullptr) << o.item;
        QuadBuffer expected;
        expected.addBoxBorder(o.rect, 1);
        const VertexArray& got = item->getCoords().getVertexArray();
        ASSERT_EQ(got.count(), expected.getVertexArray().count());
        for (uint32 i = 0; i < got.count(); ++i)
            EXPECT_EQ(got.at(i), expected.getVertexArray().at(i)) << o.item << " float " << i;
        EXPECT_EQ(item->getColor(), Color(0.0f, 1.0f, 0.0f, 1.0f));
    }
    EXPECT_EQ(record(Fw::MapBackgroundPane)->size(), 0u);
}

TEST_F(WidgetDraw, DebugBoxOfAChildWiderThanAnIntCountsStillOutlinesIt)
{
    // 2^31 pixels wide and high.
    const Rect wide = Rect::fromCorners(-(1 << 30), -(1 << 30), (1 << 30) - 1, (1 << 30) - 1);
    box(root(), "wide", wide);
    g_ui.setDebugBoxesDrawing(true);
    const DrawQueuePtr queue = record();
    ASSERT_GE(queue->size(), 2u);
    const auto* item = dynamic_cast<const DrawQueueItemFillCoords*>(queue->getItem(1));
    ASSERT_NE(item, nullptr);
    const VertexArray& v = item->getCoords().getVertexArray();
    float minX = 0, maxX = 0, maxY = 0;
    for (uint32 i = 0; i + 1 < v.count(); i += 2)
        minX = std::min(minX, v.at(i)), maxX = std::max(maxX, v.at(i)), maxY = std::max(maxY, v.at(i + 1));
    EXPECT_EQ(minX, float(-(1 << 30)));
    EXPECT_EQ(maxX, float(1 << 30));
    EXPECT_EQ(maxY, float(1 << 30));
}

} // namespace
