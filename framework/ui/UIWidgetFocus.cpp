// Focus: one focused child per widget, forming the focus chain from the root down.
#include <algorithm>
#include <framework/stdext/Logger.h>
#include <framework/ui/UIWidget.h>

namespace {

bool canTakeFocus(const UIWidgetPtr& child)
{
    return child->isFocusable() && child->isExplicitlyEnabled() && !child->isHidden();
}

// The candidates of a rotating search: the list turned so that the focused child comes first, then
// dropped; the whole list without a focused child.
UIWidgetList rotatedPast(UIWidgetList list, const UIWidgetPtr& focused)
{
    const auto it = std::find(list.begin(), list.end(), focused);
    if (focused && it != list.end()) {
        std::rotate(list.begin(), it, list.end());
        list.pop_front();
    }
    return list;
}

// The candidates of a plain search: from the focused child (or the start) to the end, no wrap-around.
UIWidgetList fromFocused(const UIWidgetList& list, const UIWidgetPtr& focused)
{
    auto it = focused ? std::find(list.begin(), list.end(), focused) : list.begin();
    if (it == list.end()) it = list.begin();
    return UIWidgetList(it, list.end());
}

} // namespace

void UIWidget::focusChild(const UIWidgetPtr& child, Fw::FocusReason reason)
{
    if (m_destroyed || child == m_focusedChild) return;
    if (child && !hasChild(child)) {
        g_logger.error("attempt to focus an unknown child in a UIWidget");
        return;
    }

    const UIWidgetPtr keep = self();
    const UIWidgetPtr oldFocused = m_focusedChild;
    m_focusedChild = child;
    // The new child hears of its focus before the old one hears of its loss.
    for (const auto& [widget, focused] : {std::pair{child, true}, std::pair{oldFocused, false}}) {
        // A callback that gave the focus back to the old child has told it so already.
        if (!widget || (!focused && m_focusedChild == widget)) continue;
        widget->m_lastFocusReason = reason;
        widget->updateState(Fw::FocusState);
        widget->updateState(Fw::ActiveState);
        widget->onFocusChange(focused, reason);
    }
    // A callback that moved the focus on has announced its own change; this one is over.
    if (m_focusedChild == child) onChildFocusChange(child, oldFocused, reason);
}

void UIWidget::focus()
{
    if (m_destroyed || !m_focusable || !m_parent) return;
    m_parent->focusChild(self(), Fw::ActiveFocusReason);
}

void UIWidget::recursiveFocus(Fw::FocusReason reason)
{
    if (m_destroyed || !m_parent) return;
    const UIWidgetPtr parent = m_parent;
    if (m_focusable) parent->focusChild(self(), reason);
    parent->recursiveFocus(reason);
}

void UIWidget::focusNextChild(Fw::FocusReason reason, bool rotate)
{
    if (m_destroyed) return;
    focusFirstEligible(rotate ? rotatedPast(m_children, m_focusedChild) : fromFocused(m_children, m_focusedChild),
                       reason);
}

void UIWidget::focusPreviousChild(Fw::FocusReason reason, bool rotate)
{
    if (m_destroyed) return;
    const UIWidgetList reversed(m_children.rbegin(), m_children.rend());
    focusFirstEligible(rotate ? rotatedPast(reversed, m_focusedChild) : fromFocused(reversed, m_focusedChild), reason);
}

void UIWidget::focusFirstEligible(const UIWidgetList& candidates, Fw::FocusReason reason)
{
    for (const UIWidgetPtr& child : candidates) {
        if (child != m_focusedChild && canTakeFocus(child)) {
            focusChild(child, reason);
            return;
        }
    }
}

void UIWidget::autoFocusOnFirstStyle()
{
    if (!m_focusable || !m_visible || !m_enabled || !m_parent) return;
    const Fw::AutoFocusPolicy policy = m_parent->m_autoFocusPolicy;
    // Under "first" the first styled child keeps the focus, under "last" each new one takes it over;
    // a number that names no policy (scripts may set any) takes nothing.
    const bool first = policy == Fw::AutoFocusFirst, last = policy == Fw::AutoFocusLast;
    if (m_parent->m_focusedChild ? last : first || last) focus();
}
