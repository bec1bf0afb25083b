#pragma once

// A living thing of the world: every player, non-player character and monster the server shows.
// Logic thread only; shared with scripts through CreaturePtr. A creature is "removed" while it is on no
// tile. This holds the identity, look and state that tiles and the session read; the events of its
// setters, walking and drawing build on it.
#include <client/view/Outfit.h>
#include <client/world/Thing.h>
#include <framework/core/Timer.h>
#include <string>

class Creature : public Thing
{
public:
    Creature();
    ~Creature() override;

    // --- Thing's virtual operations ---
    // Stand-in until creature drawing: the frame of the outfit's creature type at the point, shifted
    // by the walk offset; nothing while it cannot be seen.
    void draw(const Point& dest, bool animate, LightView* lightView) override;
    void setId(uint32 id) override { m_id = id; }
    uint32 getId() const override { return m_id; }
    bool isCreature() const override { return true; }
    // The creature thing type of the outfit's look type (the null type beyond them).
    const ThingTypePtr& getThingType() const override;
    ThingType* rawGetThingType() const override;

    void setName(const std::string& name) { m_name = name; }
    const std::string& getName() const { return m_name; }
    // 0..100; 0 means dead.
    void setHealthPercent(uint8 percent) { m_healthPercent = percent; }
    uint8 getHealthPercent() const { return m_healthPercent; }
    void setDirection(Kav::Direction direction) { m_direction = direction; }
    Kav::Direction getDirection() const { return m_direction; }
    void setOutfit(const Outfit& outfit) { m_outfit = outfit; }
    const Outfit& getOutfit() const { return m_outfit; }
    // Other creatures may walk through a passable one.
    void setPassable(bool passable) { m_passable = passable; }
    bool isPassable() const { return m_passable; }
    void setRemoved(bool removed) { m_removed = removed; }
    bool isRemoved() const { return m_removed; }
    // The effect outfit 13: only players are drawn while invisible.
    bool isInvisible() const;
    bool canBeSeen() const { return !isInvisible() || isPlayer(); }

    // --- walking: the least the tiles read, kept as plain state until creature walking drives it ---
    bool isWalking() const { return m_walking; }
    ticks_t getWalkTicksElapsed() const { return m_walkTimer.ticksElapsed(); }
    const Position& getLastStepToPosition() const { return m_lastStepToPosition; }
    const Point& getWalkOffset() const { return m_walkOffset; }
    // Stand-in: the duration the step was given; walking computes it from speed, ground and version.
    virtual uint16 getStepDuration(bool ignoreDiagonal = false, Kav::Direction direction = Kav::InvalidDirection)
    {
        return m_stepDuration;
    }
    // Where the creature is after the steps it walks ahead of the server; the local player overrides it.
    virtual Position getPrewalkingPosition(bool beforePrewalk = false) const { return m_position; }
    // Stand-in for a step: walking towards `to` from now on for `duration` ms, drawn at `offset`; the
    // tile whose walking creatures hold it (may be null). endStandInStep stops it.
    void beginStandInStep(const Position& to, uint16 duration, const Point& offset, const TilePtr& walkingTile);
    void endStandInStep();

    // --- where it is drawn ---
    // The pixel shift from its square: the walk offset while walking, less the elevation of the
    // square it is drawn on.
    Point computeDrawShift() const;
    // The point (relative to its square) lies in the sprite-size square it is drawn in.
    bool coversOffset(const Point& point) const;

protected:
    uint32 m_id = 0;
    std::string m_name;
    uint8 m_healthPercent = 100;
    Kav::Direction m_direction = Kav::South;
    Outfit m_outfit;
    bool m_passable = false;
    bool m_removed = true;

    bool m_walking = false;
    MilliTimer m_walkTimer;
    Position m_lastStepToPosition;
    Point m_walkOffset;
    uint16 m_stepDuration = 0;
    TilePtr m_walkingTile;
};
