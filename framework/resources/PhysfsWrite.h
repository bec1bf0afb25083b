#pragma once

// Opening files by names that scripts give. The file system reads a name only up to a zero byte, so
// such a name is refused: "x\0.tmp" would open "x" itself, and "x\0" would write over it.
#include <physfs.h>
#include <string>

// PHYSFS_openWrite, or null for a name holding a zero byte.
PHYSFS_File* openWriteNamed(const std::string& name);
// PHYSFS_openRead, or null for a name holding a zero byte ("x\0.png" would read "x").
PHYSFS_File* openReadNamed(const std::string& name);
// Why openWriteNamed or openReadNamed gave null for `name`.
std::string openNamedError(const std::string& name);
