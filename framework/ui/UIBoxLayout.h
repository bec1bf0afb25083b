#pragma once

// The common base of the horizontal and vertical boxes, which place the visible children one after
// another along their axis and stretch them across it. Logic thread only. Neither styles nor scripts
// make a plain box: it places nothing itself.
#include <framework/ui/UILayout.h>
#include <framework/ui/const.h>

class UIBoxLayout : public UILayout
{
public:
    // Reads "spacing" and "fit-children"; a malformed value throws, the keys before it stay applied.
    void applyStyle(const ZUMLNodePtr& styleNode) override;
    void addWidget(const UIWidgetPtr& widget) override { update(); }
    void removeWidget(const UIWidgetPtr& widget) override { update(); }
    bool isUIBoxLayout() override { return true; }

    // Negative spacing pulls the children together.
    void setSpacing(int spacing);
    // Resizes the parent along the axis to the children, through a deferred event.
    void setFitChildren(bool fitChildren);

protected:
    explicit UIBoxLayout(UIWidgetPtr parentWidget);

    // The placement of both boxes; the vertical box runs it with x and y exchanged. Reversed walks
    // the children from the last one, against the far edge.
    bool placeAlong(bool vertical, bool reversed);

    bool m_fitChildren = false;
    int m_spacing = 0;
};
