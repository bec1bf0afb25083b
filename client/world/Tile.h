#pragma once

// Stand-in for the map's square until tiles arrive: Thing and Item ask a tile only for a thing's
// index among its things and for the walls an item hangs on. This tile holds no things, so it
// answers as an empty square does. Logic thread only; held through TilePtr.
#include <client/declarations.h>
#include <framework/scripting/LuaObject.h>

class Tile : public LuaObject
{
public:
    // The index of the thing among the tile's things, -1 when it is not there.
    int getThingStackPos(const ThingPtr& thing) const;
    // Some thing of the tile has HookSouth, respectively HookEast.
    bool mustHookSouth() const;
    bool mustHookEast() const;
};
