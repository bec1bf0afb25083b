/*
 * Serves PhysicsFS a read-only stream over bytes that stay with their owner. newReader fills a
 * PHYSFS_Io table whose opaque pointer leads back to its Reader, and s_readers lists the live ones
 * under s_mutex. PhysicsFS makes copies through copyOf and gives them back through destroyReader,
 * while a primary and its remaining copies go with release or releaseAll.
 */
#include <framework/resources/MemoryReader.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <physfs.h>
#include <vector>

namespace {

struct Reader
{
    PHYSFS_Io io;
    const uint8* data;
    uint64 size;
    uint64 position = 0;
    Reader* primary; // itself for the one made by create, else the one it was copied from
};

std::mutex s_mutex;
std::vector<Reader*> s_readers;

Reader* readerOf(PHYSFS_Io* io) { return static_cast<Reader*>(io->opaque); }

PHYSFS_sint64 readBytes(PHYSFS_Io* io, void* buffer, PHYSFS_uint64 length)
{
    Reader* r = readerOf(io);
    // The position never passes the size, as seekTo refuses that, so the subtraction cannot wrap:
    // 20 asked at position 90 of 100 give 10, and at the end 0.
    const uint64 n = std::min<uint64>(length, r->size - r->position);
    std::memcpy(buffer, r->data + r->position, n);
    r->position += n;
    return static_cast<PHYSFS_sint64>(n);
}

PHYSFS_sint64 writeBytes(PHYSFS_Io*, const void*, PHYSFS_uint64)
{
    PHYSFS_setErrorCode(PHYSFS_ERR_READ_ONLY);
    return -1;
}

int seekTo(PHYSFS_Io* io, PHYSFS_uint64 offset)
{
    Reader* r = readerOf(io);
    if (offset > r->size) {
        PHYSFS_setErrorCode(PHYSFS_ERR_PAST_EOF);
        return 0;
    }
    r->position = offset;
    return 1;
}

PHYSFS_sint64 tellPosition(PHYSFS_Io* io) { return static_cast<PHYSFS_sint64>(readerOf(io)->position); }
PHYSFS_sint64 lengthOf(PHYSFS_Io* io) { return static_cast<PHYSFS_sint64>(readerOf(io)->size); }
int flushNothing(PHYSFS_Io*) { return 1; }

PHYSFS_Io* copyOf(PHYSFS_Io* io);
void destroyReader(PHYSFS_Io* io);

Reader* newReader(const uint8* data, uint64 size, Reader* primary)
{
    auto* r = new Reader{};
    r->io.version = 0;
    r->io.opaque = r;
    r->io.read = readBytes;
    r->io.write = writeBytes;
    r->io.seek = seekTo;
    r->io.tell = tellPosition;
    r->io.length = lengthOf;
    r->io.duplicate = copyOf;
    r->io.flush = flushNothing;
    r->io.destroy = destroyReader;
    r->data = data;
    r->size = size;
    r->primary = primary ? primary : r;
    std::lock_guard lock(s_mutex);
    s_readers.push_back(r);
    return r;
}

// The caller holds s_mutex; it is not recursive, so locking it again here would deadlock.
void erase(Reader* r)
{
    s_readers.erase(std::remove(s_readers.begin(), s_readers.end(), r), s_readers.end());
    delete r;
}

PHYSFS_Io* copyOf(PHYSFS_Io* io)
{
    Reader* r = readerOf(io);
    // The copy starts at position 0 and takes the same primary, so release finds copies of copies
    // as well.
    return &newReader(r->data, r->size, r->primary)->io;
}

// A copy (an open file) goes when PhysicsFS lets go of it; the primary stays ours until release.
void destroyReader(PHYSFS_Io* io)
{
    Reader* r = readerOf(io);
    if (r->primary == r)
        return;
    std::lock_guard lock(s_mutex);
    erase(r);
}

} // namespace

PHYSFS_Io* MemoryReader::create(const uint8* data, uint64 size) { return &newReader(data, size, nullptr)->io; }

void MemoryReader::release(PHYSFS_Io* reader)
{
    if (!reader)
        return;
    Reader* primary = readerOf(reader);
    std::lock_guard lock(s_mutex);
    std::vector<Reader*> gone;
    // Collected first because erase changes s_readers, which would break the running loop. Given a
    // copy instead of a primary, nothing matches and nothing is freed.
    for (Reader* r : s_readers)
        if (r->primary == primary)
            gone.push_back(r);
    for (Reader* r : gone)
        erase(r);
}

void MemoryReader::releaseAll()
{
    std::lock_guard lock(s_mutex);
    // Primaries and copies alike are deleted, so every PHYSFS_Io handed out before is dead from
    // here on.
    for (Reader* r : s_readers)
        delete r;
    s_readers.clear();
}

size_t MemoryReader::liveCount()
{
    std::lock_guard lock(s_mutex);
    return s_readers.size();
}
