// Geometry and lookups: the deferred geometry change, binding into the parent, the derived
// rectangles, finding children by index, id and position, anchors without an anchor layout, grabs.
#include "UITest.h"

#include <climits>
#include <framework/ui/UIAnchorLayout.h>

using ::testing::ElementsAre;
using ::testing::StartsWith;

namespace {

// Checks widget rectangles, lookups in the widget tree, anchors and input grabs. Each test builds
// its own small tree, sets rectangles directly and compares what the widgets derive from them;
// corners are inclusive throughout. Geometry handlers run only on poll, while the rectangles
// themselves can be read at once.
class WidgetGeometry : public UITest
{
};

TEST_F(WidgetGeometry, ABurstOfRectanglesGivesOneGeometryChange)
{
    const UIWidgetPtr widget = make("widget");
    setGlobalObject("widget", widget);
    // Each call adds one line of text with the old and the new rectangle, so the length of changes
    // counts the calls.
    run(R"(changes = {}
        function widget.onGeometryChange(self, old, new)
            changes[#changes + 1] = string.format('%d,%d,%d,%d -> %d,%d,%d,%d',
                old.x, old.y, old.width, old.height, new.x, new.y, new.width, new.height)
        end)");

    // setRect answers whether the rectangle changed: true for three new ones, false when the last
    // is given again.
    EXPECT_TRUE(widget->setRect(Rect(0, 0, 10, 10)));
    EXPECT_TRUE(widget->setRect(Rect(5, 5, 10, 10)));
    EXPECT_TRUE(widget->setRect(Rect(5, 5, 20, 30)));
    EXPECT_FALSE(widget->setRect(Rect(5, 5, 20, 30)));
    poll();
    // The old rectangle is the one from before the first call and the new one is that of the last;
    // those in between are never reported.
    EXPECT_EQ(eval("return table.concat(changes, ' | ')"), "0,0,0,0 -> 5,5,20,30");

    // Away and back within one frame: nothing changed.
    widget->setRect(Rect(1, 1, 1, 1));
    widget->setRect(Rect(5, 5, 20, 30));
    poll();
    EXPECT_EQ(eval("return #changes"), "1");
    // A script passes the rectangle as a table and gets the same answer.
    EXPECT_EQ(eval("return widget:setRect({x = 0, y = 0, width = 1, height = 1})"), "true");
    // Delivers the pending change before the test ends.
    poll();
}

TEST_F(WidgetGeometry, BindingMovesIntoTheParentsPaddingRectangleWithoutResizing)
{
    const UIWidgetPtr parent = make("parent");
    parent->setRect(Rect(0, 0, 100, 50));
    parent->setPadding(5); // padding rectangle 5..94 x 5..44
    const struct
    {
        // With the padding rectangle ending at 94 and 44, a 20 x 20 child at 90,40 would reach 109
        // and 59, so it moves back to 75,25. One larger than the parent cannot fit and is set
        // against the left and top edges, at 5,5.
        Rect rect, bound;
    } cases[] = {
        {Rect(10, 10, 20, 20), Rect(10, 10, 20, 20)}, {Rect(90, 40, 20, 20), Rect(75, 25, 20, 20)},
        {Rect(-5, -5, 20, 20), Rect(5, 5, 20, 20)},   {Rect(0, 0, 200, 100), Rect(5, 5, 200, 100)},
        {Rect(50, 50, 0, 0), Rect(50, 50, 0, 0)}, // the null rectangle stays where it is
    };
    const UIWidgetPtr child = makeChild(parent, "child");
    for (const auto& c : cases) {
        child->setRect(c.rect);
        child->bindRectToParent();
        EXPECT_EQ(child->getRect(), c.bound) << c.rect;
    }
}

TEST_F(WidgetGeometry, DerivedRectanglesAndTheChildrenRectangle)
{
    const UIWidgetPtr parent = make("parent");
    parent->setRect(Rect(0, 0, 100, 100));
    parent->setPaddingTop(1);
    parent->setPaddingRight(2);
    parent->setPaddingBottom(3);
    parent->setPaddingLeft(4);
    // Four different paddings show a mixed-up side: from 0 to 99 the left gives 4, the top 1, the
    // right 99 - 2 = 97 and the bottom 99 - 3 = 96.
    EXPECT_EQ(parent->getPaddingRect(), Rect::fromCorners(4, 1, 97, 96));
    // Without children the padding rectangle stands in.
    EXPECT_EQ(parent->getChildrenRect(), parent->getPaddingRect());

    const UIWidgetPtr a = makeChild(parent, "a"), b = makeChild(parent, "b"), hidden = makeChild(parent, "hidden");
    a->setRect(Rect::fromCorners(10, 10, 20, 20));
    a->setMargin(2);
    EXPECT_EQ(a->getMarginRect(), Rect::fromCorners(8, 8, 22, 22));
    hidden->setRect(Rect::fromCorners(-50, -50, 500, 500));
    // A hidden child does not count, however large. What remains is the margin rectangle of a,
    // from 8,8, widened to the padding size of 94 x 96.
    hidden->hide();
    // b has the empty rectangle and does not count; the union is widened to the padding size.
    EXPECT_EQ(parent->getChildrenRect(), Rect::fromCorners(8, 8, 8 + 93, 8 + 95));
    b->setRect(Rect::fromCorners(0, 0, 300, 20));
    // The union of b with the margin rectangle of a is 0 to 300 by 0 to 22. The width is already
    // more than 94 and stays; the height is widened to 96 and ends at 95.
    EXPECT_EQ(parent->getChildrenRect(), Rect::fromCorners(0, 0, 300, 95));
    EXPECT_TRUE(a->containsMarginPoint(Point(8, 8)) && !a->containsPoint(Point(8, 8)));
}

// A parent as wide as the layouts' range with a child near its far corner: the children rectangle is
// widened to the padding size past the end of the int range, and ends at that end instead of wrapping.
TEST_F(WidgetGeometry, TheChildrenRectangleWidenedPastTheIntRangeEndsAtItsEnd)
{
    const UIWidgetPtr parent = make("parent");
    parent->setRect(Rect::fromCorners(INT_MIN, INT_MIN, INT_MAX, INT_MAX));
    const Rect padding = parent->getPaddingRect();
    const UIWidgetPtr child = makeChild(parent, "child");
    // An 11 x 11 child in the corner, so nearly all of the widening falls outside the range.
    child->setRect(Rect::fromCorners(padding.right() - 10, padding.bottom() - 10, padding.right(), padding.bottom()));
    EXPECT_EQ(parent->getChildrenRect(), Rect::fromCorners(padding.right() - 10, padding.bottom() - 10, INT_MAX, INT_MAX));
}

TEST_F(WidgetGeometry, ChildrenByIndexAndId)
{
    const UIWidgetPtr root = make("root");
    const UIWidgetPtr a = makeChild(root, "a"), b = makeChild(root, "b"), c = makeChild(root, "c");
    const UIWidgetPtr deepTarget = makeChild(a, "target"), target = makeChild(c, "x");
    // Made as x and then renamed, so lookups have to go by the present id.
    target->setId("target2");
    const UIWidgetPtr direct = makeChild(b, "t");

    const struct
    {
        // Counts from 1 as in Lua, and negative values count back from the last child: of three
        // children, -1 is c and -3 is a. Zero and anything past either end give null.
        int index;
        UIWidgetPtr expected;
    } byIndex[] = {{1, a}, {3, c}, {4, nullptr}, {0, nullptr}, {-1, c}, {-3, a}, {-4, nullptr}};
    for (const auto& k : byIndex)
        EXPECT_EQ(root->getChildByIndex(k.index), k.expected) << k.index;
    EXPECT_EQ(root->getChildIndex(b), 2);
    // A grandchild is not a child, so it has no index.
    EXPECT_EQ(root->getChildIndex(deepTarget), -1);
    // Past the first or last child there is no neighbour, nor is there one for a widget that is
    // not a direct child.
    EXPECT_EQ(ids({root->getChildAfter(a), root->getChildAfter(c), root->getChildBefore(b), root->getChildBefore(a),
                   root->getChildAfter(deepTarget)}),
              "b null a null null");

    // Every child of a level is compared before any grandchild.
    direct->setId("target");
    c->setId("target");
    EXPECT_EQ(root->recursiveGetChildById("target"), c);
    EXPECT_EQ(a->recursiveGetChildById("target"), deepTarget);
    // The search climbs: b is neither above the target nor beside it, but a sibling of its parent.
    EXPECT_EQ(deepTarget->backwardsGetWidgetById("b"), b);
    EXPECT_EQ(deepTarget->getRootParent(), root);
    EXPECT_FALSE(root->recursiveGetChildById("none"));
    // Children come before the widget that holds them: the target in a, then a, the one in b, then
    // b, and target2 before c.
    EXPECT_EQ(ids(root->recursiveGetChildren()), "target a target b target2 target");
}

TEST_F(WidgetGeometry, ChildrenByPositionFromTheTopDown)
{
    const UIWidgetPtr root = make("root");
    root->setRect(Rect(0, 0, 100, 100));
    root->setPadding(10);
    // The later child lies on top, so phantom covers below wherever both reach.
    const UIWidgetPtr below = makeChild(root, "below"), phantom = makeChild(root, "phantom");
    const UIWidgetPtr inner = makeChild(below, "inner");
    below->setRect(Rect(20, 20, 50, 50));
    inner->setRect(Rect(20, 20, 10, 10));
    phantom->setRect(Rect(0, 0, 100, 100));
    phantom->setPhantom(true);

    EXPECT_EQ(root->getChildByPos(Point(25, 25)), phantom);
    EXPECT_EQ(root->recursiveGetChildByPos(Point(25, 25), true), phantom);
    // With false, phantom widgets are passed over and the search goes on down into the widgets
    // beneath.
    EXPECT_EQ(root->recursiveGetChildByPos(Point(25, 25), false), inner);
    // Inside below, which reaches 69, but outside inner, which ends at 29.
    EXPECT_EQ(root->recursiveGetChildByPos(Point(60, 60), false), below);
    EXPECT_FALSE(root->recursiveGetChildByPos(Point(5, 5), true)); // the padding band
    // Topmost first, and a child before the widget that contains it.
    EXPECT_EQ(ids(root->recursiveGetChildrenByPos(Point(25, 25))), "phantom inner below");
    // The margin stretches below to -10 on the left and top, so 15,15 now hits it although its own
    // rectangle begins at 20. inner has no margin and is not found there.
    below->setMargin(30);
    EXPECT_EQ(ids(root->recursiveGetChildrenByMarginPos(Point(15, 15))), "phantom below");
    phantom->hide();
    // Once hidden, the top widget no longer catches the position.
    EXPECT_EQ(root->getChildByPos(Point(25, 25)), below);
}

TEST_F(WidgetGeometry, AnchorsNeedTheParentsAnchorLayout)
{
    const UIWidgetPtr parent = make("parent");
    const UIWidgetPtr alone = make("alone");
    alone->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
    alone->centerIn("parent");
    alone->fill("parent");
    // Each of the three calls logs one error and returns; none throws.
    EXPECT_THAT(
        logged(),
        ElementsAre(StartsWith("ERROR: cannot add anchors to widget 'alone': the parent doesn't use anchors layout"),
                    StartsWith("ERROR: cannot add anchors to widget 'alone'"),
                    StartsWith("ERROR: cannot add anchors to widget 'alone'")));

    // The first child gives the parent an anchor layout.
    const UIWidgetPtr child = makeChild(parent, "child");
    ASSERT_TRUE(parent->getLayout() && parent->getLayout()->isUIAnchorLayout());
    EXPECT_EQ(child->getAnchoredLayout(), parent->getLayout());
    child->fill("parent");
    child->breakAnchors();
    // The calls that failed without a parent pass quietly here.
    EXPECT_TRUE(logged().empty());

    setGlobalObject("parent", parent);
    // The script gets an error, and the parent keeps the layout it had.
    EXPECT_THAT(errorOf("parent:setLayout(nil)"), ::testing::HasSubstr("attempt to set a nil layout to a widget"));
    EXPECT_EQ(eval("return parent:getLayout():getUseCount() > 0"), "true");
    // Holds the old layout so that it can still be asked for its parent after it has been
    // replaced.
    const UILayoutPtr layout = parent->getLayout();
    // Made without a parent widget: setLayout has to tie the new layout to the parent and untie
    // the old one.
    parent->setLayout(stdext::make_shared_object<UIAnchorLayout>(nullptr));
    EXPECT_FALSE(layout->getParentWidget());
    EXPECT_EQ(parent->getLayout()->getParentWidget(), parent);
}

TEST_F(WidgetGeometry, GrabsLastUntilReleasedOrDestroyed)
{
    const UIWidgetPtr root = g_ui.getRootWidget();
    const UIWidgetPtr a = makeChild(root, "a"), b = makeChild(root, "b");
    a->grabMouse();
    b->grabKeyboard();
    // tostring is needed because Lua does not join booleans with strings.
    EXPECT_EQ(eval("return tostring(g_ui.isMouseGrabbed()) .. tostring(g_ui.isKeyboardGrabbed())"), "truetrue");
    b->ungrabMouse(); // not the receiver: nothing changes
    EXPECT_EQ(g_ui.getMouseReceiver(), a);
    a->ungrabMouse();
    // With no grab the root is the receiver.
    EXPECT_EQ(g_ui.getMouseReceiver(), root);
    b->destroy();
    // Destroying the widget ends its keyboard grab without an ungrab call.
    EXPECT_EQ(g_ui.getKeyboardReceiver(), root);
    // The test's pointer keeps the destroyed widget's object alive, so the call is valid, but the
    // grab is refused.
    b->grabMouse();
    EXPECT_EQ(g_ui.getMouseReceiver(), root);
    EXPECT_EQ(eval("return g_ui.getRootWidget():getId()"), "root");
}

} // namespace
