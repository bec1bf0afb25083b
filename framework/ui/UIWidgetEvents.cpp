// The default bodies of the widget's event operations: a little widget work, then the Lua field of
// the same name.
#include <framework/scripting/LuaFieldCalls.h>
#include <framework/ui/UIWidget.h>

void UIWidget::onGeometryChange(const Rect& oldRect, const Rect& newRect)
{
    for (const UIWidgetPtr& child : UIWidgetList(m_children)) {
        if (!child->isAnchored() && !child->isHidden()) child->bindRectToParent();
    }
    notifyField("onGeometryChange", oldRect, newRect);
}

void UIWidget::onLayoutUpdate()
{
    notifyField("onLayoutUpdate");
}

void UIWidget::onFocusChange(bool focused, Fw::FocusReason reason)
{
    notifyField("onFocusChange", focused, reason);
}

void UIWidget::onChildFocusChange(const UIWidgetPtr& focusedChild, const UIWidgetPtr& unfocusedChild,
                                  Fw::FocusReason reason)
{
    notifyField("onChildFocusChange", focusedChild, unfocusedChild, reason);
}

void UIWidget::onVisibilityChange(bool visible)
{
    if (!isAnchored()) bindRectToParent();
    notifyField("onVisibilityChange", visible);
}
