#pragma once

// The layout a widget receives with its first child. Logic thread only.
// Anchors are not built yet: the layout keeps none, so no child counts as anchored and nothing is
// placed; adding, filling and centring are accepted and do nothing.
#include <framework/core/const.h>
#include <framework/ui/UILayout.h>
#include <string>

class UIAnchorLayout : public UILayout
{
public:
    using UILayout::UILayout;

    void addAnchor(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge, const std::string& hookedWidgetId,
                   Fw::AnchorEdge hookedEdge)
    {
    }
    void removeAnchors(const UIWidgetPtr& widget) { update(); }
    bool hasAnchors(const UIWidgetPtr& widget) const { return false; }
    void centerIn(const UIWidgetPtr& widget, const std::string& hookedWidgetId);
    void fill(const UIWidgetPtr& widget, const std::string& hookedWidgetId);

    void addWidget(const UIWidgetPtr& widget) override { update(); }
    void removeWidget(const UIWidgetPtr& widget) override { removeAnchors(widget); }
    bool isUIAnchorLayout() override { return true; }
};
