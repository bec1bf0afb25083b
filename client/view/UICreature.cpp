#include <client/view/UICreature.h>
#include <client/world/Creature.h>
#include <framework/core/Clock.h>
#include <framework/stdext/numeric.h>
#include <framework/ui/UIStyleKeys.h>

namespace {

constexpr int kRotationStepMs = 1000;
// The outfit's size stays within this either way: wider than any screen, while the outfit fitted
// into it keeps its pixels within the int range.
constexpr int kMaxOutfitSide = 1 << 16;

// A side of the widget at a script's scale; NaN gives 0.
int scaledSide(int side, float scale)
{
    return stdext::clamped_int(float(side) * scale, -kMaxOutfitSide, kMaxOutfitSide);
}

// Turning round by the clock: a second for each side, the face first.
Kav::Direction rotatedAt(ticks_t millis)
{
    static constexpr Kav::Direction kSides[4] = {Kav::South, Kav::East, Kav::North, Kav::West};
    return kSides[(millis % (4 * kRotationStepMs)) / kRotationStepMs];
}

UICreature& creatureWidget(UIWidget& widget)
{
    return static_cast<UICreature&>(widget);
}

// One field of the shown outfit, the others as they are.
template<class Set> void changeOutfit(UIWidget& widget, Set set)
{
    UICreature& self = creatureWidget(widget);
    Outfit outfit = self.getOutfit();
    set(outfit);
    self.setOutfit(outfit);
}

} // namespace

UICreature::~UICreature() = default;

void UICreature::drawSelf(Fw::DrawPane pane)
{
    if (pane != Fw::ForegroundPane) return;
    UIWidget::drawSelf(pane);
    if (!m_creature) return;
    if (m_autoRotating) m_direction = rotatedAt(g_clock.millis());
    // Sized by the widget, not its padding: the outfit has room around it.
    const Size size(scaledSide(getWidth(), m_scale), scaledSide(getHeight(), m_scale));
    m_creature->drawOutfit(Rect(getPaddingRect().topLeft(), size), m_direction, Color::white, m_animate, true,
                           m_oldScaling);
}

void UICreature::setOutfit(const Outfit& outfit)
{
    if (!m_creature) m_creature = CreaturePtr(new Creature);
    m_direction = Kav::South;
    m_creature->setOutfit(outfit);
}

Outfit UICreature::getOutfit() const
{
    return m_creature ? m_creature->getOutfit() : Outfit();
}

void UICreature::setCenter(bool center)
{
    Outfit outfit = getOutfit();
    outfit.setCenter(center);
    setOutfit(outfit);
}

void UICreature::onStyleApply(const std::string& styleName, const ZUMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    if (isDestroyed()) return;
    static const UIStyleKeys keys = {
        UI_STYLE_KEY("fixed-creature-size", creatureWidget(w).setFixedCreatureSize(n->value<bool>())),
        UI_STYLE_KEY("outfit-id", const int v = n->value<int>(); changeOutfit(w, [v](Outfit& o) { o.setId(v); })),
        UI_STYLE_KEY("outfit-head", const int v = n->value<int>(); changeOutfit(w, [v](Outfit& o) { o.setHead(v); })),
        UI_STYLE_KEY("outfit-body", const int v = n->value<int>(); changeOutfit(w, [v](Outfit& o) { o.setBody(v); })),
        UI_STYLE_KEY("outfit-legs", const int v = n->value<int>(); changeOutfit(w, [v](Outfit& o) { o.setLegs(v); })),
        UI_STYLE_KEY("outfit-feet", const int v = n->value<int>(); changeOutfit(w, [v](Outfit& o) { o.setFeet(v); })),
        UI_STYLE_KEY("outfit-addons", const int v = n->value<int>();
                     changeOutfit(w, [v](Outfit& o) { o.setAddons(v); })),
        UI_STYLE_KEY("outfit-mount", const int v = n->value<int>(); changeOutfit(w, [v](Outfit& o) { o.setMount(v); })),
        UI_STYLE_KEY("outfit-wings", const int v = n->value<int>(); changeOutfit(w, [v](Outfit& o) { o.setWings(v); })),
        UI_STYLE_KEY("outfit-aura", const int v = n->value<int>(); changeOutfit(w, [v](Outfit& o) { o.setAura(v); })),
        UI_STYLE_KEY("outfit-shader", const std::string v = n->value();
                     changeOutfit(w, [&v](Outfit& o) { o.setShader(v); })),
        UI_STYLE_KEY("outfit-center", creatureWidget(w).setCenter(n->value<bool>())),
        UI_STYLE_KEY("scale", creatureWidget(w).setScale(n->value<float>())),
        UI_STYLE_KEY("animate", creatureWidget(w).setAnimate(n->value<bool>())),
        UI_STYLE_KEY("old-scaling", creatureWidget(w).setOldScaling(n->value<bool>())),
    };
    applyStyleKeys(*this, styleNode, keys);
}
