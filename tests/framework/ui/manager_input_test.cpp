// The UI manager's dispatch of input events injected as the window hands them over: the scripts'
// g_ui handlers, clicks, double clicks, drag and drop, hover, grabs, widgets destroyed on the way,
// and the reference check of destroyed widgets.
#include "UITest.h"

namespace {

// Records the native calls that Lua cannot see once a widget is destroyed (its fields are gone).
class Probe : public UIWidget
{
public:
    // Records the position, then hands the click on to the base class, so scripted click handling
    // still runs for a Probe.
    bool onClick(const Point& mousePos) override
    {
        calls.push_back("onClick " + pointText(mousePos));
        return UIWidget::onClick(mousePos);
    }
    // Accepts every drag without asking the base class, so a draggable Probe starts dragging with
    // no script handler set.
    bool onDragEnter(const Point& mousePos) override { return true; }
    // A null droppedWidget is written as "nil". The false answer leaves the release untaken, and
    // the base class is not called, so only this record shows that the drag ended.
    bool onDragLeave(const UIWidgetPtr& droppedWidget, const Point& mousePos) override
    {
        calls.push_back("onDragLeave " + std::string(droppedWidget ? droppedWidget->getId() : "nil") + " " +
                        pointText(mousePos));
        return false;
    }

    // Stays readable after destroy() because the tests keep their own shared pointer to the Probe;
    // they compare it with the exact list of expected calls.
    std::vector<std::string> calls;

private:
    static std::string pointText(const Point& p) { return std::to_string(p.x) + "," + std::to_string(p.y); }
};

// Fixture for tests that inject events at fixed points and compare the text of the handlers'
// journal. Coordinates are absolute: b1 at (110,20) lies 10 pixels inside b, so (115,25) hits b1
// and (120,50) hits b alone.
class ManagerInput : public UITest
{
protected:
    // a (10,10 50x50) and b (100,10 50x50) under the root (200x200); b holds b1 (110,20 20x20).
    void SetUp() override
    {
        UITest::SetUp();
        g_lua.bindClass<Probe, UIWidget>();
        openJournal();
        root = g_ui.getRootWidget();
        root->setRect(Rect(0, 0, 200, 200));
        a = child(root, "a", Rect(10, 10, 50, 50));
        b = child(root, "b", Rect(100, 10, 50, 50));
        b1 = child(b, "b1", Rect(110, 20, 20, 20));
        // Each widget becomes a script global under its own id, which is why the scripts below can
        // write a, b, b1 and root directly.
        for (const UIWidgetPtr& w : {root, a, b, b1})
            setGlobalObject(w->getId(), w);
        // Work queued by building the tree runs now, and the journal() after it throws away what
        // was recorded, so each test starts from an empty journal.
        poll();
        journal();
    }

    // The rectangle is set after the widget has joined its parent and is given in the root's
    // coordinates, not relative to the parent.
    UIWidgetPtr child(const UIWidgetPtr& parent, const std::string& id, const Rect& rect)
    {
        UIWidgetPtr widget = makeChild(parent, id);
        widget->setRect(rect);
        return widget;
    }

