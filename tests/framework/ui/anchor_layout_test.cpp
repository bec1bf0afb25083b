// Anchors: edges, centres and fill against the parent, siblings by id, "prev" and "next"; the first
// anchor of an axis moving the widget and a later one stretching it; replaced anchors; the virtual
// offset; hooks that lead nowhere; cycles (also a chain running into one); anchors changed by
// callbacks during a pass; and the anchor layout as scripts see it.
#include "UITest.h"

#include <framework/stdext/format.h>
#include <framework/ui/UIAnchorLayout.h>

using ::testing::ElementsAre;

namespace {

constexpr const char* kCycle = "ERROR: child '%s' of parent widget 'parent' is recursively anchored to itself, please "
                               "fix this";

std::string cycleReport(const std::string& id)
{
    return stdext::format(kCycle, id);
}

class AnchorLayout : public UITest
{
protected:
    // The parent with children "first" (10, 30, 30 x 10), "child" (50, 10, 20 x 10) and "last"
    // (70, 40, 10 x 10), reachable from scripts under their ids.
    void makeFamily(const Rect& parentRect)
    {
        parent = make("parent");
        parent->setRect(parentRect);
        first = makeChild(parent, "first", Rect(10, 30, 30, 10));
        child = makeChild(parent, "child", Rect(50, 10, 20, 10));
        last = makeChild(parent, "last", Rect(70, 40, 10, 10));
        for (const UIWidgetPtr& w : {parent, first, child, last})
            setGlobalObject(w->getId(), w);
        run("top, bottom, left, right, vcenter, hcenter = 1, 2, 3, 4, 5, 6");
    }

