// The widget's event operations: the Lua fields they call with their arguments, the answers they
// read back, double clicks on the frame clock, and the hover cursor.
#include "UITest.h"

#include <framework/platform/PlatformWindow.h>
#include <map>
#include <set>

namespace {

class WidgetEvents : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        openJournal();
        w = make("w");
        setGlobalObject("w", w);
    }

    UIWidgetPtr w;
};

// Each row puts a journaling handler on one field, calls the C++ operation and compares the
// journal. An entry is the widget's id, the field and the arguments: a point as x,y, a missing
// widget as nil, an enum as its number. So onFocusChange(true, KeyboardFocusReason) reads "w
// onFocusChange true 1".
TEST_F(WidgetEvents, EachOperationCallsItsFieldWithTheWidgetAndItsArguments)
{
    const UIWidgetPtr other = make("other");
    // The points differ in every coordinate and one is negative, so swapped arguments or a lost
    // sign would change the entry.
    const Point p(3, 4), q(-1, 2);
    const struct
    {
        // The field that is listened to, which is not always named like the operation:
        // onMousePress and onMouseRelease with a touch button must arrive at onTouchPress and
        // onTouchRelease.
        const char* field;
        // Captures by reference and runs later in the loop, once the handler for its row is in
        // place.
        std::function<void()> raise;
        const char* entry;
    } cases[] = {
        {"onLayoutUpdate", [&] { w->onLayoutUpdate(); }, "w onLayoutUpdate"},
        {"onFocusChange", [&] { w->onFocusChange(true, Fw::KeyboardFocusReason); }, "w onFocusChange true 1"},
        {"onChildFocusChange", [&] { w->onChildFocusChange(other, nullptr, Fw::MouseFocusReason); },
         "w onChildFocusChange other nil 0"},
        {"onHoverChange", [&] { w->onHoverChange(false); }, "w onHoverChange false"},
        {"onDragEnter", [&] { w->onDragEnter(p); }, "w onDragEnter 3,4"},
        {"onDragLeave", [&] { w->onDragLeave(nullptr, p); }, "w onDragLeave nil 3,4"},
        {"onDragMove", [&] { w->onDragMove(p, q); }, "w onDragMove 3,4 -1,2"},
        {"onDrop", [&] { w->onDrop(other, p); }, "w onDrop other 3,4"},
        {"onKeyText", [&] { w->onKeyText("a"); }, "w onKeyText a"},
        {"onKeyDown", [&] { w->onKeyDown(Fw::KeyA, Fw::ModifierCtrl); }, "w onKeyDown 65 1"},
        {"onKeyPress", [&] { w->onKeyPress(Fw::KeyA, 0, 30); }, "w onKeyPress 65 0 30"},
        {"onKeyUp", [&] { w->onKeyUp(Fw::KeyEscape, 0); }, "w onKeyUp 1 0"},
        {"onMousePress", [&] { w->onMousePress(p, Fw::MouseButtonRight); }, "w onMousePress 3,4 2"},
        {"onTouchPress", [&] { w->onMousePress(p, Fw::MouseButtonTouch2); }, "w onTouchPress 3,4 5"},
        {"onMouseRelease", [&] { w->onMouseRelease(p, Fw::MouseButtonMiddle); }, "w onMouseRelease 3,4 3"},
        {"onTouchRelease", [&] { w->onMouseRelease(p, Fw::MouseButtonTouch3); }, "w onTouchRelease 3,4 6"},
        {"onMouseMove", [&] { w->onMouseMove(p, q); }, "w onMouseMove 3,4 -1,2"},
        {"onMouseWheel", [&] { w->onMouseWheel(p, Fw::WheelDown); }, "w onMouseWheel 3,4 2"},
        {"onClick", [&] { w->onClick(p); }, "w onClick 3,4"},
        {"onDoubleClick", [&] { w->onDoubleClick(p); }, "w onDoubleClick 3,4"},
        {"onTextChange", [&] { w->onTextChange("new", "old"); }, "w onTextChange new old"},
        {"onFontChange", [&] { w->onFontChange("verdana"); }, "w onFontChange verdana"},
    };
    for (const auto& c : cases) {
        run(std::string("listen(w, '") + c.field + "')");
        c.raise();
        // The whole journal is compared, so a second call for the same operation would fail the
        // row too.
        EXPECT_EQ(journal(), c.entry) << c.field;
    }
    // Geometry goes through the deferred rectangle change.
    run("listen(w, 'onGeometryChange')");
    // The entry shows the top left corners alone: 0,0 before and 1,2 after.
    w->setRect(Rect(1, 2, 3, 4));
    // The change is delivered here; without the poll the journal would still be empty.
    poll();
    EXPECT_EQ(journal(), "w onGeometryChange 0,0 1,2");
}

