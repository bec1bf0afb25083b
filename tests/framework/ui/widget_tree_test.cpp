// The widget tree: adding, inserting, moving, reordering, locking and destroying children, the child
// Lua fields, and a random sequence of operations that must leave the tree consistent.
#include "UITest.h"

#include <framework/ui/UIVerticalLayout.h>
#include <random>
#include <set>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

class WidgetTree : public UITest
{
protected:
    // A child `a` of `parent` that a test moves to `other`; the scripts know all three by name.
    struct Move
    {
        UIWidgetPtr parent, other, a;
    };
    Move moveCase()
    {
        Move m{make("parent"), make("other"), nullptr};
        m.a = makeChild(m.parent, "a");
        setGlobalObject("a", m.a);
        setGlobalObject("parent", m.parent);
        setGlobalObject("other", m.other);
        return m;
    }
};

TEST_F(WidgetTree, AddingMovesTheChildAndRefusesBadOnes)
{
    const UIWidgetPtr a = make("a"), b = make("b");
    const UIWidgetPtr c = makeChild(a, "c");
    setGlobalObject("a", a);
    setGlobalObject("b", b);
    EXPECT_EQ(eval("return a.c and a.c:getId()"), "c");

    b->addChild(c);
    EXPECT_FALSE(a->hasChild(c));
    EXPECT_EQ(c->getParent(), b);
    EXPECT_EQ(c->getParentId(), "b");
    EXPECT_EQ(eval("return tostring(a.c) .. ' ' .. b.c:getId()"), "nil c");
    EXPECT_TRUE(logged().empty());

    const UIWidgetPtr dead = make("dead");
    dead->destroy();
    struct Case
    {
        UIWidgetPtr parent, child;
        const char* message;
    } cases[] = {
        {b, nullptr, "WARNING: attempt to add a null child into a UIWidget"},
        {b, dead, "WARNING: attemp to add a destroyed child into a UIWidget"},
        {b, c, "WARNING: attempt to add a child again into a UIWidget"},
        {c, b, "WARNING: attempt to add a widget into its own subtree"},
        {b, b, "WARNING: attempt to add a widget into its own subtree"},
    };
    for (const Case& k : cases) {
        k.parent->addChild(k.child);
        const auto lines = logged();
        ASSERT_EQ(lines.size(), 1u) << k.message;
        EXPECT_THAT(lines[0], StartsWith(k.message));
        EXPECT_THAT(lines[0], HasSubstr("UIWidget::addChild"));
    }
    EXPECT_EQ(ids(b->getChildren()), "c");
    EXPECT_FALSE(b->getParent());

    // A destroyed widget takes no child: the pair would hold each other for good.
    a->destroy();
    a->addChild(make("late"));
    a->insertChild(1, make("later"));
    EXPECT_FALSE(a->hasChildren());
}

// A move to a parent that refuses the widget leaves it where it was: it neither vanishes from its old
// parent nor loses its place there.
TEST_F(WidgetTree, ARefusedMoveLeavesTheWidgetWithItsParent)
{
    const UIWidgetPtr a = make("a");
    const UIWidgetPtr b = makeChild(a, "b"), after = makeChild(a, "after");
    const UIWidgetPtr c = makeChild(b, "c");
    const UIWidgetPtr dead = make("dead");
    dead->destroy();
    for (const UIWidgetPtr& target : {c, b, dead}) {
        SCOPED_TRACE(target->getId());
        b->setParent(target);
        EXPECT_EQ(b->getParent(), a);
        EXPECT_EQ(ids(a->getChildren()), "b after");
        EXPECT_EQ(b->getParentId(), "a");
        const auto lines = logged();
        if (target != dead) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_THAT(lines[0], StartsWith("WARNING: attempt to add a widget into its own subtree"));
        }
    }
}

