#pragma once

// A living thing of the world: every player, non-player character and monster the server shows.
// Logic thread only; shared with scripts through CreaturePtr. A creature is "removed" while it is on no
// tile. This holds the identity, look and state that tiles and the session read; the events of its
// setters, walking and drawing build on it.
#include <client/view/Outfit.h>
#include <client/world/Thing.h>
#include <string>

class Creature : public Thing
{
public:
    Creature();
    ~Creature() override;

    // --- Thing's virtual operations ---
    void setId(uint32 id) override { m_id = id; }
    uint32 getId() const override { return m_id; }
    bool isCreature() const override { return true; }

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

protected:
    uint32 m_id = 0;
    std::string m_name;
    uint8 m_healthPercent = 100;
    Kav::Direction m_direction = Kav::South;
    Outfit m_outfit;
    bool m_passable = false;
    bool m_removed = true;
};