// A plain function may return several values and the last one decides, by Lua's rules of truth: 0
// is true, nothing and nil are false. In a table the functions run in order until one answers
// true, and each may return one value at most. An error gives false and one line in the log, and
// does not escape to the C++ caller.
TEST_F(WidgetEvents, AnswerIsTheTruthOfTheLastValueAndErrorsCountAsNo)
{
    const struct
    {
        // Lua source for the value put into w.onClick: nothing, a function, a table of functions
        // or something that cannot be called.
        const char* handler;
        bool answer;
        const char* logged; // a part of the one error line, or "" for none
    } cases[] = {
        {"nil", false, ""},
        {"function() end", false, ""},
        {"function() return true end", true, ""},
        {"function() return 0 end", true, ""},
        {"function() return true, false end", false, ""},
        {"function() return false, nil, 1 end", true, ""},
        {"{ function() calls = calls + 1 end, function() calls = calls + 1 return true end,"
         " function() calls = calls + 10 end }",
         true, ""},
        {"{ function() calls = calls + 1 return nil end }", false, ""},
        {"function() error('broken handler') end", false, "broken handler"},
        {"{ function() error('broken in a table') end, function() calls = calls + 10 end }", false,
         "broken in a table"},
        {"42", false, "attempt to call a non function value"},
        {"{ function() calls = calls + 1 end, 'text' }", false, "attempt to call a non function"},
        {"{ function() return true, true end }", false, "didn't return the expected number of results"},
    };
    for (const auto& c : cases) {
        // The counter must exist before the call, since adding to a nil global would itself raise
        // an error and spoil the row.
        run(std::string("calls = 0 w.onClick = ") + c.handler);
        // Every outcome, errors included, must leave the Lua stack at the height it had, or each
        // event would leave values behind on it.
        const int stack = g_lua.stackSize();
        EXPECT_EQ(w->onClick(Point(1, 1)), c.answer) << c.handler;
        EXPECT_EQ(g_lua.stackSize(), stack) << c.handler;
        // Kept in a variable because reading the log empties it; a second read for the failure
        // message would find nothing.
        const std::vector<std::string> lines = logged();
        if (*c.logged) {
            // Ends the test when the count is wrong, as the next check reads the first line.
            ASSERT_EQ(lines.size(), 1u) << c.handler;
            EXPECT_THAT(lines[0], ::testing::HasSubstr(c.logged));
        } else {
            EXPECT_TRUE(lines.empty()) << c.handler << ": " << ::testing::PrintToString(lines);
        }
    }
    // The table walk stopped at the first true.
    run("calls = 0 w.onClick = { function() calls = calls + 1 end, function() calls = calls + 2 return true end,"
        " function() calls = calls + 10 end }");
    w->onClick(Point(1, 1));
    // The first two functions add 1 and 2; had the third run as well, the sum would be 13.
    EXPECT_EQ(eval("return calls"), "3");
}

