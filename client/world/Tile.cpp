#include <client/world/Tile.h>

int Tile::getThingStackPos(const ThingPtr&) const
{
    return -1;
}

bool Tile::mustHookSouth() const
{
    return false;
}

bool Tile::mustHookEast() const
{
    return false;
}
