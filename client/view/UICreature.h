#pragma once

// A widget showing a creature's outfit: a creature given by a script, or one made on demand by
// setOutfit, drawn scaled into the widget from its padding corner, optionally turning round by the
// clock (south, east, north, west, a second each) and optionally animated. Logic thread only.
#include <client/declarations.h>
#include <client/view/Outfit.h>
#include <client/world/Position.h>
#include <framework/ui/UIWidget.h>

class UICreature : public UIWidget
{
public:
    ~UICreature() override;

    void drawSelf(Fw::DrawPane pane) override;

    void setCreature(const CreaturePtr& creature) { m_creature = creature; }
    CreaturePtr getCreature() const { return m_creature; }
    // Makes a creature when there is none; faces it south.
    void setOutfit(const Outfit& outfit);
    // A new outfit without a creature.
    Outfit getOutfit() const;
    void setCenter(bool center);
    void setDirection(Kav::Direction direction) { m_direction = direction; }
    Kav::Direction getDirection() const { return m_direction; }
    void setAutoRotating(bool autoRotating) { m_autoRotating = autoRotating; }
    void setAnimate(bool animate) { m_animate = animate; }
    bool isAnimating() const { return m_animate; }
    void setOldScaling(bool oldScaling) { m_oldScaling = oldScaling; }
    // The drawing's size relative to the widget's.
    void setScale(float scale) { m_scale = scale; }
    float getScale() const { return m_scale; }
    // False draws at scale 0: nothing shows (kept as scripts know it).
    void setFixedCreatureSize(bool fixed) { m_scale = fixed ? 1.0f : 0.0f; }
    bool isFixedCreatureSize() const { return m_scale > 0.0f; }

protected:
    void onStyleApply(const std::string& styleName, const ZUMLNodePtr& styleNode) override;

private:
    CreaturePtr m_creature;
    bool m_autoRotating = false;
    bool m_animate = false;
    bool m_oldScaling = false;
    Kav::Direction m_direction = Kav::South;
    float m_scale = 1.0f;
};