// The walk over a handler table must survive changes made by the handlers themselves. When a
// removes the first entry, b and c move down to 1 and 2, and a walk that simply went on to index 2
// would miss b. When entry 2 is set to nil, the gap must not end the walk before c.
TEST_F(WidgetEvents, AHandlerTakenOutOfTheTableByAnEarlierOneIsNotCalled)
{
    // The field holds { a, b, c }; each adds its letter, and the one named first also runs the change.
    const struct
    {
        // The letter of the handler that makes the change, after adding its own letter.
        const char* changer;
        const char* change;
        // The letters in the order of the calls, so a handler called twice or out of turn shows as
        // well.
        const char* calls;
    } cases[] = {
        {"a", "w.onClick[2] = nil", "ac"},
        {"a", "table.remove(w.onClick, 2)", "ac"},
        // Those still in the table are called, wherever they moved.
        {"a", "table.remove(w.onClick, 1)", "abc"},
        {"b", "table.remove(w.onClick, 1)", "abc"},
        // One added meanwhile waits for the next event.
        {"a", "w.onClick[4] = mark('d')", "abc"},
    };
    for (const auto& c : cases) {
        // mark is defined anew for each row with the change written into its body. The handlers
        // return nothing, so no answer cuts the walk short and onClick is false.
        run(std::string("calls = '' function mark(n) return function() calls = calls .. n if n == '") + c.changer +
            "' then " + c.change + " end end end w.onClick = { mark('a'), mark('b'), mark('c') }");
        EXPECT_FALSE(w->onClick(Point(1, 1))) << c.change;
        EXPECT_EQ(eval("return calls"), c.calls) << c.change;
        // A removed entry has to be passed over, not called as nil, which would log an error.
        EXPECT_TRUE(logged().empty()) << c.change;
    }
}

// The limit is inclusive: 200 ms still pairs, 250 ms does not. Only the left button counts, and
// the time runs from the left press that began the pair, so with a touch at 50 ms the left presses
// at 0 and 100 ms still make a double click.
TEST_F(WidgetEvents, SecondLeftPressWithin200MillisecondsIsADoubleClick)
{
    run("listen(w, 'onMousePress', 'onDoubleClick', 'onTouchPress')");
    const struct
    {
        const char* name;
        std::vector<std::pair<ticks_t, Fw::MouseButton>> presses; // (ms after the previous, button)
        // Entries are joined with "; ". Within one press onDoubleClick comes before onMousePress,
        // because its answer decides whether the press is still reported.
        const char* entries;
    } cases[] = {
        {"150 ms apart",
         {{0, Fw::MouseButtonLeft}, {150, Fw::MouseButtonLeft}},
         "w onMousePress 5,5 1; w onDoubleClick 5,5; w onMousePress 5,5 1"},
        {"200 ms apart",
         {{0, Fw::MouseButtonLeft}, {200, Fw::MouseButtonLeft}},
         "w onMousePress 5,5 1; w onDoubleClick 5,5; w onMousePress 5,5 1"},
        {"250 ms apart",
         {{0, Fw::MouseButtonLeft}, {250, Fw::MouseButtonLeft}},
         "w onMousePress 5,5 1; w onMousePress 5,5 1"},
        // The double click stops the timer: a third quick press starts a new pair.
        {"three quick presses",
         {{0, Fw::MouseButtonLeft}, {50, Fw::MouseButtonLeft}, {50, Fw::MouseButtonLeft}, {50, Fw::MouseButtonLeft}},
         "w onMousePress 5,5 1; w onDoubleClick 5,5; w onMousePress 5,5 1; w onMousePress 5,5 1; "
         "w onDoubleClick 5,5; w onMousePress 5,5 1"},
        // Other buttons neither start nor break a pair.
        {"touch between",
         {{0, Fw::MouseButtonLeft}, {50, Fw::MouseButtonTouch1}, {50, Fw::MouseButtonLeft}},
         "w onMousePress 5,5 1; w onTouchPress 5,5 4; w onDoubleClick 5,5; w onMousePress 5,5 1"},
        {"touch first",
         {{0, Fw::MouseButtonTouch1}, {50, Fw::MouseButtonLeft}},
         "w onTouchPress 5,5 4; w onMousePress 5,5 1"},
    };
    // Runs on through all rows, since they share one widget and with it the time of its last
    // press.
    ticks_t now = kStartMillis;
    for (const auto& c : cases) {
        now += 1000; // far from the previous case's presses
        for (const auto& [after, button] : c.presses) {
            now += after;
            // The clock has to be set before the press that is measured by it.
            setMillis(now);
            w->onMousePress(Point(5, 5), button);
        }
        EXPECT_EQ(journal(), c.entries) << c.name;
    }
}

