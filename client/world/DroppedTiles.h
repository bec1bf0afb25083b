#pragma once

// Tiles that go in bulk (a walk's rows left behind, a map's clean) were last touched long ago, and
// destroying each waits on its memory: the tile, its list of things, the things. The batch is a
// pipeline: a tile added asks for its memory, the tile added kStage before asks for its list, the
// one 2 * kStage before for its things, and the one 3 * kStage before goes. Every stage thus has
// its memory asked for a few tiles ahead, while the others work. Slots are emptied in the order
// they were added; the caller keeps them valid until drop (or the batch's end). Given a list of
// tiles for reuse, a tile that may be reused (Tile::emptyForReuse) goes there instead, up to a limit,
// its renewable items to the spare items when given; given its square's place among the dropped
// squares, a tile that may wait there for the square's return goes there first. With keepStacks (a
// map's clean), a tile whose stack waits whole (waitsWhenDropped, every item renewable) goes to the
// reused tiles with it: the load that mostly follows renews those items in place, and a tile taken
// otherwise sheds them then (Map::newTile). Its items count as gone from here on, as spares do.
#include <client/declarations.h>
#include <client/world/DroppedSquares.h>
#include <client/world/Tile.h>
#include <client/world/TilePrefetch.h>
#include <cstddef>
#include <framework/stdext/Stats.h>
#include <vector>

class DroppedTiles
{
public:
    DroppedTiles() = default;
    DroppedTiles(std::vector<TilePtr>* reused, size_t reusedLimit, std::vector<ItemPtr>* spareItems = nullptr,
                 bool keepStacks = false)
        : m_reused(reused), m_reusedLimit(reusedLimit), m_spareItems(spareItems), m_keepStacks(keepStacks)
    {
    }
    DroppedTiles(const DroppedTiles&) = delete;
    DroppedTiles& operator=(const DroppedTiles&) = delete;
    ~DroppedTiles() { drop(); }

    // A slot holding a tile, emptied with the batch; the tile may wait at its square's place, when given.
    void add(TilePtr& slot, TilePtr* place = nullptr)
    {
        tileprefetch::tile(*slot);
        // The tiles before the last 3 * kStage are emptied already.
        const size_t n = m_added++;
        m_entries[n % kRing] = Entry{&slot, place};
        if (n >= kStage) tileprefetch::list(**m_entries[(n - kStage) % kRing].slot);
        if (n >= 2 * kStage) tileprefetch::things(**m_entries[(n - 2 * kStage) % kRing].slot);
        if (n >= 3 * kStage) empty(n - 3 * kStage);
    }
    // Empties the slots added so far.
    void drop()
    {
        // The stages the last tiles still lack, then the tiles.
        const size_t n = m_added;
        for (size_t i = n > kStage ? n - kStage : 0; i < n; ++i)
            tileprefetch::list(**m_entries[i % kRing].slot);
        for (size_t i = n > 2 * kStage ? n - 2 * kStage : 0; i < n; ++i)
            tileprefetch::things(**m_entries[i % kRing].slot);
        for (size_t i = n > 3 * kStage ? n - 3 * kStage : 0; i < n; ++i)
            empty(i);
        m_added = 0;
    }

private:
    static constexpr size_t kStage = 8;
    static constexpr size_t kRing = 4 * kStage;

    // Inline up to the usual end, a tile kept for its square's return in a free place; the rest
    // out of line, so that the usual way saves and restores no registers for it.
    void empty(size_t index)
    {
        const Entry entry = m_entries[index % kRing];
        // Kept, the slot is left empty or holds the tile pushed out of the kept ones, which goes.
        if (entry.place && DroppedSquares::keep(*entry.slot, *entry.place) && !*entry.slot) [[likely]]
            return;
        release(*entry.slot);
    }
    [[gnu::noinline]] void release(TilePtr& slot)
    {
        if (!m_reused || m_reused->size() >= m_reusedLimit) {
            slot = nullptr;
        } else if ((m_keepStacks && keepsStack(*slot)) || slot->emptyForReuse(m_spareItems)) {
            m_reused->push_back(std::move(slot));
        } else {
            slot = nullptr;
        }
    }
    // The stack waits with its tile, its items counted gone.
    static bool keepsStack(Tile& tile)
    {
        if (!tile.keepsStackForReuse()) return false;
        g_stats.removeThings(tile.getThings().size());
        return true;
    }

    struct Entry
    {
        TilePtr* slot;
        TilePtr* place;
    };
    Entry m_entries[kRing];
    size_t m_added = 0;
    std::vector<TilePtr>* m_reused = nullptr;
    size_t m_reusedLimit = 0;
    std::vector<ItemPtr>* m_spareItems = nullptr;
    bool m_keepStacks = false;
};

// The reused tiles beyond `keep` go (those a clean kept that no load claimed), and the list's room
// with them once it is far larger than what is left.
inline void trimReusedTiles(std::vector<TilePtr>& tiles, size_t keep)
{
    if (tiles.size() <= keep) return;
    tiles.resize(keep);
    if (tiles.capacity() > 2 * keep + 64) tiles.shrink_to_fit();
}
