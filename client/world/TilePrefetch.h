#pragma once

// Asking ahead for a tile's memory, a stage at a time, for the loops that walk thousands of tiles last
// touched long ago (descriptions, bulk drops, map saves): the tile itself, then its list of things,
// then the things.
#include <client/world/Tile.h>
#include <cstddef>
#include <cstdint>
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

// The squares after slot along a line of Side by Side slots (a sector's, or the dropped squares'
// places), when slot follows last by one along x or y: the tile three squares on, the list of things
// two on, the things one on, so that each square's stages overlap with the work on those before it.
// The line ends at the block's edge. Only addresses are compared: a stale last merely matches no way.
template<size_t Side>
inline void squaresAfter(const TilePtr* slot, uintptr_t last, const Position& pos)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(slot);
    size_t step, left;
    if (at == last + Side * sizeof(TilePtr)) {
        step = Side;
        left = Side - 1 - uint32(pos.y) % Side;
    } else if (at == last + sizeof(TilePtr)) {
        step = 1;
        left = Side - 1 - uint32(pos.x) % Side;
    } else {
        return;
    }
    if (left >= 3)
        if (const Tile* t = slot[3 * step].get()) tile(*t);
    if (left >= 2)
        if (const Tile* t = slot[2 * step].get()) list(*t);
    if (left >= 1)
        if (const Tile* t = slot[step].get()) things(*t);
}

} // namespace tileprefetch
