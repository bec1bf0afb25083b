#pragma once

// Asking ahead for a tile's memory, a stage at a time, for the loops that walk thousands of tiles last
// touched long ago (descriptions, bulk drops, map saves): the tile itself, then its list of things,
// then the things.
#include <client/world/Tile.h>
#include <cstddef>
#include <framework/stdext/prefetch.h>

namespace tileprefetch {

// Every line of the tile object.
inline void tile(const Tile& tile)
{
    const char* at = reinterpret_cast<const char*>(&tile);
    for (size_t offset = 0; offset < sizeof(Tile); offset += 64)
        stdext::prefetch(at + offset);
}

inline void list(const Tile& tile)
{
    if (const auto& things = tile.getThings(); !things.empty()) stdext::prefetch(things.data());
}

// An item is one cache line (RecycledBlocks.h); a creature's type test and position lie in its first.
inline void things(const Tile& tile)
{
    for (const ThingPtr& thing : tile.getThings())
        stdext::prefetch(thing.get());
}

} // namespace tileprefetch
