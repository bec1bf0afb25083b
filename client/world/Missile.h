#pragma once

// A projectile flying from one square to another: the map keeps it in its floor's list, the map view
// draws it every frame at its point of flight (dest being its source square's screen point), and it
// takes itself off the map when it arrives. Logic thread only; shared with scripts through
// MissilePtr. Times are milliseconds of g_clock, offsets pixels.
#include <client/world/Thing.h>
#include <framework/core/Timer.h>

class Missile : public Thing
{
public:
    // --- Thing's virtual operations ---
    // The frame facing the direction of flight, moved along the path by the time flown; nothing
    // without an id or when not animating.
    void draw(const Point& dest, bool animate, LightView* lightView) override;
    // An id beyond the missile thing types becomes 0, which draws nothing.
    void setId(uint32 id) override;
    uint32 getId() const override { return m_id; }
    bool isMissile() const override { return true; }
    const ThingTypePtr& getThingType() const override;
    ThingType* rawGetThingType() const override;

    // Starts the flight: the direction of the path, 150 ms times the square root of its length in
    // squares, and the removal from the map when that time has passed. The missile's position becomes
    // `from` without telling onPositionChange.
    void setPath(const Position& from, const Position& to);
    const Position& getSource() const { return m_source; }
    const Position& getDestination() const { return m_destination; }
    Kav::Direction getDirection() const { return m_direction; }
    float getDuration() const { return m_duration; }
    // The path in pixels.
    const Point& getDelta() const { return m_delta; }

private:
    MilliTimer m_animationTimer;
    Point m_delta;
    float m_duration = 0.0f;
    uint16 m_id = 0;
    Kav::Direction m_direction = Kav::North;
    Position m_source;
    Position m_destination;
};
