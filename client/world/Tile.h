#pragma once

// Stand-in for the map's square until tiles arrive: Thing and Item ask a tile only for a thing's
// index among its things and for the walls an item hangs on. This tile holds no things, so it
// answers as an empty square does; it keeps the square's position, flags and house. Logic thread
// only; held through TilePtr.
#include <client/declarations.h>
#include <client/world/Position.h>
#include <framework/scripting/LuaObject.h>

using tileflags_t = uint32;

class Tile : public LuaObject
{
public:
    static constexpr tileflags_t kHouseFlag = 0x40;

    explicit Tile(const Position& position) : m_position(position) {}

    const Position& getPosition() const { return m_position; }
    void setHouseId(uint32 id) { m_houseId = id; }
    uint32 getHouseId() const { return m_houseId; }
    void setFlag(tileflags_t flag) { m_flags |= flag; }
    tileflags_t getFlags() const { return m_flags; }
    bool hasFlag(tileflags_t flag) const { return (m_flags & flag) == flag; }

    // The index of the thing among the tile's things, -1 when it is not there.
    int getThingStackPos(const ThingPtr& thing) const;
    // Some thing of the tile has HookSouth, respectively HookEast.
    bool mustHookSouth() const;
    bool mustHookEast() const;

private:
    const Position m_position;
    tileflags_t m_flags = 0;
    uint32 m_houseId = 0;
};
