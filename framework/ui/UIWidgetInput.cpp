// Carrying one input event down the tree: the mouse operations collect the widgets under the pointer
// (the manager then offers them the event), the key operations walk the focus chain and call the
// handlers themselves. Both test the children's explicit enabled and visible flags.
#include <algorithm>
#include <framework/stdext/Logger.h>
#include <framework/ui/UIManager.h>
#include <framework/ui/UIWidget.h>

bool UIWidget::propagateOnMouseMove(const Point& mousePos, const Point& mouseMoved, UIWidgetList& widgets)
{
    if (!getPaddingRect().contains(mousePos)) return true;
    // No handler runs while the list is collected, so the children stay as they are.
    for (const UIWidgetPtr& child : m_children) {
        if (child->m_visible && child->m_enabled && child->m_rect.contains(mousePos))
            child->propagateOnMouseMove(mousePos, mouseMoved, widgets);
    }
    widgets.push_back(self());
    return true;
}

bool UIWidget::propagateOnMouseEvent(const Point& mousePos, UIWidgetList& widgets)
{
    bool taken = false;
    if (getPaddingRect().contains(mousePos)) {
        for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
            const UIWidgetPtr& child = *it;
            if (child->m_enabled && child->m_visible && child->m_rect.contains(mousePos) &&
                child->propagateOnMouseEvent(mousePos, widgets)) {
                taken = true;
                break;
            }
        }
    }
    widgets.push_back(self());
    // A phantom takes the event only through its children.
    return !m_phantom || taken;
}

UIWidgetList UIWidget::focusChainChildren() const
{
    // A copy: the handlers may change the children.
    UIWidgetList chain;
    for (const UIWidgetPtr& child : m_children) {
        if (child->m_enabled && child->m_visible && child->hasState(Fw::FocusState)) chain.push_back(child);
    }
    return chain;
}

bool UIWidget::propagateOnKeyText(const std::string& keyText)
{
    for (const UIWidgetPtr& child : focusChainChildren()) {
        if (child->propagateOnKeyText(keyText)) return true;
    }
    return onKeyText(keyText);
}

bool UIWidget::propagateOnKeyDown(Fw::Key keyCode, int keyboardModifiers)
{
    for (const UIWidgetPtr& child : focusChainChildren()) {
        if (child->propagateOnKeyDown(keyCode, keyboardModifiers)) return true;
    }
    return onKeyDown(keyCode, keyboardModifiers);
}

bool UIWidget::propagateOnKeyPress(Fw::Key keyCode, int keyboardModifiers, int autoRepeatTicks)
{
    for (const UIWidgetPtr& child : focusChainChildren()) {
        if (child->propagateOnKeyPress(keyCode, keyboardModifiers, autoRepeatTicks)) return true;
    }
    // A held key reaches this widget only once its own repeat delay has passed.
    if (autoRepeatTicks != 0 && autoRepeatTicks < m_autoRepeatDelay) return false;
    return onKeyPress(keyCode, keyboardModifiers, autoRepeatTicks);
}

bool UIWidget::propagateOnKeyUp(Fw::Key keyCode, int keyboardModifiers)
{
    for (const UIWidgetPtr& child : focusChainChildren()) {
        if (child->propagateOnKeyUp(keyCode, keyboardModifiers)) return true;
    }
    return onKeyUp(keyCode, keyboardModifiers);
}

void UIWidget::reorderChildren(const std::vector<UIWidgetPtr>& children)
{
    // Anything but the same children, each once, would leave strangers or duplicates in the list
    // with parent links that disagree with it.
    std::vector<const UIWidget*> current, wanted;
    for (const UIWidgetPtr& child : m_children)
        current.push_back(child.get());
    for (const UIWidgetPtr& child : children)
        wanted.push_back(child.get());
    std::sort(current.begin(), current.end());
    std::sort(wanted.begin(), wanted.end());
    if (current != wanted) {
        g_logger.error("Invalid parameter for reorderChildren");
        return;
    }

    m_children.assign(children.begin(), children.end());
    if (!m_destroyed) updateChildrenIndexStates();
    updateLayout();
    // Over a still pointer the new stacking may put another child under it.
    if (!m_destroyed) g_ui.onWidgetAppear(self());
}