    UIWidgetPtr root, a, b, b1;
};

TEST_F(ManagerInput, ScriptHandlersHearEveryEventFirstAndCannotStopIt)
{
    // Every g_ui handler is set to answer true. The entries for a that follow each g_ui entry show
    // that this answer does not keep the event from the widgets.
    run("listenGlobal('onKeyText', 'onKeyDown', 'onKeyPress', 'onKeyUp', 'onMousePress', 'onMouseRelease',"
        " 'onMouseMove', 'onMouseWheel')"
        "for field in pairs(g_ui) do if field:sub(1, 2) == 'on' then answers['g_ui.' .. field] = true end end "
        "listen(a, 'onKeyText', 'onKeyDown', 'onKeyPress', 'onKeyUp', 'onMousePress', 'onMouseRelease',"
        " 'onMouseMove', 'onMouseWheel', 'onClick')");
    // Key and text events go to the focused widget rather than the one under the pointer, so a
    // needs the focus before the keyboard rows.
    root->focusChild(a, Fw::ActiveFocusReason);
    InputEvent text;
    text.reset(Fw::InputKeyText);
    text.keyText = "q";
    const struct
    {
        std::function<void()> send;
        const char* entries;
    } cases[] = {
        {[&] { press(Point(20, 20)); }, "g_ui onMousePress 20,20 1; a onMousePress 20,20 1"},
        {[&] { release(Point(20, 20)); }, "g_ui onMouseRelease 20,20 1; a onMouseRelease 20,20 1; a onClick 20,20"},
        {[&] { moveTo(Point(25, 18)); }, "g_ui onMouseMove 25,18 5,-2; a onMouseMove 25,18 5,-2"},
        {[&] { wheel(Point(25, 18), Fw::WheelUp); }, "g_ui onMouseWheel 25,18 1; a onMouseWheel 25,18 1"},
        {[&] { inject(text); }, "g_ui onKeyText q; a onKeyText q"},
        {[&] { key(Fw::InputKeyDown, Fw::KeyA); }, "g_ui onKeyDown 65 0; a onKeyDown 65 0"},
        {[&] { key(Fw::InputKeyPress, Fw::KeyA, 600); }, "g_ui onKeyPress 65 0 600; a onKeyPress 65 0 600"},
        {[&] { key(Fw::InputKeyUp, Fw::KeyA); }, "g_ui onKeyUp 65 0; a onKeyUp 65 0"},
    };
    // The rows share one pointer and must stay in this order: the release clicks only because the
    // first row pressed a, and the move reports 5,-2 because the pointer was left at (20,20)
    // before going to (25,18).
    for (const auto& c : cases) {
        c.send();
        EXPECT_EQ(journal(), c.entries);
    }
}

TEST_F(ManagerInput, ClickIsAPressAndAReleaseOfTheLeftButtonOnOneEnabledWidget)
{
    run("listen(a, 'onMouseRelease', 'onClick') listen(b, 'onMouseRelease', 'onClick')");
    press(Point(20, 20));
    EXPECT_EQ(g_ui.getPressedWidget(), a);
    EXPECT_TRUE(a->isPressed());
    release(Point(20, 20));
    EXPECT_EQ(journal(), "a onMouseRelease 20,20 1; a onClick 20,20");
    EXPECT_FALSE(a->isPressed());
    EXPECT_EQ(eval("return g_ui.getPressedWidget()"), "nil");

    // Released elsewhere: the pressed widget still hears of the release first; no click.
    press(Point(20, 20));
    // (120,50) is inside b but below b1, whose last row is 39, so b is the widget under the
    // pointer when the button comes up.
    moveTo(Point(120, 50));
    release(Point(120, 50));
    EXPECT_EQ(journal(), "a onMouseRelease 120,50 1; b onMouseRelease 120,50 1");

    // A release the handlers took still clicks.
    answer("a.onMouseRelease", "true");
    click(Point(30, 30));
    EXPECT_EQ(journal(), "a onMouseRelease 30,30 1; a onClick 30,30");

    // The right button records no pressed widget; a disabled widget is never pressed.
    press(Point(20, 20), Fw::MouseButtonRight);
    EXPECT_EQ(g_ui.getPressedWidget(), nullptr);
    release(Point(20, 20), Fw::MouseButtonRight);
    a->disable();
    click(Point(20, 20));
    // The one entry is the right button's release, button 2. The left click on the disabled a adds
    // neither a release nor a click.
    EXPECT_EQ(journal(), "a onMouseRelease 20,20 2");
}

TEST_F(ManagerInput, AWidgetHiddenBetweenPressAndReleaseHearsTheReleaseButIsNotClicked)
{
    run("listen(b1, 'onMouseRelease', 'onClick')");
    // b1 is hidden once directly and once through its parent b; both must end the press in the
    // same way.
    for (const UIWidgetPtr& hidden : {b1, b}) {
        press(Point(115, 25));
        hidden->hide();
        release(Point(115, 25));
        EXPECT_EQ(journal(), "b1 onMouseRelease 115,25 1") << hidden->getId();
        EXPECT_EQ(g_ui.getPressedWidget(), nullptr) << hidden->getId();
        EXPECT_FALSE(b1->isPressed()) << hidden->getId();
        // Shown again so that the next round, and the plain click after the loop, can hit b1. That
        // last click checks that the earlier rounds left no state that blocks clicking.
        hidden->show();
    }
    click(Point(115, 25));
    EXPECT_EQ(journal(), "b1 onMouseRelease 115,25 1; b1 onClick 115,25");
}

TEST_F(ManagerInput, AFocusTakenBackWhileTheClickMovesItStaysWithItsOwner)
{
    // The clicked widget goes at once when it hears of its focus, or the old owner takes the focus back
    // when it hears of its loss: the old owner keeps it, and neither it nor its parent then hears of
    // the click's change as if it had won.
    const struct
    {
        const char* widget;
        const char* callback;
        // root hears the newly focused child first and the previous one second. In the destroy row
        // the focus passes through no child at all, so root hears (nil, fresh) and then (old,
        // nil); in the other rows it hears a single change from fresh to old.
        const char* heard;
    } cases[] = {
        {"fresh", "if focused then self:hide() end",
         "fresh onFocusChange true 0; old onFocusChange true 2; fresh onFocusChange false 2; "
         "root onChildFocusChange old fresh 2"},
        {"fresh", "if focused then self:destroy() end",
         "fresh onFocusChange true 0; fresh onFocusChange false 2; root onChildFocusChange nil fresh 2; "
         "old onFocusChange true 2; root onChildFocusChange old nil 2"},
        {"old", "if not focused then self:focus() end",
         "fresh onFocusChange true 0; old onFocusChange false 0; old onFocusChange true 2; "
         "fresh onFocusChange false 2; root onChildFocusChange old fresh 2"},
    };
    for (const auto& k : cases) {
        const UIWidgetPtr old = child(root, "old", Rect(10, 100, 40, 40));
        const UIWidgetPtr fresh = child(root, "fresh", Rect(60, 100, 40, 40));
        setGlobalObject("old", old);
        setGlobalObject("fresh", fresh);
        // old must own the focus before the click, otherwise there would be no owner for the focus
        // to return to.
        root->focusChild(old, Fw::ActiveFocusReason);
        run("listen(old, 'onFocusChange') listen(fresh, 'onFocusChange') listen(root, 'onChildFocusChange')");
        // The function installed by listen is kept in heard and called first, so the journal
        // records the notification before the callback changes the focus again. This has to run
        // after listen, which sets the field being wrapped.
        run(std::string("local w = ") + k.widget + " local heard = w.onFocusChange " +
            "w.onFocusChange = function(self, focused, reason) heard(self, focused, reason) " + k.callback + " end");
        journal();
        // (70,110) lies in fresh, which spans 60 to 99 across and 100 to 139 down, so the press
        // moves the focus from old to fresh.
        click(Point(70, 110));
        EXPECT_EQ(journal(), k.heard) << k.callback;
        EXPECT_EQ(root->getFocusedChild(), old) << k.callback;
        // The click's own focus change carries reason 0 in the entries. The 2 that accompanies
        // old's return is the active reason checked here, so the click's reason must not overwrite
        // it.
        EXPECT_EQ(old->getLastFocusReason(), Fw::ActiveFocusReason) << k.callback;
        // The handlers go before the widgets do, so destroying old and fresh does not call them
        // and the next round starts with clean listeners on root.
        run("root.onChildFocusChange = nil old.onFocusChange = nil");
        old->destroy();
        // The row whose callback destroys fresh has already disposed of it.
        if (!fresh->isDestroyed()) fresh->destroy();
    }
}

TEST_F(ManagerInput, PressUnderAHiddenReceiverPressesNothingButReachesTheWidgets)
{
    run("listen(b1, 'onMousePress', 'onClick')");
    // b takes the mouse while visible and is hidden afterwards, so the press arrives with a
    // receiver that cannot be seen.
    b->grabMouse();
    b->hide();
    press(Point(115, 25));
    EXPECT_EQ(g_ui.getPressedWidget(), nullptr);
    // With no pressed widget recorded there is nothing to click, so b1's press stays the only
    // entry even though the release lands on the same point.
    release(Point(115, 25));
    EXPECT_EQ(journal(), "b1 onMousePress 115,25 1");
}

TEST_F(ManagerInput, DoubleClickNeedsTwoPressesWithin200Milliseconds)
{
    run("listen(a, 'onDoubleClick', 'onClick')");
    for (const auto& [gap, entries] :
         {std::pair<ticks_t, const char*>{150, "a onClick 20,20; a onDoubleClick 20,20; a onClick 20,20"},
          std::pair<ticks_t, const char*>{250, "a onClick 20,20; a onClick 20,20"}}) {
        // A full second separates the rounds; without it the first click of the second round could
        // pair with the last click of the first.
        advance(1000);
        click(Point(20, 20));
        advance(gap);
        click(Point(20, 20));
        // The double click is reported between the two clicks and replaces neither: at a gap of
        // 150 the second press gives onDoubleClick and its release still gives onClick, while at
        // 250 only the two clicks remain.
        EXPECT_EQ(journal(), entries) << gap;
    }
}

TEST_F(ManagerInput, DragStartsFourPixelsFromThePressAndDropsOnTheDeepestTaker)
{
    a->setDraggable(true);
    run("listen(a, 'onDragEnter', 'onDragMove', 'onDragLeave', 'onMouseRelease', 'onClick')"
        "listen(b, 'onDrop') listen(b1, 'onDrop')");
    // b accepts drops while b1 gives no answer, so a drop over b1 has to travel up to its parent
    // to be taken.
    answer("a.onDragEnter", "true");
    answer("b.onDrop", "true");

    press(Point(20, 20));
    // Distance is measured from the press at (20,20), not summed along the way: this move and the
    // next are each 3 pixels away from it, although the path between them is longer than 4.
    moveTo(Point(23, 20));
    EXPECT_EQ(g_ui.getDraggingWidget(), nullptr);
    moveTo(Point(20, 23));
    moveTo(Point(22, 23)); // sqrt(4 + 9) < 4
    EXPECT_EQ(journal(), "");
    moveTo(Point(24, 20)); // exactly 4 from the press
    // onDragEnter gets the pointer's position before the move that started the drag, (22,23), not
    // the press point. The first onDragMove then covers the step from there to (24,20), which is
    // 2,-3.
    EXPECT_EQ(journal(), "a onDragEnter 22,23; a onDragMove 24,20 2,-3");
    EXPECT_TRUE(a->isDragging());
    EXPECT_EQ(eval("return g_ui.getDraggingWidget():getId()"), "a");

    moveTo(Point(115, 25));
    release(Point(115, 25));
    // The delta 91,5 is (115,25) minus (24,20). b1 is asked first and declines, b accepts and is
    // named to onDragLeave. Since a.onDragLeave has no true answer yet, the release still reaches
    // a, but without a click, as the pointer is no longer over it.
    EXPECT_EQ(journal(), "a onDragMove 115,25 91,5; b1 onDrop a 115,25; b onDrop a 115,25; a onDragLeave b 115,25; "
                         "a onMouseRelease 115,25 1");
    EXPECT_FALSE(a->isDragging());
    EXPECT_EQ(g_ui.getDraggingWidget(), nullptr);

    // onDragLeave answering yes takes the release: no widget hears it and no click fires.
    answer("a.onDragLeave", "true");
    press(Point(20, 20));
    moveTo(Point(30, 20));
    release(Point(30, 20));
    // A single move of 10 pixels starts the drag, so the position before it is the press itself.
    // Neither a nor the root takes the drop, hence the nil.
    EXPECT_EQ(journal(), "a onDragEnter 20,20; a onDragMove 30,20 10,0; a onDragLeave nil 30,20");
    EXPECT_EQ(g_ui.getPressedWidget(), nullptr);

    // A widget that refuses the drag is not dragged; the move goes on as a move.
    answer("a.onDragEnter", "false");
    run("listen(a, 'onMouseMove')");
    press(Point(20, 20));
    moveTo(Point(40, 20));
    // After the refusal a hears the same move twice with the same delta; at that moment it is both
    // the pressed widget and the one under the pointer.
    EXPECT_EQ(journal(), "a onDragEnter 20,20; a onMouseMove 40,20 20,0; a onMouseMove 40,20 20,0");
    EXPECT_EQ(g_ui.getDraggingWidget(), nullptr);
    release(Point(40, 20));
}

TEST_F(ManagerInput, HoverFollowsThePointerAndWidgetsMovingUnderIt)
{
    run("listen(a, 'onHoverChange') listen(b, 'onHoverChange') listen(b1, 'onHoverChange')");
    moveTo(Point(20, 20));
    EXPECT_TRUE(a->isHovered());
    moveTo(Point(115, 25));
    // The old widget hears of its loss before the new one hears of its gain. b stays silent
    // because the hover belongs to the deepest widget, b1.
    EXPECT_EQ(journal(), "a onHoverChange true; a onHoverChange false; b1 onHoverChange true");
    EXPECT_FALSE(a->isHovered());
    EXPECT_TRUE(b1->isHovered());

    // A disabled widget under the pointer counts as none.
    b1->disable();
    // b lies under the pointer too, but it does not inherit the hover from its disabled child.
    moveTo(Point(116, 25));
    EXPECT_EQ(journal(), "b1 onHoverChange false");
    EXPECT_EQ(g_ui.getHoveredWidget(), nullptr);

    // A widget appearing or moving under a still pointer takes the hover at the next poll.
    a->setRect(Rect(100, 10, 50, 50));
    // a now has exactly b's rectangle, and raising it above b makes it the widget hit at (116,25).
    a->raise();
    // Nothing is heard yet: changes to the tree only request a hover check, which runs with the
    // next poll.
    EXPECT_EQ(journal(), "");
    poll();
    EXPECT_EQ(journal(), "a onHoverChange true");
    b1->enable();
    a->hide();
    poll();
    // Enabling b1 and hiding a are settled by the same poll, so the hover goes straight from a to
    // b1 without a stop at b or at no widget.
    EXPECT_EQ(journal(), "a onHoverChange false; b1 onHoverChange true");
}

TEST_F(ManagerInput, AWidgetMovingOffAStillPointerGivesTheHoverToWhatItUncovers)
{
    run("listen(a, 'onHoverChange') listen(b, 'onHoverChange') listen(b1, 'onHoverChange')");
    const struct
    {
        Point pointer;
        UIWidgetPtr mover;
        Rect away;
        const char* heard;
        // nullptr in the first row, where only the root is left under the pointer; b in the
        // second, because b1 shrinks to 130 to 139 across and uncovers its parent at (115,25).
        UIWidgetPtr hovered;
    } cases[] = {
        {Point(20, 20), a, Rect(10, 100, 50, 50), "a onHoverChange true; a onHoverChange false", nullptr},
        {Point(115, 25), b1, Rect(130, 40, 10, 10), "b1 onHoverChange true; b1 onHoverChange false; b onHoverChange true",
         b},
    };
    for (const auto& c : cases) {
        moveTo(c.pointer);
        c.mover->setRect(c.away);
        poll();
        EXPECT_EQ(journal(), c.heard) << c.mover->getId();
        EXPECT_FALSE(c.mover->isHovered()) << c.mover->getId();
        EXPECT_EQ(g_ui.getHoveredWidget(), c.hovered) << c.mover->getId();
    }
}

TEST_F(ManagerInput, AWidgetEnabledUnderAStillPointerTakesTheHover)
{
    // The pointer moves while the widget (or its parent) is disabled, so the widget loses the hover;
    // enabling it again without a move gives the hover back at the next poll.
    run("listen(a, 'onHoverChange') listen(b1, 'onHoverChange')");
    const struct
    {
        Point pointer;
        // In the second row the parent b is disabled while b1 loses and regains the hover, so a
        // change on a parent must lead to a new check of its children.
        UIWidgetPtr disabled, hovered;
    } cases[] = {{Point(20, 20), a, a}, {Point(115, 25), b, b1}};
    for (const auto& c : cases) {
        moveTo(c.pointer);
        c.disabled->disable();
        moveTo(c.pointer + Point(1, 0));
        EXPECT_EQ(g_ui.getHoveredWidget(), nullptr) << c.disabled->getId();
        // Drops the entries of the gain and the loss, leaving only the return of the hover for the
        // final comparison.
        journal();
        c.disabled->enable();
        poll();
        EXPECT_EQ(g_ui.getHoveredWidget(), c.hovered) << c.disabled->getId();
        EXPECT_TRUE(c.hovered->isHovered()) << c.disabled->getId();
        EXPECT_EQ(journal(), c.hovered->getId() + " onHoverChange true");
    }
}

TEST_F(ManagerInput, RestackingWidgetsOverAStillPointerMovesTheHover)
{
    const UIWidgetPtr c = child(root, "c", Rect(30, 30, 50, 50)); // over a's lower right corner
    // Both a (10 to 59) and c (30 to 79) cover (40,40), so the stacking order alone decides which
    // of them is hovered.
    moveTo(Point(40, 40));
    ASSERT_EQ(g_ui.getHoveredWidget(), c);
    const struct
    {
        const char* change;
        std::function<void()> restack;
        UIWidgetPtr hovered;
    } cases[] = {
        {"raise", [&] { a->raise(); }, a},
        {"lower", [&] { a->lower(); }, c},
        {"moveChildToIndex", [&] { root->moveChildToIndex(a, 3); }, a},
        {"reorderChildren", [&] { root->reorderChildren({b, a, c}); }, c},
    };
    // The last child is on top. Starting from a, b, c, the four changes put a, c, a and c on top
    // in turn, so every step has to move the hover and none can pass on the result of the step
    // before.
    for (const auto& k : cases) {
        k.restack();
        poll();
        EXPECT_EQ(g_ui.getHoveredWidget(), k.hovered) << k.change;
        EXPECT_TRUE(k.hovered->isHovered()) << k.change;
    }
}

TEST_F(ManagerInput, GrabsRedirectButtonsAndKeysButNotTheWheel)
{
    run("listen(a, 'onMousePress', 'onMouseWheel', 'onKeyDown') listen(b, 'onMousePress', 'onMouseWheel', "
        "'onKeyDown')");
    // Without b's keyboard grab the key would go to a. The same focus is needed at the end, where
    // a hears the key once b is gone.
    root->focusChild(a, Fw::ActiveFocusReason);
    b->grabMouse();
    b->grabKeyboard();
    press(Point(20, 20));
    release(Point(20, 20));
    wheel(Point(20, 20), Fw::WheelDown);
    key(Fw::InputKeyDown, Fw::KeyEscape);
    // The press at (20,20) is over a, yet b hears it through its grab, and b also gets the key
    // meant for the focused a. The wheel still goes to a, the widget under the pointer.
    EXPECT_EQ(journal(), "b onMousePress 20,20 1; a onMouseWheel 20,20 2; b onKeyDown 1 0");
    EXPECT_EQ(g_ui.getPressedWidget(), nullptr);

    // Only the receiver gives a grab back; a destroyed receiver gives both back.
    a->ungrabMouse();
    EXPECT_EQ(eval("return tostring(g_ui.isMouseGrabbed()) .. tostring(g_ui.isKeyboardGrabbed())"), "truetrue");
    b->destroy();
    EXPECT_EQ(eval("return tostring(g_ui.isMouseGrabbed()) .. tostring(g_ui.isKeyboardGrabbed())"), "falsefalse");
    press(Point(20, 20));
    key(Fw::InputKeyDown, Fw::KeyEscape);
    EXPECT_EQ(journal(), "a onMousePress 20,20 1; a onKeyDown 1 0");
}

TEST_F(ManagerInput, DestroyedWidgetsLeaveTheirRolesWithoutClicksOrDrops)
{
    const auto probe = stdext::make_shared_object<Probe>();
    probe->setId("probe");
    probe->setRect(Rect(0, 0, 60, 60)); // holds (0, 0), where the manager's clean-up clicks
    probe->setDraggable(true);
    root->addChild(probe);
    run("listen(b, 'onDrop')");
    answer("b.onDrop", "true");

    // Pressed, then destroyed: the pressed state goes without a click.
    press(Point(5, 5));
    // The probe contains (0,0), so a clean-up release there would count as a click on it if the
    // pressed state were not dropped first; the empty call list below rules that out.
    probe->destroy();
    EXPECT_EQ(g_ui.getPressedWidget(), nullptr);
    release(Point(5, 5));
    EXPECT_TRUE(probe->calls.empty());

    // Hovered, dragged and pressed, then destroyed: onDragLeave(nil, (0, 0)), no drop target asked.
    const auto dragged = stdext::make_shared_object<Probe>();
    dragged->setId("dragged");
    dragged->setRect(Rect(0, 0, 60, 60));
    dragged->setDraggable(true);
    root->addChild(dragged);
    press(Point(15, 15));
    // A move of 10 pixels passes the drag threshold, so the widget is pressed, hovered and dragged
    // at once when it is destroyed.
    moveTo(Point(25, 15));
    ASSERT_EQ(g_ui.getDraggingWidget(), dragged);
    EXPECT_EQ(g_ui.getHoveredWidget(), dragged);
    dragged->destroy();
    // Comparing the whole list also shows that onClick was not called and that onDragLeave came
    // exactly once.
    EXPECT_EQ(dragged->calls, std::vector<std::string>{"onDragLeave nil 0,0"});
    EXPECT_EQ(g_ui.getDraggingWidget(), nullptr);
    EXPECT_EQ(g_ui.getPressedWidget(), nullptr);
    poll();
    // a lies beneath (25,15), so it takes over the hover once the poll has run the check.
    EXPECT_EQ(g_ui.getHoveredWidget(), a);
    release(Point(25, 15));
    EXPECT_EQ(journal(), "");
    // Nothing but this test holds them once Lua has collected what it was handed.
    g_lua.fullGarbageCollect();
    // The one remaining count is this test's own pointer; a higher one would mean that the
    // manager, the tree or Lua still holds a destroyed widget.
    EXPECT_EQ(dragged->ref_count(), 1);
    EXPECT_EQ(probe->ref_count(), 1);
}

TEST_F(ManagerInput, HandlersMayDestroyWidgetsAndFailWhileTheDispatchGoesOn)
{
    // b1's press handler destroys b, its own parent, in the middle of the dispatch, and its move
    // handler raises an error. root listens so that the journal shows whether the event still
    // travels up.
    run("listen(root, 'onMousePress', 'onMouseMove', 'onMouseRelease')"
        "b1.onMousePress = function(self) b:destroy() end "
        "b1.onMouseMove = function() error('move failed') end");
    moveTo(Point(115, 25));
    // The delta 215,125 means that the pointer stood at (-100,-100) before this first move. The
    // entry itself shows that the error in b1 did not stop the event from reaching root.
    EXPECT_EQ(journal(), "root onMouseMove 115,25 215,125");
    std::vector<std::string> lines = logged();
    // Ends the test here if the count is wrong, since lines[0] below would read past the end of an
    // empty list.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], ::testing::HasSubstr("move failed"));

    press(Point(115, 25));
    EXPECT_TRUE(b->isDestroyed() && b1->isDestroyed());
    EXPECT_EQ(journal(), "root onMousePress 115,25 1");
    release(Point(115, 25));
    EXPECT_EQ(journal(), "root onMouseRelease 115,25 1");
    EXPECT_TRUE(logged().empty());
    EXPECT_EQ(g_ui.getPressedWidget(), nullptr);
    poll();
    EXPECT_EQ(g_ui.getHoveredWidget(), nullptr);

    // A widget that accepts a drag and destroys itself on the way is not left dragging.
    run("a:setDraggable(true) a.onDragEnter = function(self) self:destroy() return true end");
    press(Point(20, 20));
    moveTo(Point(30, 20));
    EXPECT_TRUE(a->isDestroyed());
    EXPECT_EQ(g_ui.getDraggingWidget(), nullptr);
    release(Point(30, 20));
    EXPECT_TRUE(logged().empty());
}

TEST_F(ManagerInput, InputRenderAndResizeOutsideTheManagersLifeDoNothing)
{
    run("listenGlobal('onMousePress')");
    g_ui.terminate();
    press(Point(1, 1));
    release(Point(1, 1));
    moveTo(Point(2, 2));
    wheel(Point(2, 2), Fw::WheelUp);
    key(Fw::InputKeyDown, Fw::KeyA);
    g_ui.render(Fw::ForegroundPane);
    g_ui.resize(Size(10, 10));
    g_ui.updateHoveredWidget(true);
    // The script handler of g_ui still hears the press after terminate(); it is the widget side of
    // the dispatch that has nothing left to do.
    EXPECT_EQ(journal(), "g_ui onMousePress 1,1 1");
    g_ui.init(false);
    EXPECT_EQ(g_ui.getMouseReceiver(), g_ui.getRootWidget());
}

TEST_F(ManagerInput, DebugWidgetsReportsDestroyedWidgetsStillHeldAboutOneSecondLater)
{
    g_extras.debugWidgets = true;
    // The line breaks in this chunk matter: kept is made on its second line, and the warning names
    // it as 'test:2'. dropped is a local, so no script variable holds it after the chunk ends and
    // it must not be reported.
    run("function make(id) local w = UIWidget.create() w:setId(id) return w end\n"
        "kept = make('kept') root:addChild(kept)\n"
        "local dropped = make('dropped') dropped:destroy()\n"
        "kept:destroy()");
    advance(500);
    run("late = make('late') late:destroy()");
    advance(499);
    advance(1);
    // 500 + 499 + 1 makes exactly 1000 milliseconds since kept was destroyed, which is still too
    // early; the next millisecond brings the report.
    EXPECT_TRUE(logged().empty());
    advance(1);
    // late was destroyed 500 milliseconds after kept but appears in the same report: the wait runs
    // from the first destroyed widget of a batch, not from each one.
    EXPECT_THAT(logged(), ::testing::ElementsAre(
                              "WARNING: widget 'kept' (parent: '' (root), source: 'test:2') destroyed but still have "
                              "1 reference(s) left",
                              "WARNING: widget 'late' (parent: '' (), source: 'test:1') destroyed but still have 1 "
                              "reference(s) left"));
    // Reported once; a widget destroyed later starts a new batch.
    run("kept, late = nil, nil\nmake('once'):destroy()");
    advance(1000);
    // Passes the moment at which the new batch is checked. The log stays empty because nothing
    // holds 'once', and because kept and late are not reported again.
    advance(1);
    EXPECT_TRUE(logged().empty());
}

} // namespace
