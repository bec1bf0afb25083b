#include <framework/ui/UIAnchorLayout.h>
#include <framework/ui/UIWidget.h>

void UIAnchorLayout::centerIn(const UIWidgetPtr& widget, const std::string& hookedWidgetId)
{
    addAnchor(widget, Fw::AnchorHorizontalCenter, hookedWidgetId, Fw::AnchorHorizontalCenter);
    addAnchor(widget, Fw::AnchorVerticalCenter, hookedWidgetId, Fw::AnchorVerticalCenter);
}

void UIAnchorLayout::fill(const UIWidgetPtr& widget, const std::string& hookedWidgetId)
{
    addAnchor(widget, Fw::AnchorLeft, hookedWidgetId, Fw::AnchorLeft);
    addAnchor(widget, Fw::AnchorRight, hookedWidgetId, Fw::AnchorRight);
    addAnchor(widget, Fw::AnchorTop, hookedWidgetId, Fw::AnchorTop);
    addAnchor(widget, Fw::AnchorBottom, hookedWidgetId, Fw::AnchorBottom);
}
