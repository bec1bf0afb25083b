#pragma once

// Opening files by names that scripts give. The file system reads a name only up to a zero byte, so
// such a name is refused: "x\0.tmp" would open "x" itself, and "x\0" would write over it.
#include <algorithm>
#include <cstddef>
#include <physfs.h>
#include <string>

// PHYSFS_openWrite, or null for a name holding a zero byte.
PHYSFS_File* openWriteNamed(const std::string& name);
// PHYSFS_openRead, or null for a name holding a zero byte ("x\0.png" would read "x").
PHYSFS_File* openReadNamed(const std::string& name);
// Why openWriteNamed or openReadNamed gave null for `name`.
std::string openNamedError(const std::string& name);

// Reads `length` bytes, the length the file claims, into the buffer that resize(n) makes n bytes long,
// keeping what it held, and whose start it returns; false at a short read. An archive entry's length is
// what the archive declares: a damaged one may claim gigabytes and hold a few bytes. Past a first read of
// 64 MiB the buffer grows as the bytes arrive, so such an entry costs at most that read; a file within
// it is read in one go, with no copying.
template<class Resize> bool readClaimedLength(PHYSFS_File* file, PHYSFS_uint64 length, Resize resize)
{
    constexpr PHYSFS_uint64 firstRead = PHYSFS_uint64(64) << 20;
    for (PHYSFS_uint64 have = 0; have < length;) {
        const PHYSFS_uint64 size = std::min(length, std::max(firstRead, have * 2));
        char* data = reinterpret_cast<char*>(resize(static_cast<size_t>(size)));
        const PHYSFS_uint64 wanted = size - have;
        if (PHYSFS_readBytes(file, data + have, wanted) != static_cast<PHYSFS_sint64>(wanted)) return false;
        have = size;
    }
    return true;
}
