#pragma once

// Tiles of squares that left the aware range, kept with their stacks: a player pacing back and forth
// sees the same squares again, and a square described as it stood when it went takes its tile and
// items back instead of new ones (Map::describedAgainTile). Nothing outside the map can reach a tile
// kept here (Tile::waitsWhenDropped), and the description is compared with its stack before it comes
// back, so a stale one is merely not taken. One place a square, picked by its low bits: a square that
// lands on a taken place pushes the tile there out, for the caller to drop. A floor's places lie as a
// sector's slots do, so a walk's drop finds a square's place from its slot, and a kept tile's own
// position tells which square it waits for.
#include <client/declarations.h>
#include <client/world/Position.h>
#include <client/world/Thing.h>
#include <client/world/Tile.h>
#include <client/world/TilePrefetch.h>
#include <cstdint>
#include <memory>
#include <utility>

inline bool Tile::waitsWhenDropped() const
{
    if (m_things.empty() || !holdsOnlyItems() || !newOnceEmpty()) return false;
    // An item held elsewhere leaves with the square, as every item did before.
    for (const ThingPtr& thing : m_things)
        if (thing->ref_count() != 1) return false;
    return true;
}

class DroppedSquares
{
public:
    // 32 by 32 squares on each of 8 floors: more than a walk back and forth across the view leaves.
    static constexpr size_t kSide = 32;

    // The places of floor z's squares, made when missing: a square's place has the index of its slot in
    // its sector.
    TilePtr* floorPlaces(int z)
    {
        if (!m_places) [[unlikely]]
            makePlaces();
        return &m_places[(size_t(z) & kFloorMask) * kSide * kSide];
    }
    // When the slot's tile may wait, swaps it with the one at the square's place: the slot then holds
    // the tile pushed out, or nothing. False, both untouched, when it may not.
    static bool keep(TilePtr& slot, TilePtr& place)
    {
        if (!slot->waitsWhenDropped()) return false;
        place.swap(slot);
        return true;
    }
    // The tile kept for the square, or null.
    Tile* find(const Position& pos)
    {
        if (!m_places) return nullptr;
        TilePtr& place = m_places[indexOf(pos)];
        if (!place || !(place->getPosition() == pos)) return nullptr;
        // A walk brings back a line of squares that left together, in the order they left.
        tileprefetch::squaresAfter<kSide>(&place, reinterpret_cast<uintptr_t>(m_found), pos);
        m_found = &place;
        return place.get();
    }
    // The tile find gave last, given back: no tile was kept since.
    TilePtr takeFound() { return std::move(*m_found); }
    void clear()
    {
        m_places.reset();
        m_found = nullptr;
    }

private:
    static constexpr size_t kFloorMask = 7, kPlaces = kSide * kSide * (kFloorMask + 1);
    static size_t indexOf(const Position& pos)
    {
        return (size_t(pos.x) % kSide) | (size_t(pos.y) % kSide) * kSide | (size_t(pos.z) & kFloorMask) * kSide * kSide;
    }
    [[gnu::noinline]] void makePlaces() { m_places = std::make_unique<TilePtr[]>(kPlaces); }
    std::unique_ptr<TilePtr[]> m_places;
    TilePtr* m_found = nullptr;
};
