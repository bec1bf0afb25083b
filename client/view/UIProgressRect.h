#pragma once

// A rectangular sweep over a widget (a cooldown over an icon): the part not yet uncovered is filled in
// the background colour, uncovering clockwise from the top centre as the percentage grows. Logic
// thread only; draws on the foreground pane.
#include <client/declarations.h>
#include <framework/ui/UIWidget.h>
#include <string>

class UIProgressRect : public UIWidget
{
public:
    void drawSelf(Fw::DrawPane pane) override;
    void onStyleApply(const std::string& styleName, const ZUMLNodePtr& styleNode) override;

    // Clamped to 0..100 (NaN gives 0).
    void setPercent(float percent);
    float getPercent() const { return m_percent; }

private:
    float m_percent = 0.0f;
};
