#pragma once

// Places the visible children from left to right (or from the right edge with align-right), each as
// high as the padding rectangle unless it has a fixed size. Logic thread only.
#include <framework/ui/UIBoxLayout.h>

class UIHorizontalLayout : public UIBoxLayout
{
public:
    explicit UIHorizontalLayout(UIWidgetPtr parentWidget);

    // The box keys, then "align-right".
    void applyStyle(const ZUMLNodePtr& styleNode) override;
    bool isUIHorizontalLayout() override { return true; }

    void setAlignRight(bool alignRight);

protected:
    bool internalUpdate() override { return placeAlong(false, m_alignRight); }

    bool m_alignRight = false;
};
