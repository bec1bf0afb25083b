#pragma once

// The reader under a mounted in-memory archive: a PhysicsFS stream over bytes whose owner (the
// resource manager) keeps them alive while the archive is mounted. We own every reader: PhysicsFS's
// own memory stream outlived the file system that used it, so a reader is freed by us once the archive
// is unmounted (release) or the file system is shut down (releaseAll), whatever PhysicsFS did with it.
// Threads: those of the resource manager.
#include <framework/stdext/types.h>

#include <cstddef>

struct PHYSFS_Io;

namespace MemoryReader {

PHYSFS_Io* create(const uint8* data, uint64 size);
// The archive read through `reader` is unmounted: the reader and its copies go.
void release(PHYSFS_Io* reader);
// The file system is shut down: nothing reads any more.
void releaseAll();
// Readers alive, copies included.
size_t liveCount();

} // namespace MemoryReader
