#pragma once

// Items made in a row for one square, held until they join its tile together (Tile::addNewItems,
// Map::addDescribedItems): the server's descriptions and the map loaders make them by the thousand.
// Raw room rather than an array of pointers: most squares hold a few items, and sixteen pointers made
// and dropped per square would cost more than the items' own handing over.
#include <client/world/Item.h>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>

class ItemBatch
{
public:
    // More than a square holds without feature 121.
    static constexpr size_t kCapacity = 16;

    ItemBatch() = default;
    ~ItemBatch() { std::destroy_n(items(), m_count); }
    ItemBatch(const ItemBatch&) = delete;
    ItemBatch& operator=(const ItemBatch&) = delete;

    bool empty() const { return m_count == 0; }
    bool full() const { return m_count == kCapacity; }
    void push(ItemPtr&& item) { new (items() + m_count++) ItemPtr(std::move(item)); }
    // Hands the items to take(ItemPtr* items, size_t count), which takes over those it moves from, and
    // drops the rest however it ends. Returns the count handed.
    template<class Take> size_t flush(Take&& take)
    {
        const Dropped dropped{items(), std::exchange(m_count, 0)};
        if (dropped.count != 0) take(dropped.items, dropped.count);
        return dropped.count;
    }

private:
    struct Dropped
    {
        ItemPtr* items;
        size_t count;
        ~Dropped() { std::destroy_n(items, count); }
    };
    ItemPtr* items() { return std::launder(reinterpret_cast<ItemPtr*>(m_room)); }

    alignas(ItemPtr) unsigned char m_room[kCapacity * sizeof(ItemPtr)];
    size_t m_count = 0;
};
