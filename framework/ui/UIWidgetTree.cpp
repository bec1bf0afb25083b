// The widget tree: adding, inserting, removing, reordering and locking children, the child Lua
// fields, and destruction.
#include <algorithm>
#include <framework/scripting/LuaFieldCalls.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/format.h>
#include <framework/ui/UIAnchorLayout.h>
#include <framework/ui/UIManager.h>
#include <framework/ui/UIWidget.h>
#include <vector>

namespace {

void warnFunc(const std::string& message, const char* signature)
{
    g_logger.logFunc(Fw::LogWarning, message, signature);
}

void errorFunc(const std::string& message, const char* signature)
{
    g_logger.logFunc(Fw::LogError, message, signature);
}

UIWidgetList::const_iterator find(const UIWidgetList& list, const UIWidget* widget)
{
    return std::find_if(list.begin(), list.end(), [widget](const UIWidgetPtr& w) { return w.get() == widget; });
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Adding and removing

void UIWidget::addChild(const UIWidgetPtr& child)
{
    static const char* const signature = "void UIWidget::addChild(const UIWidgetPtr&)";
    if (!child) {
        warnFunc("attempt to add a null child into a UIWidget", signature);
        return;
    }
    if (child->isDestroyed()) {
        warnFunc("attemp to add a destroyed child into a UIWidget", signature);
        return;
    }
    if (hasChild(child)) {
        warnFunc("attempt to add a child again into a UIWidget", signature);
        return;
    }
    if (!canAdopt(child, signature) || !detachForAdoption(child, signature)) return;

    const UIWidgetPtr oldLastChild = getChildByIndex(-1);
    m_children.push_back(child);
    drawChanged();
    if (!adoptListedChild(child, true)) return;
    if (oldLastChild) {
        oldLastChild->updateState(Fw::MiddleState);
        oldLastChild->updateState(Fw::LastState);
    }
    g_ui.onWidgetAppear(child);
}

void UIWidget::insertChild(int index, const UIWidgetPtr& child)
{
    static const char* const signature = "void UIWidget::insertChild(int, const UIWidgetPtr&)";
    if (!child) {
        warnFunc("attempt to insert a null child into a UIWidget", signature);
        return;
    }
    if (hasChild(child)) {
        warnFunc("attempt to insert a child again into a UIWidget", signature);
        return;
    }
    if (!canAdopt(child, signature) || !detachForAdoption(child, signature)) return;

    const int count = getChildCount();
    const int position = index >= 1 ? std::min(index - 1, count) : std::max(count + index, 0);
    m_children.insert(m_children.begin() + position, child);
    drawChanged();
    if (!adoptListedChild(child, false)) return;
    updateChildrenIndexStates();
    g_ui.onWidgetAppear(child);
}

bool UIWidget::adoptListedChild(const UIWidgetPtr& child, bool exposeField)
{
    child->setParent(self());
    // A callback of the child's leaving its old parent moved it elsewhere: it is not listed here.
    if (child->m_parent.get() != this) {
        const auto it = find(m_children, child.get());
        if (it != m_children.end()) m_children.erase(it);
        drawChanged();
        return false;
    }
    if (exposeField) exposeChildField(child);
    // A widget with children always has a layout.
    if (!m_layout) m_layout = stdext::make_shared_object<UIAnchorLayout>(self());
    m_layout->addWidget(child);
    if (!child->isDestroyed()) child->updateStates();
    return true;
}

bool UIWidget::detachForAdoption(const UIWidgetPtr& child, const char* signature)
{
    // The child leaves its old parent before it is listed here: the callbacks of its leaving never
    // see it listed by a widget its parent link does not name (a loop made then would not be seen).
    if (!child->m_parent || child->m_parent.get() == this) return true;
    const UIWidgetPtr keep = self();
    child->setParent(nullptr);
    // Those callbacks may have moved or destroyed it, destroyed this widget or put it under the child.
    if (child->m_parent || child->isDestroyed() || hasChild(child)) return false;
    return canAdopt(child, signature);
}

bool UIWidget::canAdopt(const UIWidgetPtr& child, const char* signature) const
{
    // A destroyed widget takes no child: the two would hold each other for good.
    if (m_destroyed) return false;
    int depth = 0;
    for (const UIWidget* up = this; up; up = up->m_parent.get()) {
        if (up == child.get()) {
            warnFunc("attempt to add a widget into its own subtree", signature);
            return false;
        }
        ++depth;
    }
    // The child's subtree, level by level, as far as the limit allows.
    std::vector<const UIWidget*> level{child.get()}, next;
    while (!level.empty()) {
        if (++depth > kMaxTreeDepth) {
            warnFunc(stdext::format("attempt to nest widgets deeper than %d levels", kMaxTreeDepth), signature);
            return false;
        }
        next.clear();
        for (const UIWidget* widget : level) {
            for (const UIWidgetPtr& below : widget->m_children)
                next.push_back(below.get());
        }
        level.swap(next);
    }
    return true;
}

void UIWidget::removeChild(UIWidgetPtr child)
{
    if (!child || !hasChild(child)) {
        errorFunc("attempt to remove an unknown child from a UIWidget", "void UIWidget::removeChild(UIWidgetPtr)");
        return;
    }

    const UIWidgetPtr keep = self();
    const bool focusRemoved = child == m_focusedChild;
    if (focusRemoved) {
        focusChild(nullptr, Fw::ActiveFocusReason);
        // A child that took the focus back while hearing of its loss leaves all the same: this
        // widget hears that the focus went with it.
        if (m_focusedChild == child) {
            m_focusedChild = nullptr;
            onChildFocusChange(nullptr, child, Fw::ActiveFocusReason);
        }
    }
    if (isChildLocked(child)) unlockChild(child);
    // The callbacks above may have taken the child away already.
    const auto it = find(m_children, child.get());
    if (it == m_children.end()) return;
    m_children.erase(it);
    // A child that took the focus back while hearing of its loss leaves without it.
    if (m_focusedChild == child) m_focusedChild = nullptr;
    drawChanged();
    dropChildField(child.get());
    child->setParent(nullptr);
    if (m_layout) m_layout->removeWidget(child);
    // A child that a callback of its unlocking locked again leaves without its lock.
    dropLock(child);

    if (!child->isDestroyed()) child->updateStates();
    updateChildrenIndexStates();
    if (m_autoFocusPolicy != Fw::AutoFocusNone && focusRemoved && !m_focusedChild)
        focusPreviousChild(Fw::ActiveFocusReason, true);
    g_ui.onWidgetDisappear(child);
}

void UIWidget::setParent(const UIWidgetPtr& parent)
{
    // Leaving the old parent may drop every other reference to this widget.
    const UIWidgetPtr keep = self();
    static const char* const signature = "void UIWidget::setParent(const UIWidgetPtr&)";
    if (m_parent) {
        if (m_parent == parent) return;
        // A move the new parent would refuse leaves this widget where it is.
        if (parent && !parent->hasChild(keep) && !parent->canAdopt(keep, signature)) return;
        const UIWidgetPtr oldParent = m_parent;
        if (oldParent->hasChild(keep)) {
            oldParent->removeChild(keep);
            // A callback of the removal moved this widget elsewhere, or back: that move stands. One
            // that destroyed it, or put the new parent under it, leaves it with no parent.
            if (m_parent || m_destroyed) return;
            if (parent && !parent->canAdopt(keep, signature)) return;
        }
    } else if (!parent) {
        return;
    }
    m_parent = nullptr;
    if (!parent) return;

    m_parent = parent;
    m_parentId = parent->getId();
    if (!parent->hasChild(keep)) {
        parent->addChild(keep);
        // A refused addition leaves this widget where it can be: without a parent.
        if (m_parent == parent && !parent->hasChild(keep)) m_parent = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------------
// Destruction

void UIWidget::destroy()
{
    if (m_destroyed) {
        g_logger.warning(stdext::format("attempt to destroy widget '%s' two times", m_id));
        return;
    }
    const UIWidgetPtr keep = self();
    if (m_parent) m_parent->removeChild(keep);
    internalDestroy();
}

void UIWidget::internalDestroy()
{
    if (m_destroyed) return;
    const UIWidgetPtr keep = self();
    m_destroyed = true;
    m_enabled = false;
    m_visible = false;
    m_focusedChild = nullptr;
    // A callback of the removal from the parent may have moved this widget under another one: it
    // leaves that one too, and being destroyed now it cannot be taken in again.
    if (m_parent && !m_parent->m_destroyed && m_parent->hasChild(keep)) m_parent->removeChild(keep);
    if (m_layout) {
        // A layout a script gave to another widget meanwhile stays that one's.
        if (m_layout->getParentWidget().get() == this) m_layout->setParent(nullptr);
        m_layout = nullptr;
    }
    m_parent = nullptr;
    m_lockedChildren.clear();

    for (const UIWidgetPtr& child : UIWidgetList(m_children))
        child->internalDestroy();
    m_children.clear();
    drawChanged();
    m_childFieldNames.clear();

    notifyField("onDestroy");
    releaseFields();
    g_ui.onWidgetDestroy(keep);
}

void UIWidget::destroyChildren()
{
    const UILayoutPtr layout = m_layout;
    // A field table's metamethod may raise a script's error through the clearing of the child fields.
    const UILayout::DisabledUpdates disabled(layout);
    const auto forgetChildren = [this] {
        if (g_lua.isOpen()) {
            // A copy: a metamethod of the field table may run a script that destroys or renames
            // children, which takes their entries out of the map meanwhile.
            const auto names = m_childFieldNames;
            for (const auto& [child, name] : names) {
                g_lua.pushNil();
                setField(name);
            }
        }
        m_childFieldNames.clear();
        m_focusedChild = nullptr;
        m_lockedChildren.clear();
    };
    forgetChildren();

    while (!m_children.empty()) {
        const UIWidgetPtr child = m_children.front();
        m_children.pop_front();
        drawChanged();
        child->setParent(nullptr);
        if (layout) layout->removeWidget(child);
        child->destroy();
    }
    // A child that a callback of the destruction added went too: its field, focus and lock go with it.
    forgetChildren();
}

// ---------------------------------------------------------------------------------------------------
// Child order

void UIWidget::raiseChild(UIWidgetPtr child)
{
    moveChildToEnd(child, true, "void UIWidget::raiseChild(UIWidgetPtr)");
}

void UIWidget::lowerChild(UIWidgetPtr child)
{
    moveChildToEnd(child, false, "void UIWidget::lowerChild(UIWidgetPtr)");
}

void UIWidget::moveChildToEnd(const UIWidgetPtr& child, bool top, const char* signature)
{
    if (m_destroyed || !child) return;
    const auto it = find(m_children, child.get());
    if (it == m_children.end()) {
        errorFunc("cannot find child", signature);
        return;
    }
    const UIWidgetPtr moved = child;
    m_children.erase(it);
    if (top)
        m_children.push_back(moved);
    else
        m_children.push_front(moved);
    updateChildrenIndexStates();
    // Over a still pointer the stacking decides which widget is hovered.
    g_ui.onWidgetAppear(moved);
}

void UIWidget::raise()
{
    if (!m_destroyed && m_parent) m_parent->raiseChild(self());
}

void UIWidget::lower()
{
    if (!m_destroyed && m_parent) m_parent->lowerChild(self());
}

void UIWidget::moveChildToIndex(const UIWidgetPtr& child, int index)
{
    static const char* const signature = "void UIWidget::moveChildToIndex(const UIWidgetPtr&, int)";
    if (m_destroyed || !child) return;
    if (index < 1 || index > getChildCount()) {
        errorFunc(stdext::format("moving %s to index %d on %s", child->getId(), index, m_id), signature);
        return;
    }
    const auto it = find(m_children, child.get());
    if (it == m_children.end()) {
        errorFunc("cannot find child", signature);
        return;
    }
    const UIWidgetPtr moved = child;
    m_children.erase(it);
    if (index > getChildCount())
        m_children.push_back(moved);
    else
        m_children.insert(m_children.begin() + (index - 1), moved);
    updateChildrenIndexStates();
    updateLayout();
    g_ui.onWidgetAppear(moved);
}

// ---------------------------------------------------------------------------------------------------
// Locking: the lock in force keeps every other child disabled

void UIWidget::setLockEnabled(const UIWidgetPtr& child, bool enabled)
{
    child->m_enabled = enabled;
    child->updateState(Fw::DisabledState);
    child->updateState(Fw::ActiveState);
}

void UIWidget::lockChild(const UIWidgetPtr& child)
{
    if (m_destroyed || !child) return;
    if (!hasChild(child)) {
        errorFunc("cannot find child", "void UIWidget::lockChild(const UIWidgetPtr&)");
        return;
    }
    // The callbacks below may destroy this widget and drop every other reference to it (a child's
    // lock() reaches it through the child's parent link only).
    const UIWidgetPtr keep = self();
    // Locked again: it moves to the front. A callback of the unlocking may have taken it away.
    if (isChildLocked(child)) {
        unlockChild(child);
        if (!hasChild(child)) return;
    }

    // Locked before the others go: a callback that takes the child away unlocks it, and what is left
    // of the locking is dropped.
    m_lockedChildren.push_front(child);
    for (const UIWidgetPtr& other : UIWidgetList(m_children)) {
        // A callback that unlocked the child or locked another one ended this locking.
        if (lockInForce() != child) return;
        // A sibling that a callback moved elsewhere is no longer this widget's to disable.
        if (other->m_parent.get() != this) continue;
        if (other == child) {
            if (!other->m_enabled) setLockEnabled(other, true);
        } else if (other->m_enabled) {
            setLockEnabled(other, false);
        }
    }
    if (lockInForce() == child && child->isFocusable()) focusChild(child, Fw::ActiveFocusReason);
}

void UIWidget::unlockChild(const UIWidgetPtr& child)
{
    if (m_destroyed || !child) return;
    if (!hasChild(child)) {
        errorFunc("cannot find child", "void UIWidget::unlockChild(const UIWidgetPtr&)");
        return;
    }
    dropLock(child);
}

void UIWidget::dropLock(const UIWidgetPtr& child)
{
    const auto it = find(m_lockedChildren, child.get());
    if (it == m_lockedChildren.end()) return;
    m_lockedChildren.erase(it);

    const UIWidgetPtr keep = self(); // as in lockChild
    const UIWidgetPtr locked = lockInForce();
    for (const UIWidgetPtr& other : UIWidgetList(m_children)) {
        // A callback that locked or unlocked a child meanwhile set every child for its own lock.
        if (lockInForce() != locked) return;
        if (other->m_parent.get() != this) continue;
        const bool enable = !locked || other == locked;
        if (other->m_enabled != enable) setLockEnabled(other, enable);
    }
    if (locked && lockInForce() == locked && locked->isFocusable()) focusChild(locked, Fw::ActiveFocusReason);
}

UIWidgetPtr UIWidget::lockInForce() const
{
    return m_lockedChildren.empty() ? nullptr : m_lockedChildren.front();
}

void UIWidget::lock()
{
    if (m_parent) m_parent->lockChild(self());
}

void UIWidget::unlock()
{
    if (m_parent) m_parent->unlockChild(self());
}

bool UIWidget::isChildLocked(const UIWidgetPtr& child) const
{
    return find(m_lockedChildren, child.get()) != m_lockedChildren.end();
}

// ---------------------------------------------------------------------------------------------------
// Ids and child fields

void UIWidget::setId(const std::string& id)
{
    if (id == m_id) return;
    m_id = id;
    notifyField("onIdChange", id);
    if (m_parent) m_parent->onChildIdChange(self());
}

void UIWidget::onChildIdChange(const UIWidgetPtr& child)
{
    if (!child || !hasChild(child)) {
        warnFunc("onChildIdChange: invalid child", "void UIWidget::onChildIdChange(const UIWidgetPtr&)");
        return;
    }
    dropChildField(child.get());
    exposeChildField(child);
}

void UIWidget::exposeChildField(const UIWidgetPtr& child)
{
    // A name already used by a script value or another child is never overwritten.
    if (child->m_id.empty() || !g_lua.isOpen() || hasField(child->m_id)) return;
    g_lua.pushShared(child);
    setField(child->m_id);
    m_childFieldNames[child.get()] = child->m_id;
}

void UIWidget::dropChildField(const UIWidget* child)
{
    const auto it = m_childFieldNames.find(child);
    if (it == m_childFieldNames.end()) return;
    if (g_lua.isOpen()) {
        g_lua.pushNil();
        setField(it->second);
    }
    m_childFieldNames.erase(it);
}
