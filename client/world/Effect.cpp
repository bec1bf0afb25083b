#include <algorithm>
#include <client/data/ThingTypeManager.h>
#include <client/session/Game.h>
#include <client/world/Effect.h>
#include <client/world/Map.h>
#include <framework/core/EventDispatcher.h>

namespace {

// Id 33 steps four times slower than every other effect.
constexpr uint16 kSlowEffectId = 33;
constexpr int kPhaseMillis = 75;
constexpr int kSlowPhaseMillis = 300;
// The life of an effect without an animator under feature 59.
constexpr int kDefaultAnimatedLife = 1000;

const ThingTypeList& effectTypes()
{
    return g_things.getThingTypes(ThingCategory::Effect);
}

} // namespace

void Effect::setId(uint32 id)
{
    if (id != 0 && id >= effectTypes().size()) id = 0;
    m_id = static_cast<uint16>(id);
}

const ThingTypePtr& Effect::getThingType() const
{
    return g_things.getThingType(m_id, ThingCategory::Effect);
}

ThingType* Effect::rawGetThingType() const
{
    // setId keeps the id in range, but a smaller thing-type file may have been loaded since.
    const ThingTypeList& types = effectTypes();
    if (m_id < types.size() && types[m_id]) return types[m_id].get();
    return Thing::rawGetThingType();
}

int Effect::phaseMillis() const
{
    return m_id == kSlowEffectId ? kSlowPhaseMillis : kPhaseMillis;
}

void Effect::onAppear()
{
    m_animationTimer.restart();
    ThingType* type = rawGetThingType();
    int duration;
    if (g_game.getFeature(Kav::GameAnimationTimings)) {
        const AnimatorPtr& animator = type->getAnimator();
        duration = animator ? animator->getTotalDuration() : kDefaultAnimatedLife;
    } else {
        duration = phaseMillis() * type->getAnimationPhases();
    }
    const EffectPtr self(this);
    const Position at = m_position;
    g_dispatcher.scheduleEvent(
        "onAppear",
        [self, at] {
            // A script may have moved it since: it leaves the square whose tile took it, and keeps
            // the position it was given.
            const Position moved = self->m_position;
            self->m_position = at;
            g_map.removeThing(self);
            self->m_position = moved;
        },
        duration);
}

void Effect::drawEffect(const Point& dest, bool animate, LightView* lightView)
{
    if (m_id == 0) return;
    ThingType* type = rawGetThingType();
    if (animate) {
        const AnimatorPtr& animator = type->getAnimator();
        if (g_game.getFeature(Kav::GameAnimationTimings) && animator) {
            m_phase = std::max(0, animator->phaseAfterTime(m_animationTimer, m_phase));
        } else {
            const int64 phase = m_animationTimer.ticksElapsed() / phaseMillis();
            m_phase = static_cast<int>(std::max<int64>(0, std::min<int64>(type->getAnimationPhases() - 1, phase)));
        }
    }
    const int xPattern = patternOf(m_position.x, type->getNumPatternX());
    const int yPattern = patternOf(m_position.y, type->getNumPatternY());
    type->draw(dest, 0, xPattern, yPattern, 0, m_phase, Color::white, lightView);
}