TEST_F(WidgetEvents, DoubleClickTakenByLuaSkipsThePressAndKeepsTheLastClickPosition)
{
    run("listen(w, 'onMousePress', 'onDoubleClick')");
    // Comes after listen: the handler still writes its entry but now answers true, which marks the
    // double click as taken.
    answer("w.onDoubleClick", "true");
    // The first press has nothing to pair with, and its handler answers no.
    EXPECT_FALSE(w->onMousePress(Point(5, 5), Fw::MouseButtonLeft));
    setMillis(kStartMillis + 100);
    EXPECT_TRUE(w->onMousePress(Point(7, 7), Fw::MouseButtonLeft));
    EXPECT_EQ(journal(), "w onMousePress 5,5 1; w onDoubleClick 7,7");
    // The taken press at 7,7 never got as far as storing its position, so the one from the first
    // press stands.
    EXPECT_EQ(w->getLastClickPosition(), Point(5, 5));
    // A taken double click leaves the timer running: the next quick press pairs again.
    setMillis(kStartMillis + 150);
    EXPECT_TRUE(w->onMousePress(Point(9, 9), Fw::MouseButtonLeft));
    EXPECT_EQ(journal(), "w onDoubleClick 9,9");
    EXPECT_EQ(eval("local p = w:getLastClickPosition() return p.x .. ',' .. p.y"), "5,5");
}

TEST_F(WidgetEvents, HoveredWidgetShowsItsCursorAndGivesItBack)
{
    // Supplies a 32 x 32 picture of four bytes per pixel for any name, so adding the cursors needs
    // no image files.
    PlatformWindow::setImageLoader([](const std::string&, PlatformImage& out) {
        out.size = Size(32, 32);
        out.pixels.assign(32 * 32 * 4, 0xff);
        return true;
    });
    g_mouse.addCursor("hand", "hand.png", Point(0, 0));
    g_mouse.addCursor("text", "text.png", Point(0, 0));
    PlatformWindow::setImageLoader(nullptr);
    // The numbers the window gives the cursors are not known beforehand, so each is pushed once,
    // read and popped.
    g_mouse.pushCursor("text");
    const int text = g_standInWindow.shownCursor();
    g_mouse.popCursor("text");
    g_mouse.pushCursor("hand");
    const int hand = g_standInWindow.shownCursor();
    g_mouse.popCursor("hand");
    // If two of the cursors had the same number, the comparisons below could pass without showing
    // anything.
    ASSERT_NE(hand, StandInWindow::kArrow);
    ASSERT_NE(hand, text);

    g_ui.getRootWidget()->setRect(Rect(0, 0, 100, 100));
    // Until now w had no parent; it must be under the root for pointer moves to find it.
    g_ui.getRootWidget()->addChild(w);
    w->setRect(Rect(10, 10, 20, 20));
    run("w:setCursor('hand')");
    moveTo(Point(15, 15));
    // The widget covers 10 to 29 both ways, so 15,15 is on it and 50,50 is off it.
    EXPECT_EQ(g_standInWindow.shownCursor(), hand);
    moveTo(Point(50, 50));
    EXPECT_EQ(g_standInWindow.shownCursor(), StandInWindow::kArrow);
    // Besides showing the arrow, the mouse must hold no pushed cursor, or a later pop would meet a
    // leftover.
    EXPECT_FALSE(g_mouse.isCursorChanged());

    // Hovering while another cursor is on show pushes nothing (and leaving finds nothing of its own to
    // give back).
    g_mouse.pushCursor("text");
    moveTo(Point(15, 15));
    EXPECT_EQ(g_standInWindow.shownCursor(), text);
    moveTo(Point(50, 50));
    EXPECT_EQ(g_standInWindow.shownCursor(), text);
    // The test takes back its own cursor so that the next part starts from the arrow.
    g_mouse.popCursor("text");

    // An empty name clears the cursor and the flag; the flag alone can be set again.
    run("w:setCursor('')");
    EXPECT_FALSE(w->isChangingCursorImage());
    moveTo(Point(15, 15));
    EXPECT_EQ(g_standInWindow.shownCursor(), StandInWindow::kArrow);
    run("w:setChangeCursorImage(true)");
    EXPECT_TRUE(w->isChangingCursorImage());
}

