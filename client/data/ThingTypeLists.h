#pragma once

// Letting go of thing types by the ten thousand, as a reload and the manager's stop do.
#include <client/data/ThingType.h>
#include <cstdint>
#include <vector>

// Lets go of references one by one. A record that only the given reference holds is destroyed at
// once without an atomic operation, and its block is given back once for all of its records that
// went in a row (when the next record is of another block, or when the releaser goes). Records that
// others still hold lose the reference as usual.
class ThingTypeReleaser
{
public:
    ThingTypeReleaser() = default;
    ~ThingTypeReleaser();
    ThingTypeReleaser(const ThingTypeReleaser&) = delete;
    ThingTypeReleaser& operator=(const ThingTypeReleaser&) = delete;

    // Leaves the reference null.
    void release(ThingTypePtr& reference);

private:
    ThingTypeBatch::Block* m_block = nullptr;
    size_t m_holds = 0;
};

// Clears the list through a releaser.
void releaseThingTypes(std::vector<ThingTypePtr>& list);

// Asks for the record's memory ahead of its use (a record may span two cache lines).
inline void prefetchThingType(const ThingTypePtr& type)
{
    // As a number: a slot not read yet holds no record, and an offset to null is undefined.
    const uintptr_t at = reinterpret_cast<uintptr_t>(type.get());
    __builtin_prefetch(reinterpret_cast<const void*>(at));
    __builtin_prefetch(reinterpret_cast<const void*>(at + sizeof(ThingType) - 1));
}
