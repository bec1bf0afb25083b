// What every layout shares: the update protocol (deferred and folded updates, disabled updates,
// requests from inside a pass), the style keys of each layout with their malformed values, and the
// layout classes as scripts see them.
#include "UITest.h"

#include <framework/markup/ZUMLException.h>
#include <framework/stdext/format.h>
#include <framework/ui/UIAnchorLayout.h>
#include <framework/ui/UIGridLayout.h>
#include <framework/ui/UIHorizontalLayout.h>
#include <framework/ui/UIVerticalLayout.h>

using ::testing::HasSubstr;

namespace {

class Layout : public UITest
{
protected:
    // A 100 x 50 parent laid out by a horizontal box, with children a (10 wide) and b (20 wide),
    // whose layout passes are counted in the script global `passes`.
    void makeBox()
    {
        parent = make("parent");
        parent->setRect(Rect(0, 0, 100, 50));
        box = stdext::make_shared_object<UIHorizontalLayout>(parent);
        parent->setLayout(box);
        a = makeChild(parent, "a");
        a->setWidth(10);
        b = makeChild(parent, "b");
        b->setWidth(20);
        setGlobalObject("parent", parent);
        setGlobalObject("box", box);
        run("passes = 0 function parent.onLayoutUpdate() passes = passes + 1 end");
        poll();
        run("passes = 0");
    }
    int passes() { return std::stoi(eval("return passes")); }

