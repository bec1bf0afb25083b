#pragma once

// Tiles that go in bulk (a walk's rows left behind, a map's clean) were last touched long ago, and
// destroying each waits on its memory: the tile, its list of things, the things. A batch asks for all
// of that at once, a stage at a time, before any of its tiles goes. Slots are emptied in the order
// they were added; the caller keeps them valid until drop (or the batch's end).
#include <client/declarations.h>
#include <client/world/Tile.h>
#include <cstddef>
#include <framework/stdext/prefetch.h>

class DroppedTiles
{
public:
    DroppedTiles() = default;
    DroppedTiles(const DroppedTiles&) = delete;
    DroppedTiles& operator=(const DroppedTiles&) = delete;
    ~DroppedTiles() { drop(); }

    // A slot holding a tile, emptied with the batch.
    void add(TilePtr& slot)
    {
        const char* tile = reinterpret_cast<const char*>(slot.get());
        for (size_t offset = 0; offset < sizeof(Tile); offset += 64)
            stdext::prefetch(tile + offset);
        m_slots[m_count++] = &slot;
        if (m_count == kBatch) drop();
    }
    // Empties the slots added so far.
    void drop()
    {
        for (size_t i = 0; i < m_count; ++i)
            if (const auto& things = (*m_slots[i])->getThings(); !things.empty()) stdext::prefetch(things.data());
        for (size_t i = 0; i < m_count; ++i)
            for (const ThingPtr& thing : (*m_slots[i])->getThings()) {
                stdext::prefetch(thing.get());
                stdext::prefetch(reinterpret_cast<const char*>(thing.get()) + 64);
            }
        for (size_t i = 0; i < m_count; ++i)
            *m_slots[i] = nullptr;
        m_count = 0;
    }

private:
    static constexpr size_t kBatch = 16;
    TilePtr* m_slots[kBatch];
    size_t m_count = 0;
};
