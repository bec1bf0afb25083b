/*
 * Stores a node's children by tag in raw memory, so objects are constructed and destroyed by hand
 * and the node's own arena (or null) has to be passed to each call. Entries lie in a chain of
 * chunks and do not move as more are added, which lets the hash table and callers point at them.
 * An entry keeps its first node inline and the others in a growing block. Lookups walk the chunks
 * until there are enough tags for the table.
 */
#include <framework/markup/ZUMLNodeChildren.h>

#include <algorithm>
#include <bit>
#include <new>
#include <utility>

using zuml::allocateFor;
using zuml::releaseFor;

// ---------------------------------------------------------------- entries

void ZUMLNode::TagEntry::push_back(ZUMLNodePtr&& node, ZUMLArena* arena)
{
    if (!first) {
        first = std::move(node);
        return;
    }
    if (!rest || rest->size == rest->capacity) {
        // The block holds 2, then 4, then 8: nodes two and three fit the first, and the fourth
        // moves them to a block of four.
        const uint32_t capacity = rest ? 2 * rest->capacity : 2;
        auto* grown = static_cast<Rest*>(allocateFor(arena, sizeof(Rest) + capacity * sizeof(ZUMLNodePtr)));
        grown->size = rest ? rest->size : 0;
        grown->capacity = capacity;
        for (uint32_t i = 0; i < grown->size; ++i) {
            new (grown->items() + i) ZUMLNodePtr(std::move(rest->items()[i]));
            rest->items()[i].~ZUMLNodePtr();
        }
        if (rest)
            releaseFor(arena, rest);
        rest = grown;
    }
    new (rest->items() + rest->size++) ZUMLNodePtr(std::move(node));
}

void ZUMLNode::TagEntry::erase(size_t i)
{
    // Positions shift, so what was known of the first nodes no longer holds.
    plain = 0;
    const uint32_t others = rest ? rest->size : 0;
    if (i == 0) {
        if (others == 0) {
            first.reset();
            return;
        }
        first = std::move(rest->items()[0]);
        // The gap is now at the start of the rest: with A first and B, C, D behind it, erasing A
        // makes B first and leaves C, D.
        i = 1;
    }
    ZUMLNodePtr* items = rest->items();
    for (size_t at = i - 1; at + 1 < others; ++at)
        items[at] = std::move(items[at + 1]);
    items[others - 1].~ZUMLNodePtr();
    --rest->size;
}

void ZUMLNode::TagEntry::clear(ZUMLArena* arena)
{
    plain = 0;
    first.reset();
    if (!rest)
        return;
    for (uint32_t i = 0; i < rest->size; ++i)
        rest->items()[i].~ZUMLNodePtr();
    releaseFor(arena, rest);
    rest = nullptr;
}

// ---------------------------------------------------------------- the children block

ZUMLNode::Children* ZUMLNode::Children::make(ZUMLArena* arena)
{
    // One allocation holds the Children, its first chunk and that chunk's entries back to back, so
    // each size must keep the next part aligned.
    static_assert(sizeof(Children) % alignof(EntryChunk) == 0 && sizeof(EntryChunk) % alignof(TagEntry) == 0);
    void* memory = allocateFor(arena, sizeof(Children) + sizeof(EntryChunk) + kFirstChunk * sizeof(TagEntry));
    auto* children = new (memory) Children;
    auto* head = new (children + 1) EntryChunk{nullptr, 0, kFirstChunk};
    children->head = head;
    children->last = head;
    return children;
}

void ZUMLNode::Children::clear(ZUMLArena* arena) noexcept
{
    for (EntryChunk* chunk = head; chunk;) {
        EntryChunk* next = chunk->next;
        TagEntry* entries = chunk->entries();
        for (uint32_t i = 0; i < chunk->size; ++i) {
            entries[i].clear(arena);
            entries[i].~TagEntry();
        }
        // The head lies inside the Children block and goes with it in unmake; here it is only
        // emptied for reuse.
        if (chunk != head)
            releaseFor(arena, chunk);
        chunk = next;
    }
    head->next = nullptr;
    head->size = 0;
    last = head;
    count = 0;
    if (slots)
        releaseFor(arena, slots);
    slots = nullptr;
    slotCount = 0;
}

void ZUMLNode::Children::unmake(Children* children, ZUMLArena* arena) noexcept
{
    children->clear(arena);
    children->~Children();
    releaseFor(arena, children);
}

namespace {
// FNV-1a: tags are short.
size_t hashOf(std::string_view tag)
{
    uint64_t hash = 14695981039346656037ull;
    for (const char c : tag)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return static_cast<size_t>(hash ^ (hash >> 32));
}
} // namespace

ZUMLNode::TagEntry* ZUMLNode::Children::find(std::string_view tag) const
{
    const size_t hash = hashOf(tag);
    if (slots) {
        const size_t mask = slotCount - 1;
        // index() keeps at least half the slots empty, so the probe always ends.
        for (size_t i = hash & mask; slots[i]; i = (i + 1) & mask) {
            if (slots[i]->hash == hash && slots[i]->tag == tag)
                return slots[i];
        }
        return nullptr;
    }
    for (EntryChunk* chunk = head; chunk; chunk = chunk->next) {
        TagEntry* entries = chunk->entries();
        for (uint32_t i = 0; i < chunk->size; ++i) {
            if (entries[i].hash == hash && entries[i].tag == tag)
                return &entries[i];
        }
    }
    return nullptr;
}

ZUMLNode::TagEntry& ZUMLNode::Children::add(std::string_view tag, ZUMLArena* arena)
{
    if (last->size == last->capacity) {
        const uint32_t capacity = 2 * last->capacity;
        void* memory = allocateFor(arena, sizeof(EntryChunk) + capacity * sizeof(TagEntry));
        last->next = new (memory) EntryChunk{nullptr, 0, capacity};
        last = last->next;
    }
    TagEntry* entry = new (last->entries() + last->size) TagEntry(tag, hashOf(tag));
    ++last->size;
    ++count;
    // Once the table exists find() looks nowhere else, so every new entry has to go in.
    if (slots || count > kIndexThreshold)
        index(entry, arena);
    return *entry;
}

void ZUMLNode::Children::index(TagEntry* entry, ZUMLArena* arena)
{
    auto place = [this](TagEntry* e) {
        const size_t mask = slotCount - 1;
        size_t i = e->hash & mask;
        while (slots[i])
            i = (i + 1) & mask;
        slots[i] = e;
    };
    // With 32 slots the 17th entry gives 34, which is over 32, and the new table gets 68 rounded
    // up to 128; the mask needs a power of two.
    if (2 * count > slotCount) {
        if (slots)
            releaseFor(arena, slots);
        slotCount = std::bit_ceil(std::max<uint32_t>(32, 4 * count));
        slots = static_cast<TagEntry**>(allocateFor(arena, slotCount * sizeof(TagEntry*)));
        std::fill(slots, slots + slotCount, nullptr);
        // The new entry is already in its chunk and is met here too, but it is placed just once,
        // below.
        forEach([&](TagEntry& e) {
            if (&e != entry)
                place(&e);
        });
    }
    place(entry);
}