    UIWidgetPtr parent, a, b;
    UIHorizontalLayoutPtr box;
};

TEST_F(Layout, LaterUpdatesFoldIntoOneAndDisabledOnesAreDropped)
{
    makeBox();
    for (int i = 0; i < 10; ++i)
        box->updateLater();
    EXPECT_EQ(passes(), 0);
    poll();
    EXPECT_EQ(passes(), 1);

    box->disableUpdates();
    box->disableUpdates();
    box->updateLater();
    box->update();
    box->enableUpdates();
    EXPECT_TRUE(box->isUpdateDisabled());
    box->enableUpdates();
    box->enableUpdates(); // never below 0
    EXPECT_FALSE(box->isUpdateDisabled());
    poll();
    EXPECT_EQ(passes(), 1) << "a request while disabled is not remembered";

    // A queued update finds the layout disabled in the meantime and leaves it alone.
    box->updateLater();
    box->disableUpdates();
    poll();
    box->enableUpdates();
    EXPECT_EQ(passes(), 1);
    box->updateLater();
    poll();
    EXPECT_EQ(passes(), 2) << "the dropped event left nothing scheduled";

    // Without a parent widget nothing is laid out, nothing is queued.
    const UIVerticalLayoutPtr orphan = stdext::make_shared_object<UIVerticalLayout>(nullptr);
    orphan->update();
    orphan->updateLater();
    EXPECT_EQ(g_dispatcher.queuedCount(), 0u);
}

TEST_F(Layout, AnUpdateFromInsideAPassBecomesOneLaterUpdate)
{
    makeBox();
    // a has a layout of its own, whose pass runs inside the parent's when a's rectangle changes.
    a->setLayout(stdext::make_shared_object<UIVerticalLayout>(a));
    setGlobalObject("a", a);
    run(R"(seen = {}
        function a.onLayoutUpdate()
            seen[#seen + 1] = tostring(box:isUpdating())
            box:update()
        end)");
    parent->setPaddingLeft(1); // moves a: its pass asks for the parent's
    EXPECT_EQ(passes(), 1);
    EXPECT_EQ(eval("return table.concat(seen, ' ')"), "true");
    poll();
    EXPECT_EQ(passes(), 2);
    poll();
    EXPECT_EQ(passes(), 2);
}

TEST_F(Layout, StyleKeysOfEachLayout)
{
    const UIWidgetPtr widget = make("widget");
    widget->setRect(Rect(0, 0, 100, 100));
    const UIWidgetPtr first = makeChild(widget, "first"), second = makeChild(widget, "second");
    first->setSize(Size(10, 10));
    second->setSize(Size(10, 10));
    const auto horizontal = [&] { return stdext::make_shared_object<UIHorizontalLayout>(widget); };
    const auto vertical = [&] { return stdext::make_shared_object<UIVerticalLayout>(widget); };
    const auto grid = [&] { return stdext::make_shared_object<UIGridLayout>(widget); };
    const struct
    {
        std::function<UILayoutPtr()> make;
        const char* keys;
        Rect second; // where the second child lands
    } cases[] = {
        {horizontal, "spacing: 7", Rect(17, 0, 10, 100)},
        {horizontal, "spacing: 7\n  align-right: true", Rect(89, 0, 10, 100)},
        {horizontal, "align-right: false\n  spacing: -3", Rect(7, 0, 10, 100)},
        {vertical, "spacing: 4", Rect(0, 14, 100, 10)},
        {vertical, "align-bottom: true", Rect(0, 89, 100, 10)},
        {grid, "cell-size: 20 30\n  num-columns: 2\n  cell-spacing: 1", Rect(21, 0, 20, 30)},
        {grid, "cell-width: 40\n  cell-height: 5\n  num-columns: 1", Rect(0, 5, 40, 5)},
        {grid, "cell-size: 30 30\n  num-columns: 1\n  num-lines: 1\n  flow: true", Rect(30, 0, 30, 30)},
        {grid, "cell-size: 30 30\n  num-columns: 3\n  auto-spacing: true\n  unknown: 9", Rect(35, 0, 30, 30)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        first->setSize(Size(10, 10));
        second->setSize(Size(10, 10));
        const UILayoutPtr layout = c.make();
        widget->setLayout(layout);
        layout->applyStyle(style(std::string("Layout\n  ") + c.keys));
        EXPECT_EQ(second->getRect(), c.second);
    }

    // The box keys, then the layout's own key; a malformed value throws, what came before stays.
    first->setSize(Size(10, 10));
    second->setSize(Size(10, 10));
    const UIVerticalLayoutPtr column = vertical();
    widget->setLayout(column);
    try {
        column->applyStyle(style("Layout\n  spacing: 2\n  align-bottom: true\n  fit-children: maybe"));
        ADD_FAILURE() << "no exception";
    } catch (const ZUMLException& e) {
        EXPECT_THAT(e.what(), HasSubstr("failed to cast node value 'maybe' to type 'bool'"));
    }
    EXPECT_EQ(second->getRect(), Rect(0, 12, 100, 10));
    EXPECT_FALSE(column->isAlignBottom()) << "align-bottom is read in the second walk";
    for (const char* keys : {"spacing: abc", "cell-size: 12", "num-lines: 1.5", "flow: yes"}) {
        const UILayoutPtr layout = std::string(keys).rfind("spacing", 0) == 0 ? UILayoutPtr(horizontal()) : grid();
        EXPECT_THROW(layout->applyStyle(style(std::string("Layout\n  ") + keys)), ZUMLException) << keys;
    }
}

TEST_F(Layout, ScriptsCreateLayoutsAndReachThemThroughTheirWidget)
{
    const UIWidgetPtr widget = make("widget");
    widget->setRect(Rect(0, 0, 100, 100));
    makeChild(widget, "child")->setSize(Size(10, 10));
    setGlobalObject("widget", widget);
    const struct
    {
        const char* expression;
        const char* result;
    } cases[] = {
        {"UIVerticalLayout.create(widget):isUIVerticalLayout()", "true"},
        {"UIVerticalLayout.create(widget):isUIGridLayout()", "false"},
        {"UIVerticalLayout.create(widget):isUIBoxLayout()", "true"},
        {"UIHorizontalLayout.create(widget):isUIHorizontalLayout()", "true"},
        {"UIGridLayout.create(widget):isUIGridLayout()", "true"},
        {"UIAnchorLayout.create(widget):isUIAnchorLayout()", "true"},
        {"UIAnchorLayout.create(nil):getParentWidget()", "nil"},
        {"UIGridLayout.create(widget):getParentWidget() == widget", "true"},
        // Made, not installed: the widget keeps the anchor layout its first child gave it.
        {"widget:getLayout():isUIAnchorLayout()", "true"},
        {"UIGridLayout.create(widget):getCellSize().width", "16"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(std::string("return ") + c.expression), c.result) << c.expression;

    run(R"(local grid = UIGridLayout.create(widget)
        widget:setLayout(grid)
        grid:setCellSize({width = 20, height = 30})
        grid:setNumColumns(4))");
    EXPECT_EQ(widget->getChildByIndex(1)->getRect(), Rect(0, 0, 20, 30));
    EXPECT_EQ(eval("return widget:getLayout():getClassName()"), "UIGridLayout");
    EXPECT_EQ(eval("return widget:getLayout():getNumColumns()"), "4");
    run("widget:setLayout(UIVerticalLayout.create(widget)) widget:getLayout():setSpacing(3)");
    EXPECT_EQ(eval("return widget:getLayout():isAlignBottom()"), "false");
    EXPECT_THAT(errorOf("widget:getLayout():applyStyle({spacing = 'abc'})"),
                HasSubstr("failed to cast node value 'abc' to type 'int'"));
    EXPECT_THAT(errorOf("UILayout.update(nil)"), HasSubstr("passed object is nil"));
}

// A layout a script hands from one widget to another is the new one's for good: what later happens to
// the first (destroyed, or given a layout of its own) does not take it away.
TEST_F(Layout, ALayoutHandedToAnotherWidgetStaysItsWhenTheFirstMovesOn)
{
    for (const char* firstMovesOn : {"first:destroy()", "first:setLayout(UIHorizontalLayout.create(first))"}) {
        const UIWidgetPtr first = make("first"), second = make("second");
        second->setRect(Rect(200, 0, 100, 100));
        setGlobalObject("first", first);
        setGlobalObject("second", second);
        run("first:setLayout(UIVerticalLayout.create(first)) second:setLayout(first:getLayout())");
        run(firstMovesOn);
        EXPECT_EQ(eval("return second:getLayout():getParentWidget() == second"), "true") << firstMovesOn;
        const UIWidgetPtr child = makeChild(second, "child");
        child->setHeight(10);
        EXPECT_EQ(child->getRect(), Rect(200, 0, 100, 10)) << firstMovesOn;
    }
}

TEST_F(Layout, FitChildrenResizesTheWidgetItPlacedEvenWhenAPassCallbackTakesTheLayoutAway)
{
    // A child's own layout runs inside the parent's pass; its callback swaps the parent's layout out,
    // leaving the pass's layout without a parent widget before it asks for the parent's new size.
    for (const char* type : {"verticalBox", "horizontalBox", "grid"}) {
        const UIWidgetPtr window = g_ui.loadUIFromString(stdext::format(R"(UIWidget
  id: window
  size: 100 100
  layout:
    type: %s
    fit-children: true
  UIWidget
    id: child
    size: 10 10
    layout: verticalBox
)",
                                                                        type),
                                                         g_ui.getRootWidget());
        ASSERT_NE(window, nullptr) << type;
        poll();
        setGlobalObject("window", window);
        run(R"(local layout = window:getLayout()
            function window.child.onLayoutUpdate()
                if layout:isUpdating() then window:setLayout(UIAnchorLayout.create(window)) end
            end)");
        window->setPadding(1); // moves the child
        poll();
        const std::string size = stdext::format("%dx%d", window->getWidth(), window->getHeight());
        EXPECT_EQ(size, std::string(type) == "horizontalBox" ? "12x100" : std::string(type) == "grid" ? "100x18" : "100x12") << type;
        window->destroy();
    }
}

// A child's change lays out its parent, reached through the child's parent link only; a callback of
// that pass destroys the parent, which went while the parent's update still read it (the sanitizer
// build reports such a read).
TEST_F(Layout, AParentDestroyedByACallbackOfTheLayoutItsChildAskedForIsNotUsedAfterwards)
{
    run(R"(
        parent = UIWidget.create()
        parent:resize(100, 100)
        child = UIWidget.create()
        parent:addChild(child)
        child:fill('parent')
        child:setLayout(UIVerticalLayout.create(child))
    )");
    poll(); // the geometry events hold the parent too
    run(R"(
        function child.onLayoutUpdate()
            if parent then
                parent:destroy()
                parent = nil
                collectgarbage()
            end
        end
        child:setMargin(5)
    )");
    EXPECT_EQ(eval("return tostring(child:isDestroyed() and child:getParent() == nil)"), "true");
}

} // namespace