TEST_F(WidgetTree, InsertCountsFromOneAtTheFrontAndFromTheBackOtherwise)
{
    const struct
    {
        int index;
        const char* order;
    } cases[] = {
        {1, "new a b c"}, {2, "a new b c"},  {3, "a b new c"},  {4, "a b c new"},    {100, "a b c new"},
        {0, "a b c new"}, {-1, "a b new c"}, {-3, "new a b c"}, {-100, "new a b c"},
    };
    for (const auto& c : cases) {
        const UIWidgetPtr parent = make("parent");
        for (const char* id : {"a", "b", "c"})
            makeChild(parent, id);
        const UIWidgetPtr added = make("new");
        parent->insertChild(c.index, added);
        EXPECT_EQ(ids(parent->getChildren()), c.order) << c.index;
        EXPECT_EQ(added->getParent(), parent);
        parent->destroy();
    }

    // Not exposed as a field; a destroyed child is taken; a repeated one is not.
    const UIWidgetPtr parent = make("parent");
    setGlobalObject("parent", parent);
    const UIWidgetPtr inserted = make("inserted");
    parent->insertChild(0, inserted);
    EXPECT_EQ(eval("return parent.inserted"), "nil");
    const UIWidgetPtr dead = make("dead");
    dead->destroy();
    parent->insertChild(0, dead);
    parent->insertChild(0, inserted);
    parent->insertChild(0, nullptr);
    EXPECT_EQ(ids(parent->getChildren()), "inserted dead");
    const auto lines = logged();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], StartsWith("WARNING: attempt to insert a child again into a UIWidget"));
    EXPECT_THAT(lines[1], StartsWith("WARNING: attempt to insert a null child into a UIWidget"));
}

TEST_F(WidgetTree, ChildFieldsFollowTheIdsAndNeverOverwriteAValue)
{
    const UIWidgetPtr parent = make("parent");
    setGlobalObject("parent", parent);
    run("parent.taken = 'script value'");
    const UIWidgetPtr first = makeChild(parent, "twin");
    const UIWidgetPtr second = makeChild(parent, "twin");
    const UIWidgetPtr third = makeChild(parent, "taken");
    EXPECT_EQ(eval("return parent.twin:getId() .. ' ' .. parent.taken"), "twin script value");
    EXPECT_EQ(eval("return parent.twin == parent:getChildByIndex(1)"), "true");

    // Renaming the first frees the name without handing it to the second.
    first->setId("renamed");
    EXPECT_EQ(eval("return tostring(parent.twin) .. ' ' .. parent.renamed:getId()"), "nil renamed");
    parent->removeChild(first);
    EXPECT_EQ(eval("return parent.renamed"), "nil");
    second->setId("other");
    EXPECT_EQ(eval("return parent.other:getId()"), "other");
    parent->destroyChildren();
    EXPECT_EQ(eval("return tostring(parent.other) .. ' ' .. parent.taken"), "nil script value");
    EXPECT_TRUE(second->isDestroyed() && third->isDestroyed());

    // A stranger reporting its id change is refused.
    parent->onChildIdChange(first);
    const auto lines = logged();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], StartsWith("WARNING: onChildIdChange: invalid child"));
}

// A field table that refuses writes raises its error in the script that asked for the clearing,
// through the native code clearing the child fields: the layout must not stay without updates.
TEST_F(WidgetTree, AScriptErrorRaisedThroughDestroyChildrenLeavesTheLayoutUpdating)
{
    const UIWidgetPtr parent = make("parent");
    parent->setRect(Rect(0, 0, 100, 100));
    parent->setLayout(stdext::make_shared_object<UIVerticalLayout>(parent));
    makeChild(parent, "a")->setHeight(10);
    setGlobalObject("parent", parent);
    run("parent.a = nil setmetatable(parent:getFieldsTable(), {__newindex = function() error('refused') end})");
    EXPECT_THAT(errorOf("parent:destroyChildren()"), HasSubstr("refused"));
    run("setmetatable(parent:getFieldsTable(), nil)");

    EXPECT_FALSE(parent->getLayout()->isUpdateDisabled());
    const UIWidgetPtr b = makeChild(parent, "b");
    b->setHeight(10);
    poll();
    ASSERT_EQ(parent->getChildCount(), 2);
    EXPECT_EQ(b->getY(), 10);
}

