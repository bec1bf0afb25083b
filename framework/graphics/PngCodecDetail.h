#pragma once

// What the PNG decoder and encoder share: the signature, big-endian fields and the Paeth predictor.
#include <cstdlib>
#include <framework/stdext/types.h>

namespace PngCodec::detail {

inline constexpr uint8 kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

inline uint32 be32(const uint8* p)
{
    return (uint32(p[0]) << 24) | (uint32(p[1]) << 16) | (uint32(p[2]) << 8) | uint32(p[3]);
}

inline uint16 be16(const uint8* p)
{
    return uint16((p[0] << 8) | p[1]);
}

inline void putBe32(uint8* p, uint32 v)
{
    p[0] = uint8(v >> 24);
    p[1] = uint8(v >> 16);
    p[2] = uint8(v >> 8);
    p[3] = uint8(v);
}

// a left, b above, c above-left.
inline int paeth(int a, int b, int c)
{
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

} // namespace PngCodec::detail