    UIWidgetPtr parent, first, child, last;
};

TEST_F(AnchorLayout, EdgesCentresAndFill)
{
    const struct
    {
        const char* name;
        Rect parentRect;
        int padding;
        const char* setup; // a script run before the anchors
        const char* anchors;
        const char* who;
        Rect expected;
    } cases[] = {
        {"fill", Rect(0, 0, 100, 50), 5, "", "child:fill('parent')", "child", Rect::fromCorners(5, 5, 94, 44)},
        {"fill less margins", Rect(0, 0, 100, 50), 5, "child:setMargin(1)", "child:fill('parent')", "child",
         Rect::fromCorners(6, 6, 93, 43)},
        {"centre in the parent", Rect(0, 0, 100, 100), 0, "child:resize(10, 10)", "child:centerIn('parent')", "child",
         Rect::fromCorners(45, 45, 54, 54)},
        {"centre with margins", Rect(0, 0, 100, 100), 0,
         "child:resize(10, 10) child:setMarginLeft(4) "
         "child:setMarginTop(2) child:setMarginBottom(6)",
         "child:centerIn('parent')", "child", Rect::fromCorners(49, 41, 58, 50)},
        {"top to the parent, bottom to a sibling", Rect(0, 0, 100, 50), 0,
         "child:setMarginTop(2) child:setMarginBottom(3)",
         "child:addAnchor(top, 'parent', top) child:addAnchor(bottom, 'first', top)", "child",
         Rect::fromCorners(50, 2, 69, 27)},
        {"moved by the first anchor, stretched by the second", Rect(0, 0, 100, 50), 0, "",
         "child:addAnchor(right, 'parent', hcenter) child:addAnchor(left, 'parent', left)", "child",
         Rect::fromCorners(0, 10, 49, 19)},
        {"bottom to the bottom", Rect(0, 0, 100, 50), 0, "", "child:addAnchor(bottom, 'parent', bottom)", "child",
         Rect::fromCorners(50, 40, 69, 49)},
        {"sibling by id", Rect(0, 0, 100, 50), 0, "", "child:addAnchor(left, 'first', right)", "child",
         Rect::fromCorners(39, 10, 58, 19)},
        {"hidden sibling", Rect(0, 0, 100, 50), 0, "first:hide()", "child:addAnchor(left, 'first', right)", "child",
         Rect::fromCorners(39, 10, 58, 19)},
        {"prev", Rect(0, 0, 100, 50), 0, "", "child:addAnchor(top, 'prev', bottom)", "child",
         Rect::fromCorners(50, 39, 69, 48)},
        {"next", Rect(0, 0, 100, 50), 0, "", "child:addAnchor(top, 'next', top)", "child",
         Rect::fromCorners(50, 40, 69, 49)},
        {"centre of a sibling", Rect(0, 0, 100, 50), 0, "",
         "child:addAnchor(hcenter, 'first', hcenter) child:addAnchor(vcenter, 'last', vcenter)", "child",
         Rect::fromCorners(15, 40, 34, 49)},
        // The later anchor of an edge takes the earlier one's place: the centre still comes first.
        {"replaced in place", Rect(0, 0, 100, 50), 0, "",
         "child:addAnchor(vcenter, 'parent', vcenter) child:addAnchor(top, 'parent', top) "
         "child:addAnchor(vcenter, 'parent', top)",
         "child", Rect::fromCorners(50, 0, 69, 15)},
        // Hooks that lead nowhere leave the edge as it was.
        {"unknown id", Rect(0, 0, 100, 50), 0, "", "child:addAnchor(top, 'nosuch', top)", "child",
         Rect(50, 10, 20, 10)},
        {"next of the last", Rect(0, 0, 100, 50), 0, "", "last:addAnchor(top, 'next', top)", "last",
         Rect(70, 40, 10, 10)},
        {"prev of the first", Rect(0, 0, 100, 50), 0, "", "first:addAnchor(left, 'prev', left)", "first",
         Rect(10, 30, 30, 10)},
        {"no anchored edge", Rect(0, 0, 100, 50), 0, "", "child:addAnchor(0, 'parent', top)", "child",
         Rect(50, 10, 20, 10)},
        {"removed", Rect(0, 0, 100, 50), 0, "", "child:addAnchor(top, 'parent', top) child:removeAnchor(top)", "child",
         Rect(50, 0, 20, 10)},
        // Scrolled by (0, 30): the parent's edges move up, a sibling's edge is taken as it lies.
        {"virtual offset", Rect(0, 0, 100, 50), 0, "parent:setVirtualOffset({x = 0, y = 30})",
         "child:addAnchor(top, 'parent', top)", "child", Rect(50, -30, 20, 10)},
        {"virtual offset through a sibling", Rect(0, 0, 100, 50), 0, "parent:setVirtualOffset({x = 0, y = 30})",
         "first:addAnchor(top, 'parent', top) child:addAnchor(top, 'first', bottom)", "child", Rect(50, -21, 20, 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeFamily(c.parentRect);
        parent->setPadding(c.padding);
        run(c.setup);
        run(c.anchors);
        EXPECT_EQ(parent->getChildById(c.who)->getRect(), c.expected);
        EXPECT_TRUE(logged().empty());
        parent->destroy();
        poll();
    }
}

TEST_F(AnchorLayout, PaddingsNearTheEndsOfTheIntRangeKeepTheirDirection)
{
    makeFamily(Rect(100, 100, 100, 50));
    // Wider than the parent: no room is left.
    run("parent:setPadding(2147483647) child:fill('parent')");
    EXPECT_FALSE(child->getRect().isValid()) << child->getRect();
    // Far below 0: the room reaches out beyond the parent on every side.
    run("parent:setPadding(-2147483647)");
    EXPECT_TRUE(child->getRect().contains(parent->getRect())) << child->getRect();
    // The margins of a child that far out reach beyond the parent as well.
    run("first:setMargin(2147483647)");
    EXPECT_TRUE(first->getMarginRect().contains(parent->getRect())) << first->getMarginRect();
}

TEST_F(AnchorLayout, ATwoWidgetCycleIsReportedOnceAndStillPlaced)
{
    makeFamily(Rect(0, 0, 100, 50));
    const UILayoutPtr layout = parent->getLayout();
    first->setRect(Rect(0, 0, 10, 10));
    last->setRect(Rect(20, 30, 10, 10));
    poll();
    layout->disableUpdates();
    run("first:addAnchor(top, 'last', bottom) last:addAnchor(top, 'first', bottom)");
    layout->enableUpdates();
    layout->update();
    // The walk reaches first first: last is placed from first's rectangle, then first from last's.
    EXPECT_THAT(logged(), ElementsAre(cycleReport("first")));
    EXPECT_EQ(last->getRect(), Rect(20, 9, 10, 10));
    EXPECT_EQ(first->getRect(), Rect(0, 18, 10, 10));
}

// A cycle never settles: each round would move its widgets again. It is placed in the pass that finds
// it, asks for no further pass, and then keeps still and quiet until the anchors of the cycle change;
// the widgets hooked to it settle around it.
TEST_F(AnchorLayout, ACycleSettlesUntilItsAnchorsChange)
{
    makeFamily(Rect(0, 0, 100, 50));
    const UILayoutPtr layout = parent->getLayout();
    first->setRect(Rect(0, 0, 10, 10));
    last->setRect(Rect(0, 50, 10, 10));
    child->setRect(Rect(50, 80, 10, 10));
    poll();
    layout->disableUpdates();
    // child hangs on first; first and last hang on each other.
    run("child:addAnchor(top, 'first', bottom) first:addAnchor(top, 'last', bottom) "
        "last:addAnchor(top, 'first', bottom)");
    layout->enableUpdates();
    layout->update();
    EXPECT_THAT(logged(), ElementsAre(cycleReport("first")));
    EXPECT_EQ(last->getRect(), Rect(0, 9, 10, 10));
    EXPECT_EQ(first->getRect(), Rect(0, 18, 10, 10));
    EXPECT_EQ(child->getRect(), Rect(50, 27, 10, 10));

    // The pass child's move asked for changes nothing, and nothing asks for another.
    for (int i = 0; i < 3; ++i)
        poll();
    EXPECT_EQ(g_dispatcher.queuedCount(), 0u);
    layout->update();
    parent->resize(120, 60);
    makeChild(parent, "another"); // hooked by no widget of the cycle
    poll();
    EXPECT_TRUE(logged().empty());
    EXPECT_EQ(last->getRect(), Rect(0, 9, 10, 10));
    EXPECT_EQ(first->getRect(), Rect(0, 18, 10, 10));
    EXPECT_EQ(child->getRect(), Rect(50, 27, 10, 10));

    // The same anchor given again (a style applied anew) changes nothing; another one is a new cycle.
    run("first:addAnchor(top, 'last', bottom)");
    EXPECT_TRUE(logged().empty());
    run("first:setMarginTop(1) first:addAnchor(top, 'last', top)");
    EXPECT_THAT(logged(), ElementsAre(cycleReport("first")));
    EXPECT_EQ(last->getRect(), Rect(0, 27, 10, 10));
    EXPECT_EQ(first->getRect(), Rect(0, 28, 10, 10));
    // A cycle broken by a removed anchor places its widgets again.
    run("first:removeAnchor(top) last:addAnchor(top, 'parent', top)");
    poll();
    EXPECT_TRUE(logged().empty());
    EXPECT_EQ(last->getRect(), Rect(0, 0, 10, 10));
    EXPECT_EQ(child->getRect(), Rect(50, 37, 10, 10));

    // A widget hooked to itself is a cycle of one.
    run("child:addAnchor(left, 'child', right)");
    EXPECT_THAT(logged(), ElementsAre(cycleReport("child")));
}

// Two cycles through one widget, found in one pass: once both are undone every widget is placed again.
TEST_F(AnchorLayout, CyclesSharingAWidgetAreUndoneTogether)
{
    makeFamily(Rect(0, 0, 100, 100));
    const UIWidgetPtr extra = makeChild(parent, "extra", Rect(0, 70, 10, 10));
    setGlobalObject("extra", extra);
    first->setRect(Rect(0, 5, 10, 10));
    last->setRect(Rect(0, 50, 10, 10));
    poll();
    const UILayoutPtr layout = parent->getLayout();
    layout->disableUpdates();
    // first and child hang on each other vertically; extra, first and last horizontally.
    run("extra:addAnchor(left, 'first', right) first:addAnchor(top, 'child', bottom) "
        "child:addAnchor(top, 'first', bottom) first:addAnchor(left, 'last', right) "
        "last:addAnchor(left, 'extra', right)");
    layout->enableUpdates();
    layout->update();
    EXPECT_THAT(logged(), ElementsAre(cycleReport("first"), cycleReport("extra")));
    // first's own hooks go to the parent, one after the other: then no cycle is left, and the others
    // hang on first.
    run("first:addAnchor(top, 'parent', top)");
    EXPECT_THAT(logged(), ElementsAre(cycleReport("extra"))) << "the horizontal cycle stands";
    run("first:addAnchor(left, 'parent', left)");
    poll();
    EXPECT_TRUE(logged().empty());
    EXPECT_EQ(first->getRect(), Rect(0, 0, 10, 10));
    EXPECT_EQ(child->getRect(), Rect(50, 9, 20, 10));
    EXPECT_EQ(extra->getRect(), Rect(9, 70, 10, 10));
    EXPECT_EQ(last->getRect(), Rect(18, 50, 10, 10));
}

// A cycle that a new id or a new order of the children undoes is placed again like any other hooks.
TEST_F(AnchorLayout, ACycleUndoneByAnIdOrTheChildOrderIsPlacedAgain)
{
    const struct
    {
        const char* cycle;
        const char* change;
        const char* reported;
        Rect first, child, last;
    } cases[] = {
        // last is no longer named: first keeps its place and last hangs on it.
        {"first:addAnchor(top, 'last', bottom) last:addAnchor(top, 'first', bottom)", "last:setId('other')", "first",
         Rect(0, 67, 10, 10), Rect(50, 10, 20, 10), Rect(70, 76, 10, 10)},
        // last comes between them: both hang on it.
        {"first:addAnchor(top, 'next', bottom) child:addAnchor(top, 'prev', bottom)", "parent:moveChildToIndex(last, 2)",
         "first", Rect(0, 49, 10, 10), Rect(50, 49, 20, 10), Rect(70, 40, 10, 10)},
    };
    for (const auto& c : cases) {
        makeFamily(Rect(0, 0, 100, 100));
        first->setRect(Rect(0, 0, 10, 10));
        poll();
        run(c.cycle);
        EXPECT_THAT(logged(), ElementsAre(cycleReport(c.reported))) << c.change;
        run(c.change);
        parent->getLayout()->update();
        poll();
        EXPECT_TRUE(logged().empty()) << c.change;
        EXPECT_EQ(first->getRect(), c.first) << c.change;
        EXPECT_EQ(child->getRect(), c.child) << c.change;
        EXPECT_EQ(last->getRect(), c.last) << c.change;
        parent->destroy();
    }
}

// Hooked widgets are placed first: a chain of tens of thousands of hooks, reached from its far end,
// is still placed in one pass, each widget under the next.
TEST_F(AnchorLayout, AVeryLongChainOfHooksIsPlacedInOnePass)
{
    constexpr int kCount = 50000;
    parent = make("parent");
    parent->setRect(Rect(0, 0, 100, 100));
    std::vector<UIWidgetPtr> chain;
    for (int i = 0; i < kCount; ++i)
        chain.push_back(makeChild(parent, "", Rect(0, 0, 10, 10)));
    const UILayoutPtr layout = parent->getLayout();
    layout->disableUpdates();
    for (int i = 0; i + 1 < kCount; ++i)
        chain[i]->addAnchor(Fw::AnchorTop, "next", Fw::AnchorBottom);
    chain.back()->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
    layout->enableUpdates();
    layout->update();
    for (const int i : {0, 1, 998, 999, 1000, 1001, kCount / 2, kCount - 1})
        EXPECT_EQ(chain[i]->getRect().top(), 9 * (kCount - 1 - i)) << i;
    EXPECT_TRUE(logged().empty());
}

TEST_F(AnchorLayout, WidgetsWithoutAnchorsAreNeverMoved)
{
    makeFamily(Rect(0, 0, 100, 50));
    const UIAnchorLayoutPtr layout = child->getAnchoredLayout();
    child->fill("parent");
    EXPECT_TRUE(layout->hasAnchors(child));
    child->breakAnchors();
    EXPECT_FALSE(layout->hasAnchors(child));
    child->setRect(Rect(1, 2, 3, 4));
    parent->resize(80, 40);
    EXPECT_EQ(child->getRect(), Rect(1, 2, 3, 4));

    // A removed child leaves its anchors behind; a null widget gets none.
    first->fill("parent");
    parent->removeChild(first);
    EXPECT_FALSE(layout->hasAnchors(first));
    layout->addAnchor(nullptr, Fw::AnchorTop, "parent", Fw::AnchorTop);
    first->destroy();

    // Without a parent widget nothing is placed.
    const UIAnchorLayoutPtr detached = stdext::make_shared_object<UIAnchorLayout>(nullptr);
    detached->fill(last, "parent");
    EXPECT_EQ(last->getRect(), Rect(70, 40, 10, 10));
}

TEST_F(AnchorLayout, CallbacksMayChangeAnchorsDuringAPass)
{
    makeFamily(Rect(0, 0, 100, 50));
    // child gets a layout of its own: its pass, inside the parent's, calls the script.
    child->setLayout(stdext::make_shared_object<UIAnchorLayout>(child));
    run(R"(function child.onLayoutUpdate()
            last:destroy()
            first:fill('parent')
            child:removeAnchor(left)
        end)");
    const UILayoutPtr layout = parent->getLayout();
    layout->disableUpdates();
    run("child:addAnchor(left, 'parent', hcenter) first:addAnchor(top, 'child', bottom) last:fill('parent')");
    layout->enableUpdates();
    layout->update();
    EXPECT_EQ(child->getRect(), Rect(49, 10, 20, 10));
    EXPECT_EQ(first->getRect(), Rect::fromCorners(0, 0, 99, 49)) << "placed by the anchors it had when reached";
    EXPECT_TRUE(last->isDestroyed());
    EXPECT_EQ(last->getRect(), Rect(70, 40, 10, 10)) << "dropped before the walk reached it";
    poll(); // the pass the callback asked for
    EXPECT_EQ(child->getRect(), Rect(49, 10, 20, 10)) << "its left edge, now without anchor, stays";
    EXPECT_EQ(first->getRect(), Rect::fromCorners(0, 0, 99, 49));

    // Even the parent may go in the middle of a pass.
    run("function child.onLayoutUpdate() parent:destroy() end child:addAnchor(top, 'parent', bottom)");
    EXPECT_TRUE(parent->isDestroyed());
    EXPECT_EQ(child->getRect(), Rect(49, 49, 20, 10));
}

TEST_F(AnchorLayout, ScriptsReachTheAnchorLayout)
{
    makeFamily(Rect(0, 0, 100, 50));
    run("layout = child:getAnchoredLayout() layout:fill(child, 'parent')");
    EXPECT_EQ(child->getRect(), Rect(0, 0, 100, 50));
    run("layout:removeAnchors(child) child:resize(10, 10) layout:centerIn(child, 'parent')");
    EXPECT_EQ(child->getRect(), Rect::fromCorners(45, 20, 54, 29));
    EXPECT_EQ(eval("return UIAnchorLayout.create(parent):isUIAnchorLayout()"), "true");
    EXPECT_EQ(eval("return layout:getClassName()"), "UIAnchorLayout");
}

// A script's nil stands for no widget: the layout only updates, also while it holds a reported cycle.
TEST_F(AnchorLayout, AddingOrRemovingNoWidgetOnlyUpdates)
{
    makeFamily(Rect(0, 0, 100, 50));
    run("first:addAnchor(top, 'last', bottom) last:addAnchor(top, 'first', bottom)");
    EXPECT_THAT(logged(), ElementsAre(cycleReport("first")));
    run("layout = parent:getLayout() child:fill('parent')");
    child->setRect(Rect(1, 1, 5, 5));
    for (const char* call : {"layout:addWidget(nil)", "layout:removeWidget(nil)"}) {
        EXPECT_EQ(errorOf(call), "ok") << call;
        EXPECT_EQ(child->getRect(), Rect(0, 0, 100, 50)) << call;
        child->setRect(Rect(1, 1, 5, 5));
    }
    EXPECT_THAT(logged(), ::testing::IsEmpty());
}

} // namespace
