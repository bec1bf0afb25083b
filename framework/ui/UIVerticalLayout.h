#pragma once

// Places the visible children from top to bottom (or from the bottom edge with align-bottom), each as
// wide as the padding rectangle unless it has a fixed size. Logic thread only.
#include <framework/ui/UIBoxLayout.h>

class UIVerticalLayout : public UIBoxLayout
{
public:
    explicit UIVerticalLayout(UIWidgetPtr parentWidget);

    // The box keys, then "align-bottom".
    void applyStyle(const ZUMLNodePtr& styleNode) override;
    bool isUIVerticalLayout() override { return true; }

    void setAlignBottom(bool alignBottom);
    bool isAlignBottom() const { return m_alignBottom; }

protected:
    bool internalUpdate() override { return placeAlong(true, m_alignBottom); }

    bool m_alignBottom = false;
};
