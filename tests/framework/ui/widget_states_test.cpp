// Derived states, their spreading through the tree, and focus.
#include "UITest.h"

#include <functional>

using ::testing::ElementsAre;
using ::testing::StartsWith;

namespace {

// Adds a compact text form of the index states, so that a whole row of children can be compared in
// one line.
class WidgetStates : public UITest
{
protected:
    // Letters for the index states of each child: f first, m middle, l last, a alternate.
    static std::string indexStates(const UIWidgetPtr& parent)
    {
        std::string text;
        for (const UIWidgetPtr& child : parent->getChildren()) {
            // The separator depends on the text not being empty, which holds from the second child
            // on because the first one writes at least an "f".
            text += text.empty() ? "" : " ";
            text += std::string(child->isFirst() ? "f" : "") + (child->isMiddle() ? "m" : "") +
                    (child->isLast() ? "l" : "") + (child->isAlternate() ? "a" : "");
        }
        return text;
    }
};

// First, middle, last and alternate depend on position alone, so each insertion or removal may
// change siblings that were not touched themselves. Positions 1, 3, 5 are the alternate ones.
TEST_F(WidgetStates, IndexStatesFollowTheChildOrder)
{
    const UIWidgetPtr parent = make("parent");
    const UIWidgetPtr a = makeChild(parent, "a");
    // An only child is first and last at once, and not middle.
    EXPECT_EQ(indexStates(parent), "fla");
    const UIWidgetPtr b = makeChild(parent, "b");
    EXPECT_EQ(indexStates(parent), "fa l");
    makeChild(parent, "c");
    makeChild(parent, "d");
    EXPECT_EQ(indexStates(parent), "fa m ma l");
    parent->insertChild(1, make("e"));
    // Index 1 is the front: e takes it and the others move up one. That makes five, so d is now
    // last and alternate together.
    EXPECT_EQ(indexStates(parent), "fa m ma m la");
    parent->removeChild(a);
    EXPECT_EQ(indexStates(parent), "fa m ma l");
    EXPECT_EQ(a->getStates(), Fw::ActiveState); // alone again: nothing depends on a parent
    parent->addChild(a);
    // The alternate state goes with the position, not the child, through every reordering.
    parent->moveChildToIndex(b, 1);
    // Before this line the order is b e c d a. Lowering a to the bottom gives a b e c d, and
    // raising b to the top gives a e c d b.
    parent->lowerChild(a);
    parent->raiseChild(b);
    std::string order;
    for (const UIWidgetPtr& child : parent->getChildren())
        order += child->getId() + (child->isAlternate() ? "a " : " ");
    EXPECT_EQ(order, "aa e ca d ba ");
}

// The handlers write down what they hear in the order they hear it, so the texts below fix the
// order of the calls: descendants before their parent.
TEST_F(WidgetStates, DisablingOrHidingAParentReachesTheChildrenFirst)
{
    const UIWidgetPtr parent = makeChild(g_ui.getRootWidget(), "parent");
    const UIWidgetPtr child = makeChild(parent, "child"), grandchild = makeChild(child, "grandchild");
    const UIWidgetPtr hiddenBefore = makeChild(parent, "hiddenBefore");
    // Hidden by its own flag before the parent changes, to show that such a child keeps its state
    // through the parent's hide and show.
    hiddenBefore->hide();
    for (const UIWidgetPtr& w : {parent, child, grandchild, hiddenBefore}) {
        const std::string& id = w->getId();
        setGlobalObject(id, w);
        run(id +
            ".onVisibilityChange = function(self, visible) shown[#shown + 1] = self:getId() .. tostring(visible) end " +
            id + ".onStyleApply = function(self, name, node) " +
            "  styled[#styled + 1] = self:getId() .. name .. '=' .. tostring(node.text) end");
        w->setStyleFromNode(style("Widget\n  text: on\n  $disabled\n    text: off\n"));
    }
    const std::string allStyled = "return table.concat(styled, ' ')", allShown = "return table.concat(shown, ' ')";
    // Both lists start anew, so nothing from the setup is in them.
    run("shown = {} styled = {}");

    parent->disable();
    // Only the beginning is compared, since later style calls do not matter here. hiddenBefore is
    // in the list: being hidden does not spare it the disabled state.
    EXPECT_THAT(eval(allStyled), StartsWith("grandchild$disabled=off child$disabled=off hiddenBefore$disabled=off "
                                            "parent$disabled=off"));
    // The grandchild is disabled through its parent while its own flag still says enabled. That
    // flag is what lets it come back later.
    EXPECT_TRUE(grandchild->isDisabled() && !grandchild->isActive() && grandchild->isExplicitlyEnabled());
    parent->hide();
    // hiddenBefore is absent because it was hidden already and so nothing changed for it.
    EXPECT_EQ(eval(allShown), "grandchildfalse childfalse parentfalse");
    EXPECT_TRUE(grandchild->isHidden() && grandchild->isExplicitlyVisible());

    run("shown = {} styled = {}");
    parent->show();
    parent->enable();
    EXPECT_EQ(eval(allShown), "grandchildtrue childtrue parenttrue");
    // The style comes back under an empty name, again from the deepest widget up, and the text
    // returns to "on".
    EXPECT_THAT(eval(allStyled), ::testing::HasSubstr("grandchild=on child=on hiddenBefore=on parent=on"));
    EXPECT_TRUE(hiddenBefore->isHidden() && grandchild->isEnabled());
}

// The parent's change is still under way when the child reverses it, so the outer call must not
// finish with the value it started from.
TEST_F(WidgetStates, AChildUndoingItsParentsChangeLeavesTheStatesMatchingTheFlags)
{
    // The child hears of the change (by its visibility callback or its state style being applied) and
    // undoes it on the parent before the parent's own state has been set.
    const struct
    {
        const char* childScript;
        // The show case needs a parent that begins hidden.
        bool startVisible;
        std::function<void(UIWidget&)> change;
    } cases[] = {
        {"child.onVisibilityChange = function(self, visible) if not visible then parent:show() end end", true,
         [](UIWidget& w) { w.hide(); }},
        {"child.onVisibilityChange = function(self, visible) if visible then parent:hide() end end", false,
         [](UIWidget& w) { w.show(); }},
        {"child.onStyleApply = function(self) if self:isDisabled() then parent:enable() end end", true,
         [](UIWidget& w) { w.disable(); }},
    };
    for (const auto& c : cases) {
        const UIWidgetPtr parent = makeChild(g_ui.getRootWidget(), "parent");
        const UIWidgetPtr child = makeChild(parent, "child");
        // Gives the disabled state a style of its own, so that there is something to apply when
        // the child becomes disabled.
        child->setStyleFromNode(style("Widget\n  $disabled\n    opacity: 0.5\n"));
        parent->setVisible(c.startVisible);
        setGlobalObject("parent", parent);
        setGlobalObject("child", child);
        // Installed after the starting visibility is set, so that the preparation does not trigger
        // the handler.
        run(c.childScript);
        c.change(*parent);
        for (const UIWidgetPtr& w : {parent, child}) {
            // The parent's own flag is the measure for both widgets. In the first case hide()
            // tells the child, the child calls show(), and the flag ends as visible: neither
            // widget may then be left hidden.
            EXPECT_EQ(w->isHidden(), !parent->isExplicitlyVisible()) << c.childScript << ": " << w->getId();
            EXPECT_EQ(w->isDisabled(), !parent->isExplicitlyEnabled()) << c.childScript << ": " << w->getId();
        }
        // Takes the child along, so the next round can use the same names on a clean tree.
        parent->destroy();
    }
}

// The search skips children that cannot take the focus. Without rotation it stays put at the end,
// with rotation it wraps: from e, f is hidden, so next gives e or a.
TEST_F(WidgetStates, FocusMovesForwardAndBackWithAndWithoutRotation)
{
    // a, c and e can take the focus; b is not focusable, d is disabled, f hidden.
    const UIWidgetPtr parent = make("parent");
    std::map<std::string, UIWidgetPtr> w;
    for (const char* id : {"a", "b", "c", "d", "e", "f"})
        w[id] = makeChild(parent, id);
    w["b"]->setFocusable(false);
    w["d"]->disable();
    w["f"]->hide();

    const struct
    {
        // Empty means that nobody has the focus. The search then begins outside the row, so next
        // finds a and previous finds e.
        const char* focused;
        bool next, rotate;
        const char* expected;
    } cases[] = {
        {"a", true, false, "c"}, {"e", true, false, "e"}, {"e", true, true, "a"},   {"c", true, true, "e"},
        {"", true, false, "a"},  {"", true, true, "a"},   {"c", false, false, "a"}, {"a", false, false, "a"},
        {"a", false, true, "e"}, {"", false, false, "e"}, {"", false, true, "e"},   {"e", false, true, "c"},
        {"b", true, false, "c"}, {"b", false, true, "a"},
    };
    for (const auto& c : cases) {
        // b can be focused directly although the search passes over it. Were it refused, the focus
        // would still be on c from the row before, and next would give e instead of c.
        parent->focusChild(*c.focused ? w[c.focused] : nullptr, Fw::ActiveFocusReason);
        if (c.next)
            parent->focusNextChild(Fw::KeyboardFocusReason, c.rotate);
        else
            parent->focusPreviousChild(Fw::KeyboardFocusReason, c.rotate);
        const UIWidgetPtr focused = parent->getFocusedChild();
        EXPECT_EQ(focused ? focused->getId() : "", c.expected)
            << "from '" << c.focused << "' " << (c.next ? "next" : "previous") << (c.rotate ? " rotating" : "");
    }
}

// The order is the new child, then the old one, then the parent's handler with both.
TEST_F(WidgetStates, FocusChangesNotifyTheNewChildFirstAndActivateTheBranch)
{
    const UIWidgetPtr root = g_ui.getRootWidget();
    const UIWidgetPtr window = makeChild(root, "window");
    const UIWidgetPtr a = makeChild(window, "a"), b = makeChild(window, "b");
    for (const UIWidgetPtr& x : {window, a, b}) {
        setGlobalObject(x->getId(), x);
        run(x->getId() + ".onFocusChange = function(self, focused, reason) calls[#calls + 1] = self:getId() .. "
                         "tostring(focused) .. reason end");
    }
    run(R"(window.onChildFocusChange = function(self, new, old, reason)
        calls[#calls + 1] = 'child ' .. (new and new:getId() or 'nil') .. ' ' .. (old and old:getId() or 'nil')
    end calls = {})");

    a->focus();
    // a is already the focused child of window, so this call adds only window's own entry.
    window->recursiveFocus(Fw::MouseFocusReason);
    EXPECT_TRUE(a->isActive() && window->isActive() && !b->isActive());
    window->focusChild(b, Fw::KeyboardFocusReason);
    window->focusChild(b, Fw::KeyboardFocusReason); // already focused: nothing
    // The number at the end of an entry is the reason: 2 for active, 0 for mouse, 1 for keyboard.
    // The repeated call for b adds nothing.
    EXPECT_EQ(eval("return table.concat(calls, ' ')"), "atrue2 child a nil windowtrue0 btrue1 afalse1 child b a");
    EXPECT_EQ(b->getLastFocusReason(), Fw::KeyboardFocusReason);

    window->disable();
    // b is still window's focused child, but a disabled window takes the active state from it.
    EXPECT_FALSE(b->isActive());
    window->focusChild(make("stranger"), Fw::ActiveFocusReason);
    EXPECT_THAT(logged(), ElementsAre("ERROR: attempt to focus an unknown child in a UIWidget"));
    // The refused widget leaves the focus where it was.
    EXPECT_EQ(window->getFocusedChild(), b);
}

// The focus goes to the previous sibling that can take it: from c to b, then from b to a.
TEST_F(WidgetStates, HidingOrUnfocusingTheFocusedChildPassesTheFocusBack)
{
    const UIWidgetPtr parent = make("parent");
    const UIWidgetPtr a = makeChild(parent, "a"), b = makeChild(parent, "b"), c = makeChild(parent, "c");
    c->focus();
    c->hide();
    EXPECT_EQ(parent->getFocusedChild(), b);
    b->setFocusable(false);
    EXPECT_EQ(parent->getFocusedChild(), a);

    // Becoming focusable takes the focus only when nobody has it.
    parent->focusChild(nullptr, Fw::ActiveFocusReason);
    // b was made unfocusable above, so this is a real change, and it comes while no child has the
    // focus.
    b->setFocusable(true);
    EXPECT_EQ(parent->getFocusedChild(), b);
    // Shown again first, so that only b's focus, and not being hidden, can keep c from taking it.
    c->show();
    c->setFocusable(false);
    c->setFocusable(true);
    EXPECT_EQ(parent->getFocusedChild(), b);
}

// The first style a child receives decides. Under the first policy a takes the focus and keeps it;
// under the last policy each newly styled child takes it over, which ends with c.
TEST_F(WidgetStates, AutoFocusOnTheFirstStyleFollowsTheParentsPolicy)
{
    const struct
    {
        Fw::AutoFocusPolicy policy;
        const char* focused;
    } cases[] = {
        {Fw::AutoFocusFirst, "a"},
        {Fw::AutoFocusLast, "c"},
        {Fw::AutoFocusNone, ""},
        {Fw::AutoFocusPolicy(3), ""}, // a number scripts may set that names no policy
    };
    for (const auto& k : cases) {
        const UIWidgetPtr parent = make("parent");
        parent->setAutoFocusPolicy(k.policy);
        for (const char* id : {"a", "b", "c"})
            makeChild(parent, id)->applyStyle(style("Widget\n  size: 1 1\n"));
        // A second style is not a first one.
        parent->getChildByIndex(2)->applyStyle(style("Widget\n  size: 1 1\n"));
        // Index 2 is b. Had its second style counted as a first one, the last policy would have
        // moved the focus from c to b.
        const UIWidgetPtr focused = parent->getFocusedChild();
        EXPECT_EQ(focused ? focused->getId() : "", k.focused) << k.policy;
        parent->destroy();
    }
}

// setState reports whether anything changed, so setting the same state twice gives true and then
// false.
TEST_F(WidgetStates, SetStateAndTheManagersStates)
{
    const UIWidgetPtr widget = makeChild(g_ui.getRootWidget(), "widget");
    EXPECT_FALSE(widget->setState(Fw::InvalidState, true));
    EXPECT_FALSE(widget->hasState(Fw::InvalidState));
    EXPECT_TRUE(widget->setState(Fw::HoverState, true));
    EXPECT_FALSE(widget->setState(Fw::HoverState, true));
    EXPECT_TRUE(widget->isHovered());
    // Recomputed from the UI manager, which hovers nothing.
    widget->updateStates();
    // The hover state was set by hand, and recomputing drops it because the manager knows of no
    // hovered widget.
    EXPECT_FALSE(widget->isHovered() || widget->isPressed() || widget->isDragging());
    widget->setChecked(true);
    widget->setOn(true);
    widget->updateStates();
    // Checked and on are the widget's own settings, so they survive the same recomputing.
    EXPECT_TRUE(widget->isChecked() && widget->isOn() && !widget->hasState(Fw::MobileState));

    // In mobile mode every widget in a tree has the mobile state.
    widget->destroy();
    g_ui.terminate();
    g_ui.init(true);
    // The root is asked for again here, after the manager has been ended and started in mobile
    // mode.
    EXPECT_TRUE(makeChild(g_ui.getRootWidget(), "mobile")->hasState(Fw::MobileState));
}

} // namespace
