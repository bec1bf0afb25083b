#pragma once

// A magic effect shown on one square for the length of its animation: the map puts it on a tile, the
// tile keeps and draws it (drawEffect), and it takes itself off the map when its animation has run.
// Logic thread only; shared with scripts through EffectPtr. Times are milliseconds of g_clock.
#include <client/world/Thing.h>
#include <framework/core/Timer.h>

class Effect : public Thing
{
public:
    // --- Thing's virtual operations ---
    // Nothing: the tile draws its effects with drawEffect.
    void draw(const Point& dest, bool animate, LightView* lightView) override {}
    // An id beyond the effect thing types becomes 0, which draws nothing.
    void setId(uint32 id) override;
    uint32 getId() const override { return m_id; }
    bool isEffect() const override { return true; }
    const ThingTypePtr& getThingType() const override;
    ThingType* rawGetThingType() const override;
    // Restarts the animation and schedules the removal from the map when it has run: the animator's
    // total (1000 ms without one) with feature 59, else 75 ms a phase (300 ms for id 33).
    void onAppear() override;

    // The frame of the phase the animation has reached (advanced when animating), with the pattern
    // of the position.
    void drawEffect(const Point& dest, bool animate, LightView* lightView);
    // The phase last drawn.
    int getPhase() const { return m_phase; }

private:
    // The clock-driven length of one phase.
    int phaseMillis() const;

    uint16 m_id = 0;
    MilliTimer m_animationTimer;
    int m_phase = 0;
};