// A hovered widget gives back the cursor it pushed, whatever happened to its cursor setting while the
// pointer was on it, and however the hover ends; after that another widget can show its own cursor.
TEST_F(WidgetEvents, HoveredWidgetGivesBackTheCursorItPushedWhateverItsSettingBecame)
{
    PlatformWindow::setImageLoader([](const std::string&, PlatformImage& out) {
        out.size = Size(32, 32);
        out.pixels.assign(32 * 32 * 4, 0xff);
        return true;
    });
    // Cursor name to the number the window shows for it.
    std::map<std::string, int> shown;
    for (const char* name : {"hand", "pointer", "text"}) {
        g_mouse.addCursor(name, std::string(name) + ".png", Point(0, 0));
        g_mouse.pushCursor(name);
        shown[name] = g_standInWindow.shownCursor();
        g_mouse.popCursor(name);
    }
    PlatformWindow::setImageLoader(nullptr);
    // Three cursors and the arrow must give four different numbers.
    ASSERT_EQ(std::set<int>({shown["hand"], shown["pointer"], shown["text"], StandInWindow::kArrow}).size(), 4u);

    g_ui.getRootWidget()->setRect(Rect(0, 0, 100, 100));
    // The style has one cursor at rest and another under the pointer, so what was pushed during
    // the hover differs from the setting that returns when the hover ends. Giving back by the
    // current setting would leave the pushed one in place.
    g_ui.importStyleFromString("Link < UIWidget\n  cursor: hand\n  $hover:\n    cursor: pointer\n");
    w->setParent(g_ui.getRootWidget());
    w->setRect(Rect(60, 60, 20, 20));
    // w waits at 60 to 79 with its own cursor, to show after each round that the mouse is free for
    // another widget.
    w->setCursor("text");

    // What happens to the cursor setting while the pointer is on the link. The scripts reach it
    // through the global link.
    const std::map<std::string, std::function<void(const UIWidgetPtr&)>> changes = {
        {"style only", [](const UIWidgetPtr&) {}},
        {"script sets another", [&](const UIWidgetPtr&) { run("link:setCursor('text')"); }},
        {"script clears", [&](const UIWidgetPtr&) { run("link:setCursor('')"); }},
        {"script stops changing", [&](const UIWidgetPtr&) { run("link:setChangeCursorImage(false)"); }},
    };
    // How the hover ends. When the link is destroyed or hidden the pointer itself does not move,
    // so a poll is needed for the hover to be brought up to date.
    const std::map<std::string, std::function<void(const UIWidgetPtr&)>> endings = {
        {"pointer leaves", [&](const UIWidgetPtr&) { moveTo(Point(50, 50)); }},
        {"destroyed", [](const UIWidgetPtr& link) { link->destroy(), poll(); }},
        {"hidden", [](const UIWidgetPtr& link) { link->setVisible(false), poll(); }},
    };
    for (const auto& [changeName, change] : changes) {
        for (const auto& [endName, end] : endings) {
            const std::string label = changeName + ", " + endName;
            const UIWidgetPtr link = g_ui.loadUIFromString("Link\n  id: link\n", g_ui.getRootWidget());
            ASSERT_TRUE(link) << label;
            link->setRect(Rect(10, 10, 20, 20));
            // Set again in each round, or the scripts would act on the link of the round before.
            setGlobalObject("link", link);
            moveTo(Point(15, 15));
            EXPECT_EQ(g_standInWindow.shownCursor(), shown["pointer"]) << label;
            change(link);
            end(link);
            EXPECT_FALSE(g_mouse.isCursorChanged()) << label;
            EXPECT_EQ(g_standInWindow.shownCursor(), StandInWindow::kArrow) << label;
            moveTo(Point(65, 65));
            EXPECT_EQ(g_standInWindow.shownCursor(), shown["text"]) << label;
            // Off every widget with a cursor, so that the next round starts without a hover.
            moveTo(Point(90, 90));
            // One ending has destroyed the link already; in the others it would stay under the
            // root and lie beneath the next one.
            if (!link->isDestroyed()) link->destroy();
            // Clears what a failed round left pushed, so that the failure does not spread to the
            // rounds after it.
            while (g_mouse.isCursorChanged())
                g_mouse.popCursor("");
            poll();
        }
    }
}

} // namespace
