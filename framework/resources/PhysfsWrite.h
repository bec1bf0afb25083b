#pragma once

// Opening files of the write directory for writing. The file system reads a name only up to a zero
// byte, so such a name is refused: "x\0.tmp" would open "x" itself, and "x\0" would write over it.
#include <physfs.h>
#include <string>

// PHYSFS_openWrite, or null for a name holding a zero byte.
PHYSFS_File* openWriteNamed(const std::string& name);
// Why openWriteNamed gave null for `name`.
std::string openWriteError(const std::string& name);
