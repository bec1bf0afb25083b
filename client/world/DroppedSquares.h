#pragma once

// Tiles of squares that left the aware range, kept with their stacks: a player pacing back and forth
// sees the same squares again, and a square described as it stood when it went takes its tile and
// items back instead of new ones (Map::describedAgainTile). Nothing outside the map can reach a tile
// kept here (Tile::waitsWhenDropped), and the description is compared with its stack before it comes
// back, so a stale one is merely not taken. One place a square, picked by its low bits: a square that
// lands on a taken place pushes the tile there out, for the caller to drop.
#include <client/declarations.h>
#include <client/world/Position.h>
#include <client/world/Thing.h>
#include <client/world/Tile.h>
#include <memory>
#include <utility>

inline bool Tile::waitsWhenDropped() const
{
    if (m_things.empty() || m_creatureCount != 0 || !newOnceEmpty()) return false;
    // An item held elsewhere leaves with the square, as every item did before.
    for (const ThingPtr& thing : m_things)
        if (thing->ref_count() != 1) return false;
    return true;
}

class DroppedSquares
{
public:
    // When the slot's tile may wait here, swaps it with the one at its place: the slot then holds the
    // tile pushed out, or nothing. False, the slot untouched, when it may not.
    bool keep(TilePtr& slot)
    {
        Tile& tile = *slot;
        if (!tile.waitsWhenDropped()) return false;
        if (!m_places) [[unlikely]]
            makePlaces();
        Place& place = m_places[indexOf(tile.getPosition())];
        place.pos = tile.getPosition();
        place.tile.swap(slot);
        return true;
    }
    // The tile kept for the square, or null.
    Tile* find(const Position& pos)
    {
        if (!m_places) return nullptr;
        Place& place = m_places[indexOf(pos)];
        if (!place.tile || !(place.pos == pos)) return nullptr;
        m_found = &place;
        return place.tile.get();
    }
    // The tile find gave last, given back: no tile was kept since.
    TilePtr takeFound()
    {
        m_found->pos = Position();
        return std::move(m_found->tile);
    }
    void clear()
    {
        m_places.reset();
        m_found = nullptr;
    }

private:
    // 32 by 32 squares on each of 8 floors: more than a walk back and forth across the view leaves.
    static constexpr size_t kSide = 32, kFloorBits = 3, kPlaces = kSide * kSide << kFloorBits;
    static size_t indexOf(const Position& pos)
    {
        return (size_t(pos.x) % kSide) | (size_t(pos.y) % kSide) * kSide |
               (size_t(pos.z) & ((1 << kFloorBits) - 1)) * kSide * kSide;
    }
    struct Place
    {
        Position pos;
        TilePtr tile;
    };
    [[gnu::noinline]] void makePlaces() { m_places = std::make_unique<Place[]>(kPlaces); }
    std::unique_ptr<Place[]> m_places;
    Place* m_found = nullptr;
};