// The field table's metamethod runs a script while the child fields are being cleared; one that
// destroys or renames the child whose field is being cleared takes that child out of the widget's
// list of child fields in the middle of the walk over it.
TEST_F(WidgetTree, DestroyChildrenSurvivesAFieldScriptThatDropsTheChildBeingCleared)
{
    const UIWidgetPtr parent = make("parent");
    std::vector<UIWidgetPtr> children;
    for (const char* id : {"a", "b", "c", "d", "e", "f"})
        children.push_back(makeChild(parent, id));
    setGlobalObject("parent", parent);
    const char* actions[] = {"c:destroy()", "c:setId(k .. '2')"};
    for (const char* action : actions) {
        SCOPED_TRACE(action);
        run("for _, id in ipairs({'a', 'b', 'c', 'd', 'e', 'f'}) do rawset(parent:getFieldsTable(), id, nil) end "
            "setmetatable(parent:getFieldsTable(), {__newindex = function(t, k, v) "
            "local c = v == nil and #k == 1 and parent:getChildById(k) if c then " +
            std::string(action) + " end end})");
        parent->destroyChildren();
        run("setmetatable(parent:getFieldsTable(), nil)");
        EXPECT_EQ(parent->getChildCount(), 0);
        for (const UIWidgetPtr& child : children)
            EXPECT_TRUE(child->isDestroyed());
        children.clear();
        for (const char* id : {"a", "b", "c", "d", "e", "f"})
            children.push_back(makeChild(parent, id));
    }
    EXPECT_EQ(eval("return parent.d:getId()"), "d");
}

TEST_F(WidgetTree, DestroyTearsTheSubtreeDownOnceAndReportsTheUndestroyed)
{
    const UIWidgetPtr parent = make("parent");
    const UIWidgetPtr widget = makeChild(parent, "widget");
    const UIWidgetPtr grandchild = makeChild(widget, "grandchild");
    setGlobalObject("widget", widget);
    run("destroyed = 0 widget.onDestroy = function(self) destroyed = destroyed + 1 end");

    widget->destroy();
    widget->destroy();
    EXPECT_FALSE(parent->hasChild(widget));
    EXPECT_TRUE(grandchild->isDestroyed());
    EXPECT_FALSE(widget->hasChildren() || widget->getParent() || widget->getLayout() || grandchild->getParent());
    EXPECT_EQ(eval("return destroyed .. ' ' .. tostring(widget.onDestroy)"), "1 nil");
    const auto lines = logged();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "WARNING: attempt to destroy widget 'widget' two times");

    // A destroyed widget still takes a rectangle.
    EXPECT_TRUE(widget->setRect(Rect(0, 0, 5, 5)));
    {
        const UIWidgetPtr forgotten = stdext::make_shared_object<UIWidget>();
        forgotten->setId("forgotten");
    }
    g_lua.fullGarbageCollect(); // the userdata of its "onIdChange" call held it
    EXPECT_THAT(logged(), ElementsAre("WARNING: widget 'forgotten' was not explicitly destroyed"));
}

