#pragma once

// Private to the markup layer: how a node keeps its children. One entry per tag ever filed (an
// emptied tag keeps its entry), in the order the tags first appeared, in chunks that never move; a
// hash index of the entries once a node has many tags; the children() cache. A parsed node takes all
// of it from its parse's arena (nothing is given back before the arena goes), a node on its own from
// the heap.
#include <framework/markup/ZUMLArena.h>
#include <framework/markup/ZUMLNode.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zuml {

inline void* allocateFor(ZUMLArena* arena, std::size_t bytes)
{
    return arena ? arena->allocate(bytes) : ::operator new(bytes);
}
inline void releaseFor(ZUMLArena* arena, void* memory) noexcept
{
    if (!arena)
        ::operator delete(memory);
}

} // namespace zuml

// Most tags hold one node: the first inline, the others in a block that doubles as it fills.
// Made and unmade in place by the chunk that holds it; the owning node passes its arena.
struct ZUMLNode::TagEntry
{
    struct Rest
    {
        uint32_t size;
        uint32_t capacity;
        ZUMLNodePtr* items() { return reinterpret_cast<ZUMLNodePtr*>(this + 1); }
    };

    TagEntry(std::string_view t, size_t h) : tag(t), hash(h) {}

    size_t size() const { return first ? 1 + (rest ? rest->size : 0) : 0; }
    const ZUMLNodePtr& operator[](size_t i) const { return i == 0 ? first : rest->items()[i - 1]; }
    void push_back(ZUMLNodePtr&& node, ZUMLArena* arena);
    void erase(size_t i);
    // The nodes go, the tag stays.
    void clear(ZUMLArena* arena);

    std::string tag;
    size_t hash; // of the tag: looking up compares it before the text
    ZUMLNodePtr first;
    Rest* rest = nullptr;
    // The first `plain` nodes were seen not unique, in the unique epoch `plainEpoch` (ZUMLNode.cpp):
    // a plain child added after many plain siblings looks only at those filed since.
    uint32_t plain = 0;
    uint64 plainEpoch = 0;
};

// A run of entries, followed by them in memory; the first run comes with the children block.
struct ZUMLNode::EntryChunk
{
    EntryChunk* next;
    uint32_t size;
    uint32_t capacity;
    TagEntry* entries() { return reinterpret_cast<TagEntry*>(this + 1); }
};

struct ZUMLNode::Children
{
    // Entries that come with the children block (most nodes with children have one or two tags;
    // the runs double from there).
    static constexpr uint32_t kFirstChunk = 2;
    // Past this many tags a node keeps a hash index instead of scanning its entries.
    static constexpr uint32_t kIndexThreshold = 16;

    static Children* make(ZUMLArena* arena);
    // Unmakes the block and everything in it.
    static void unmake(Children* children, ZUMLArena* arena) noexcept;

    TagEntry* find(std::string_view tag) const;
    TagEntry& add(std::string_view tag, ZUMLArena* arena);
    // Every entry goes (the block stays, empty).
    void clear(ZUMLArena* arena) noexcept;

    template<class F>
    void forEach(F&& f) const
    {
        for (EntryChunk* chunk = head; chunk; chunk = chunk->next) {
            TagEntry* entries = chunk->entries();
            for (uint32_t i = 0; i < chunk->size; ++i)
                f(entries[i]);
        }
    }

    EntryChunk* head;
    EntryChunk* last;
    uint32_t count = 0;
    // The index: a power of two of slots, at most half full, each an entry or null.
    TagEntry** slots = nullptr;
    uint32_t slotCount = 0;
    // children(), sorted, while its epoch equals the global order epoch; made on first use.
    struct Sorted
    {
        std::vector<ZUMLNodePtr> nodes;
        uint64 epoch = 0;
    };
    std::unique_ptr<Sorted> sorted;

private:
    void index(TagEntry* entry, ZUMLArena* arena);
};
