// Derived states and the flags they follow. Active, disabled and hidden depend on the ancestors and
// spread to the children, children first; every change of the set re-merges the state style.
#include <algorithm>
#include <framework/platform/PlatformWindow.h>
#include <framework/scripting/LuaFieldCalls.h>
#include <framework/ui/UIManager.h>
#include <framework/ui/UIWidget.h>

namespace {

constexpr Fw::WidgetState kAllStates[] = {
    Fw::ActiveState,    Fw::FocusState,    Fw::HoverState,  Fw::PressedState, Fw::DisabledState,
    Fw::CheckedState,   Fw::OnState,       Fw::FirstState,  Fw::MiddleState,  Fw::LastState,
    Fw::AlternateState, Fw::DraggingState, Fw::HiddenState, Fw::MobileState,
};

bool spreadsToChildren(Fw::WidgetState state)
{
    return state == Fw::ActiveState || state == Fw::DisabledState || state == Fw::HiddenState;
}

} // namespace

bool UIWidget::deriveState(Fw::WidgetState state) const
{
    const UIWidget* parent = m_parent.get();
    switch (state) {
    case Fw::ActiveState:
        for (const UIWidget* w = this; w; w = w->m_parent.get()) {
            if (!w->m_enabled || (w->m_parent && w->m_parent->m_focusedChild.get() != w)) return false;
        }
        return true;
    case Fw::FocusState:
        return parent && parent->m_focusedChild.get() == this;
    case Fw::HoverState:
        return g_ui.getHoveredWidget().get() == this && !hasState(Fw::DisabledState);
    case Fw::PressedState:
        return g_ui.getPressedWidget().get() == this;
    case Fw::DisabledState:
        for (const UIWidget* w = this; w; w = w->m_parent.get()) {
            if (!w->m_enabled) return true;
        }
        return false;
    case Fw::FirstState:
        return parent && parent->getChildByIndex(1).get() == this;
    case Fw::MiddleState:
        return parent && parent->getChildByIndex(1).get() != this && parent->getChildByIndex(-1).get() != this;
    case Fw::LastState:
        return parent && parent->getChildByIndex(-1).get() == this;
    case Fw::AlternateState: {
        if (!parent) return false;
        const UIWidgetList& siblings = parent->m_children;
        if (m_indexHint < siblings.size() && siblings[m_indexHint].get() == this) return m_indexHint % 2 == 0;
        const auto it =
            std::find_if(siblings.begin(), siblings.end(), [this](const UIWidgetPtr& w) { return w.get() == this; });
        if (it == siblings.end()) return false;
        m_indexHint = size_t(it - siblings.begin());
        return m_indexHint % 2 == 0; // odd 1-based position
    }
    case Fw::DraggingState:
        return g_ui.getDraggingWidget().get() == this;
    case Fw::HiddenState:
        for (const UIWidget* w = this; w; w = w->m_parent.get()) {
            if (!w->m_visible) return true;
        }
        return false;
    case Fw::MobileState:
        return g_ui.isMobile();
    default:
        return hasState(state);
    }
}

void UIWidget::updateState(Fw::WidgetState state)
{
    if (state == Fw::InvalidState || m_destroyed || state == Fw::CheckedState || state == Fw::OnState) return;
    bool newValue = deriveState(state);
    if (newValue == hasState(state)) return;
    // The children's callbacks may destroy or release this widget.
    const UIWidgetPtr keep = self();
    if (spreadsToChildren(state)) {
        spreadState(state);
        // A child's callback may have undone the change (shown or enabled this widget again) while this
        // bit still held the old value, so that change found nothing to do: the value is taken afresh,
        // and the children that took the undone value follow it once more.
        for (bool now = deriveState(state); now != newValue; now = deriveState(state)) {
            newValue = now;
            spreadState(state);
        }
    }
    // Also when a callback's own change already set the bit and told everyone.
    if (newValue == hasState(state)) return;
    m_states = newValue ? (m_states | state) : (m_states & ~state);
    updateStyle();
    // Enabled again under a still pointer: it takes the hover back, also when the pointer moved onto
    // it while it was disabled (it then lost the hover bit).
    if (state == Fw::DisabledState && !newValue &&
        (hasState(Fw::HoverState) || m_rect.contains(g_window.getMousePosition())))
        g_ui.updateHoveredWidget(false);
    if (state == Fw::HiddenState) onVisibilityChange(!newValue);
}

void UIWidget::spreadState(Fw::WidgetState state)
{
    for (const UIWidgetPtr& child : UIWidgetList(m_children))
        child->updateState(state);
}

void UIWidget::updateStates()
{
    if (m_destroyed) return;
    for (Fw::WidgetState state : kAllStates)
        updateState(state);
}

void UIWidget::updateChildrenIndexStates()
{
    if (m_destroyed) return;
    size_t index = 0;
    for (const UIWidgetPtr& child : UIWidgetList(m_children)) {
        child->m_indexHint = index++;
        child->updateState(Fw::FirstState);
        child->updateState(Fw::MiddleState);
        child->updateState(Fw::LastState);
        child->updateState(Fw::AlternateState);
    }
}

bool UIWidget::setState(Fw::WidgetState state, bool on)
{
    if (state == Fw::InvalidState) return false;
    const int states = on ? (m_states | state) : (m_states & ~state);
    if (states == m_states) return false;
    m_states = states;
    updateStyle();
    return true;
}

void UIWidget::setEnabled(bool enabled)
{
    if (enabled == m_enabled) return;
    m_enabled = enabled;
    updateState(Fw::DisabledState);
    updateState(Fw::ActiveState);
}

void UIWidget::setVisible(bool visible)
{
    if (visible == m_visible) return;
    const UIWidgetPtr keep = self();
    m_visible = visible;
    if (!visible && hasState(Fw::FocusState) && m_parent) m_parent->focusPreviousChild(Fw::ActiveFocusReason, true);
    updateParentLayout();
    updateState(Fw::ActiveState);
    updateState(Fw::HiddenState);
    if (visible)
        g_ui.onWidgetAppear(keep);
    else
        g_ui.onWidgetDisappear(keep);
}

void UIWidget::setOn(bool on)
{
    setState(Fw::OnState, on);
}

void UIWidget::setChecked(bool checked)
{
    if (setState(Fw::CheckedState, checked)) notifyField("onCheckChange", checked);
}

void UIWidget::setFocusable(bool focusable)
{
    if (focusable == m_focusable) return;
    m_focusable = focusable;
    if (!m_parent) return;
    if (focusable) {
        if (!m_parent->m_focusedChild && m_parent->m_autoFocusPolicy != Fw::AutoFocusNone) focus();
    } else if (hasState(Fw::FocusState)) {
        m_parent->focusPreviousChild(Fw::ActiveFocusReason, true);
    }
}