TEST_F(WidgetTree, TreesStopAtTheDepthLimitHoweverTheyAreBuilt)
{
    // A chain a script builds from the bottom up, far deeper than the limit if it were taken: taking
    // it down must not overflow the stack.
    EXPECT_EXIT(
        {
            run("local w = g_ui.createWidget('UIWidget') for i = 1, 100000 do "
                "local p = g_ui.createWidget('UIWidget') p:addChild(w) "
                "if w:getParent() ~= p then p:destroy() break end w = p end w:destroy()");
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");

    // From the top down, below the root (the first level), widget creation stops at the limit.
    UIWidgetPtr deepest = g_ui.getRootWidget();
    int levels = 1;
    while (levels <= UIWidget::kMaxTreeDepth) {
        const UIWidgetPtr widget = g_ui.createWidget("UIWidget", deepest);
        if (!widget) break;
        deepest = widget;
        ++levels;
    }
    EXPECT_EQ(levels, UIWidget::kMaxTreeDepth);
    EXPECT_THAT(logged(), ElementsAre(HasSubstr("failed to create widget from style 'UIWidget': widget of style "
                                                "'UIWidget' would nest deeper than 1000 levels")));

    // Adding refuses a widget, or a subtree, that would end below the limit, in every way.
    const UIWidgetPtr leaf = make("leaf"), pair = make("pair");
    makeChild(pair, "below");
    const struct
    {
        UIWidgetPtr parent, child;
    } refused[] = {{deepest, leaf}, {deepest->getParent(), pair}};
    for (const auto& k : refused) {
        k.parent->addChild(k.child);
        k.parent->insertChild(1, k.child);
        k.child->setParent(k.parent);
        EXPECT_FALSE(k.child->getParent());
        const auto lines = logged();
        ASSERT_EQ(lines.size(), 3u);
        for (const std::string& line : lines)
            EXPECT_THAT(line, StartsWith("WARNING: attempt to nest widgets deeper than 1000 levels"));
        EXPECT_THAT(lines[1], HasSubstr("UIWidget::insertChild"));
    }
    const UIWidgetPtr fits = deepest->getParent()->getParent();
    fits->addChild(pair);
    EXPECT_EQ(pair->getParent(), fits);
    EXPECT_TRUE(logged().empty());
}

// A child that a destroyed child's "onDestroy" adds while the parent is emptied goes with the rest, and
// takes its field, focus and lock along: none of them is left naming a destroyed widget.
TEST_F(WidgetTree, AChildAddedWhileTheChildrenAreDestroyedLeavesNothingBehind)
{
    const UIWidgetPtr parent = make("parent");
    makeChild(parent, "first");
    setGlobalObject("parent", parent);
    run(R"lua(
      parent.first.onDestroy = function()
        late = UIWidget.create()
        late:setId('late')
        late:setFocusable(true)
        parent:addChild(late)
        parent:lockChild(late)
      end
    )lua");

    parent->destroyChildren();
    EXPECT_FALSE(parent->hasChildren());
    EXPECT_EQ(eval("return tostring(late:isDestroyed())"), "true");
    EXPECT_EQ(eval("return tostring(parent.late)"), "nil");
    EXPECT_EQ(parent->getFocusedChild(), nullptr);

    // A new child of the name is known by it; a lock taken and dropped leaves its siblings enabled.
    const UIWidgetPtr fresh = makeChild(parent, "late");
    const UIWidgetPtr other = makeChild(parent, "other");
    EXPECT_EQ(eval("return tostring(parent.late == parent:getChildById('late'))"), "true");
    parent->lockChild(fresh);
    parent->unlockChild(fresh);
    EXPECT_TRUE(other->isEnabled());
    run("late = nil");
}

TEST_F(WidgetTree, RaiseLowerAndMoveReorderTheChildren)
{
    const UIWidgetPtr parent = make("parent");
    const UIWidgetPtr a = makeChild(parent, "a"), b = makeChild(parent, "b"), c = makeChild(parent, "c");
    parent->raiseChild(a);
    EXPECT_EQ(ids(parent->getChildren()), "b c a");
    c->lower();
    EXPECT_EQ(ids(parent->getChildren()), "c b a");
    EXPECT_TRUE(c->isFirst() && b->isMiddle() && a->isLast() && c->isAlternate() && !b->isAlternate());
    parent->moveChildToIndex(c, 3);
    EXPECT_EQ(ids(parent->getChildren()), "b a c");
    parent->moveChildToIndex(c, 1);
    EXPECT_EQ(ids(parent->getChildren()), "c b a");
    EXPECT_TRUE(logged().empty());

    const UIWidgetPtr stranger = make("stranger");
    parent->moveChildToIndex(c, 0);
    parent->moveChildToIndex(c, 4);
    parent->moveChildToIndex(stranger, 1);
    parent->raiseChild(stranger);
    parent->lowerChild(stranger);
    parent->removeChild(stranger);
    EXPECT_THAT(logged(),
                ElementsAre(StartsWith("ERROR: moving c to index 0 on parent"),
                            StartsWith("ERROR: moving c to index 4 on parent"), StartsWith("ERROR: cannot find child"),
                            StartsWith("ERROR: cannot find child"), StartsWith("ERROR: cannot find child"),
                            StartsWith("ERROR: attempt to remove an unknown child from a UIWidget")));
    EXPECT_EQ(ids(parent->getChildren()), "c b a");
}

TEST_F(WidgetTree, LocksDisableTheOtherChildrenUntilTheLastIsUnlocked)
{
    const UIWidgetPtr parent = make("parent");
    const UIWidgetPtr a = makeChild(parent, "a"), b = makeChild(parent, "b"), c = makeChild(parent, "c");
    c->setEnabled(false); // disabled before any lock
    auto enabled = [&] {
        std::string text;
        for (const UIWidgetPtr& w : {a, b, c})
            text += w->isExplicitlyEnabled() ? '1' : '0';
        return text;
    };

    a->lock();
    EXPECT_EQ(enabled(), "100");
    EXPECT_EQ(parent->getFocusedChild(), a);
    parent->lockChild(b);
    EXPECT_EQ(enabled(), "010");
    EXPECT_TRUE(a->isDisabled() && b->isFocused());
    parent->unlockChild(b);
    EXPECT_EQ(enabled(), "100");
    EXPECT_EQ(parent->getFocusedChild(), a);
    parent->unlockChild(c); // not locked: left alone
    EXPECT_EQ(enabled(), "100");
    a->unlock();
    EXPECT_EQ(enabled(), "111");
    EXPECT_FALSE(parent->isChildLocked(a));

    parent->lockChild(make("stranger"));
    EXPECT_THAT(logged(), ElementsAre(StartsWith("ERROR: cannot find child")));
}

// A child destroyed by a callback of its own locking leaves no lock behind: the others are enabled.
TEST_F(WidgetTree, AChildDestroyedWhileBeingLockedLeavesNoLock)
{
    const UIWidgetPtr parent = make("parent");
    const UIWidgetPtr a = makeChild(parent, "a"), b = makeChild(parent, "b");
    setGlobalObject("a", a);
    setGlobalObject("b", b);
    b->setStyleFromNode(style("Widget\n  $disabled\n    opacity: 0.5\n"));
    run("b.onStyleApply = function(self, name) if name:find('disabled') and not a:isDestroyed() then a:destroy() end "
        "end");

    parent->lockChild(a);
    EXPECT_TRUE(a->isDestroyed());
    EXPECT_FALSE(parent->isChildLocked(a));
    EXPECT_TRUE(b->isExplicitlyEnabled() && b->isEnabled());
}

// A sibling that a callback of the locking moves to another parent is left as it is there, and a lock
// that a callback takes meanwhile, while locking or unlocking, stays in force alone.
TEST_F(WidgetTree, CallbacksOfTheLockingChangeOnlyWhatIsStillLocked)
{
    const UIWidgetPtr parent = make("parent"), other = make("other");
    const UIWidgetPtr a = makeChild(parent, "a"), b = makeChild(parent, "b"), c = makeChild(parent, "c");
    const UIWidgetPtr d = makeChild(parent, "d");
    setGlobalObject("b", b);
    setGlobalObject("d", d);
    setGlobalObject("other", other);
    b->setStyleFromNode(style("Widget\n  opacity: 1\n  $disabled\n    opacity: 0.5\n"));
    auto enabled = [&] {
        std::string text;
        for (const UIWidgetPtr& w : {a, b, c, d})
            text += w->isExplicitlyEnabled() ? '1' : '0';
        return text;
    };

    run("b.onStyleApply = function(self) if self:isDisabled() then self.onStyleApply = nil d:setParent(other) end end");
    parent->lockChild(a);
    EXPECT_EQ(d->getParent(), other);
    EXPECT_TRUE(d->isExplicitlyEnabled());
    parent->addChild(d);
    parent->unlockChild(a);

    // Told of its disabling while a is locked, and of its enabling while a is unlocked.
    for (const bool unlocking : {false, true}) {
        SCOPED_TRACE(unlocking ? "unlocking" : "locking");
        run("b.onStyleApply = function(self) self.onStyleApply = nil d:lock() end");
        unlocking ? parent->unlockChild(a) : parent->lockChild(a);
        EXPECT_EQ(enabled(), "0001");
        EXPECT_EQ(parent->getFocusedChild(), d);
        parent->unlockChild(d);
        EXPECT_FALSE(parent->isChildLocked(d));
    }
}

// A child locks or unlocks itself in a parent that a callback of the locking destroys: the parent,
// held by nothing but its children's links, went while the locking still read it (the sanitizer build
// reports such a read).
TEST_F(WidgetTree, AParentDestroyedByACallbackOfItsChildsLockingIsNotUsedAfterwards)
{
    for (const bool unlocking : {false, true}) {
        SCOPED_TRACE(unlocking ? "unlocking" : "locking");
        run(std::string("unlocking = ") + (unlocking ? "true" : "false"));
        run(R"(
            parent = UIWidget.create()
            a, b, c = UIWidget.create(), UIWidget.create(), UIWidget.create()
            parent:addChild(a)
            parent:addChild(b)
            parent:addChild(c)
            g_ui.importStyleFromString('Dimmed < UIWidget\n  opacity: 1\n  $disabled\n    opacity: 0.5\n')
            b:setStyle('Dimmed')
            if unlocking then a:lock() end
            function b.onStyleApply(self)
                if parent and self:isDisabled() ~= unlocking then
                    parent:destroy()
                    parent = nil
                    collectgarbage()
                end
            end)");
        run(unlocking ? "a:unlock()" : "a:lock()");
        EXPECT_EQ(eval("return tostring(a:isDestroyed() and c:isDestroyed() and a:getParent() == nil)"), "true");
    }
}

// A child that a callback locks again while it is unlocked on its way out leaves without its lock: the
// lock of a widget no longer among the children kept the others disabled, and could not be undone.
TEST_F(WidgetTree, AChildLockedAgainWhileLeavingLeavesNoLock)
{
    const UIWidgetPtr parent = make("parent");
    const UIWidgetPtr a = makeChild(parent, "a"), b = makeChild(parent, "b");
    setGlobalObject("a", a);
    setGlobalObject("b", b);
    b->setStyleFromNode(style("Widget\n  opacity: 1\n  $disabled\n    opacity: 0.5\n"));
    a->lock();
    run("b.onStyleApply = function(self) if not self:isDisabled() then self.onStyleApply = nil a:lock() end end");

    parent->removeChild(a);
    EXPECT_FALSE(parent->isChildLocked(a));
    EXPECT_TRUE(b->isExplicitlyEnabled());
    EXPECT_TRUE(logged().empty());
}

// A locked child locked again, that a callback of its unlocking moves away, is not locked by its old
// parent.
TEST_F(WidgetTree, AChildMovedAwayWhileLockedAgainIsNotLocked)
{
    const UIWidgetPtr parent = make("parent"), other = make("other");
    const UIWidgetPtr a = makeChild(parent, "a"), b = makeChild(parent, "b");
    setGlobalObject("a", a);
    setGlobalObject("b", b);
    setGlobalObject("other", other);
    b->setStyleFromNode(style("Widget\n  opacity: 1\n  $disabled\n    opacity: 0.5\n"));
    a->lock();
    run("b.onStyleApply = function(self) if not self:isDisabled() then self.onStyleApply = nil a:setParent(other) end "
        "end");

    parent->lockChild(a);
    EXPECT_EQ(a->getParent(), other);
    EXPECT_FALSE(parent->isChildLocked(a));
    EXPECT_TRUE(b->isExplicitlyEnabled());
    EXPECT_TRUE(logged().empty());
}

TEST_F(WidgetTree, RemovingTheFocusedChildFocusesTheLastEligible)
{
    const UIWidgetPtr parent = make("parent");
    const UIWidgetPtr a = makeChild(parent, "a"), b = makeChild(parent, "b"), c = makeChild(parent, "c");
    const UIWidgetPtr d = makeChild(parent, "d");
    d->setFocusable(false);
    a->focus();
    parent->removeChild(a);
    EXPECT_EQ(parent->getFocusedChild(), c);
    EXPECT_FALSE(a->isFocused());

    parent->setAutoFocusPolicy(Fw::AutoFocusNone);
    parent->removeChild(c);
    EXPECT_FALSE(parent->getFocusedChild());
    parent->addChild(a);
    parent->addChild(c);
}

// A child that takes the focus back while it hears of its loss is still taken out: neither a removed
// nor a destroyed child stays the parent's focused child.
TEST_F(WidgetTree, AChildRefocusedWhileLeavingDoesNotStayFocused)
{
    const UIWidgetPtr parent = make("parent");
    const UIWidgetPtr a = makeChild(parent, "a"), b = makeChild(parent, "b"), c = makeChild(parent, "c");
    parent->setAutoFocusPolicy(Fw::AutoFocusNone);
    setGlobalObject("a", a);
    setGlobalObject("b", b);
    run("function a.onFocusChange(self, focused) if not focused then self:focus() end end");
    run("b.onFocusChange = a.onFocusChange");

    a->focus();
    openJournal();
    setGlobalObject("parent", parent);
    run("listen(parent, 'onChildFocusChange')");
    parent->removeChild(a);
    EXPECT_FALSE(a->isFocused());
    EXPECT_EQ(parent->getFocusedChild(), nullptr);
    // The parent hears last that the focus went with the child.
    EXPECT_EQ(journal(), "parent onChildFocusChange a nil 2; parent onChildFocusChange nil a 2");

    b->focus();
    b->destroy();
    EXPECT_EQ(parent->getFocusedChild(), nullptr);
    c->focus();
    EXPECT_EQ(parent->getFocusedChild(), c);
}

// A child that moves under another parent while it hears of its loss of focus on its way out is
// destroyed all the same, and no parent keeps a destroyed child.
TEST_F(WidgetTree, AChildMovedAwayWhileLeavingIsStillDestroyedOutOfEveryParent)
{
    const UIWidgetPtr parent = make("parent"), other = make("other");
    const UIWidgetPtr a = makeChild(parent, "a");
    setGlobalObject("a", a);
    setGlobalObject("other", other);
    run("function a.onFocusChange(self, focused) if not focused then self:setParent(other) end end");

    a->focus();
    a->destroy();
    EXPECT_TRUE(a->isDestroyed());
    EXPECT_EQ(parent->getChildCount(), 0);
    EXPECT_EQ(other->getChildCount(), 0);
    EXPECT_EQ(other->getFocusedChild(), nullptr);
    EXPECT_EQ(a->getParent(), nullptr);
}

// A child that moves somewhere else while it hears of its loss of focus on its way to a new parent
// ends under one parent only, the one that lists it.
TEST_F(WidgetTree, AChildMovedElsewhereWhileLeavingEndsUnderOneParent)
{
    const UIWidgetPtr parent = make("parent"), other = make("other"), third = make("third");
    const UIWidgetPtr a = makeChild(parent, "a");
    setGlobalObject("a", a);
    setGlobalObject("third", third);

    // Moved by setParent, then by addChild.
    for (const bool byAddChild : {false, true}) {
        SCOPED_TRACE(byAddChild ? "addChild" : "setParent");
        run("function a.onFocusChange(self, focused) if not focused then self.onFocusChange = nil "
            "self:setParent(third) end end");
        if (a->getParent() != parent) parent->addChild(a);
        a->focus();
        if (byAddChild)
            other->addChild(a);
        else
            a->setParent(other);
        EXPECT_EQ(a->getParent(), third);
        EXPECT_EQ(parent->getChildCount() + other->getChildCount() + third->getChildCount(), 1);
        EXPECT_TRUE(third->hasChild(a));
    }
}

// A child that a callback of its leaving puts back under the parent it leaves stays there only: the
// move that was under way does not list it a second time.
TEST_F(WidgetTree, AChildPutBackWhileLeavingStaysUnderItsOldParentOnly)
{
    for (const char* move : {"a:setParent(other)", "other:addChild(a)"}) {
        SCOPED_TRACE(move);
        const auto [parent, other, a] = moveCase();
        a->setStyleFromNode(style("Widget\n  $first\n    opacity: 0.5\n"));
        run("a.onStyleApply = function(self) if not self:getParent() then self.onStyleApply = nil "
            "parent:addChild(self) end end");

        run(move);
        EXPECT_EQ(a->getParent(), parent);
        EXPECT_TRUE(parent->hasChild(a));
        EXPECT_FALSE(other->hasChild(a));
    }
}

// A child destroyed by a callback of its leaving, on its way to a new parent, is taken in by no one.
TEST_F(WidgetTree, AChildDestroyedWhileLeavingIsTakenInByNoOne)
{
    for (const char* move : {"a:setParent(other)", "other:addChild(a)"}) {
        SCOPED_TRACE(move);
        const auto [parent, other, a] = moveCase();
        run("function a.onFocusChange(self, focused) if not focused then self:destroy() end end");
        a->focus();

        run(move);
        EXPECT_TRUE(a->isDestroyed());
        EXPECT_EQ(a->getParent(), nullptr);
        EXPECT_FALSE(parent->hasChildren() || other->hasChildren());
        logged(); // the refused addition of the destroyed child
    }
}

// A child whose callback of its leaving puts its new parent under it is not taken in by that parent:
// the two would be each other's parent.
TEST_F(WidgetTree, AChildThatAdoptsItsNewParentWhileLeavingMakesNoLoop)
{
    for (const char* move : {"a:setParent(other)", "other:addChild(a)", "other:insertChild(1, a)"}) {
        SCOPED_TRACE(move);
        const auto [parent, other, a] = moveCase();
        // Hidden and disabled, so that a loop still ends the walks up the parents.
        other->setVisible(false);
        other->setEnabled(false);
        run("function a.onFocusChange(self, focused) if not focused then self:addChild(other) end end");
        a->focus();

        run(move);
        EXPECT_EQ(other->getParent(), a);
        EXPECT_EQ(a->getParent(), nullptr);
        EXPECT_FALSE(other->hasChild(a) || parent->hasChildren());
        logged(); // the refused addition
    }
}

// A child that, hearing of its leaving on its way to a new parent, takes that parent under itself while
// the states of both are out of date: the new parent did not list it yet, so no state change runs
// round the two for ever.
TEST_F(WidgetTree, AChildThatAdoptsItsNewParentWhileLeavingIsNotListedThereMeanwhile)
{
    const UIWidgetPtr parent = make("parent"), holder = make("holder");
    const UIWidgetPtr a = makeChild(parent, "a"), other = makeChild(holder, "other");
    parent->setVisible(false);
    holder->setVisible(false);
    setGlobalObject("a", a);
    setGlobalObject("other", other);
    a->setStyleFromNode(style("Widget\n  $first\n    opacity: 0.5\n"));
    run("a.onStyleApply = function(self) if not self:getParent() then self.onStyleApply = nil "
        "self:addChild(other) end end");

    other->addChild(a);
    EXPECT_EQ(other->getParent(), a);
    EXPECT_EQ(a->getParent(), nullptr);
    EXPECT_FALSE(other->hasChild(a) || parent->hasChildren() || holder->hasChildren());
    logged(); // the refused addition
}

// After every operation of a random sequence: each child's parent is its parent, no child is listed
// twice, a widget with a parent is listed there, locks and focus name children, there is no cycle,
// and the dead hold nothing. Operations that would be refused are left out (their messages would fill
// the log history); the refusals have their own tests.
TEST_F(WidgetTree, RandomSequencesKeepTheTreeConsistent)
{
    std::vector<UIWidgetPtr> pool;
    for (int i = 0; i < 12; ++i)
        pool.push_back(make());
    std::mt19937 random(23);

    auto adoptable = [](const UIWidgetPtr& parent, const UIWidgetPtr& child) {
        if (parent->isDestroyed() || child->isDestroyed() || parent->hasChild(child)) return false;
        for (UIWidgetPtr up = parent; up; up = up->getParent()) {
            if (up == child) return false;
        }
        return true;
    };
    auto checkTree = [&](int step) {
        for (const UIWidgetPtr& w : pool) {
            SCOPED_TRACE("step " + std::to_string(step) + ", " + w->getId());
            std::set<UIWidget*> seen;
            for (const UIWidgetPtr& child : w->getChildren()) {
                ASSERT_EQ(child->getParent(), w);
                ASSERT_TRUE(seen.insert(child.get()).second);
            }
            if (const UIWidgetPtr parent = w->getParent()) {
                ASSERT_TRUE(parent->hasChild(w));
            }
            if (const UIWidgetPtr focused = w->getFocusedChild()) {
                ASSERT_TRUE(w->hasChild(focused));
            }
            if (w->isDestroyed()) {
                ASSERT_FALSE(w->hasChildren() || w->getParent() || w->getFocusedChild());
            }
            int depth = 0;
            for (UIWidgetPtr up = w->getParent(); up; up = up->getParent())
                ASSERT_LT(++depth, int(pool.size()));
        }
    };

    for (int step = 0; step < 3000; ++step) {
        const UIWidgetPtr a = pool[random() % pool.size()], b = pool[random() % pool.size()];
        switch (random() % 11) {
        case 0:
        case 1:
            if (adoptable(a, b)) a->addChild(b);
            break;
        case 2:
            if (adoptable(a, b)) a->insertChild(int(random() % 7) - 3, b);
            break;
        case 3:
            if (a->hasChild(b)) a->removeChild(b);
            break;
        case 4:
            if (random() % 3 == 0)
                b->setParent(nullptr);
            else if (adoptable(a, b) || b->getParent() == a)
                b->setParent(a);
            break;
        case 5:
            if (a->hasChildren()) a->moveChildToIndex(a->getChildByIndex(1), 1 + int(random() % a->getChildCount()));
            break;
        case 6:
            random() % 2 ? b->raise() : b->lower();
            break;
        case 7:
            random() % 2 ? b->lock() : b->unlock();
            break;
        case 8:
            random() % 2 ? b->focus() : b->setVisible(!b->isExplicitlyVisible());
            break;
        case 9:
            if (random() % 8 == 0 && !b->isDestroyed()) b->destroy();
            break;
        case 10:
            if (random() % 16 == 0) a->destroyChildren();
            break;
        }
        checkTree(step);
        if (HasFatalFailure()) return;
        // The dead leave the pool; fresh widgets take their places.
        for (UIWidgetPtr& w : pool) {
            if (w->isDestroyed()) w = make();
        }
    }
    EXPECT_TRUE(logged().empty());
}

} // namespace
