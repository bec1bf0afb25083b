#pragma once

// The XTEA block cipher (32 cycles, delta 0x9E3779B9) as the game frame uses it: 8-byte blocks of two
// little-endian words, each block on its own (no chaining), in place. Any thread.
#include <array>
#include <cstddef>
#include <framework/stdext/types.h>

namespace xtea {

using Key = std::array<uint32, 4>;

// `size` is a multiple of 8; a trailing partial block is left as it is.
void encrypt(uint8* data, size_t size, const Key& key);
void decrypt(uint8* data, size_t size, const Key& key);

} // namespace xtea
