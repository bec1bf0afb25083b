#pragma once

// What the PNG decoder and encoder share: the signature, big-endian fields, the Paeth predictor, and
// the decoder's row machinery (PngCodecRows.cpp).
#include <cstdlib>
#include <framework/stdext/types.h>
#include <vector>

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

// The colour tables of one decode: a grey-ramp palette and opaque alpha until PLTE and tRNS say
// otherwise, and the colour keys of grey and RGB pictures.
struct PixelFormat
{
    uint8 colorType = 0, depth = 0;
    bool hasTransparency = false;
    uint16 key[3] = {0, 0, 0};
    uint8 palette[768];
    uint8 alpha[256];
    uint32 lut[256]; // palette and alpha as RGBA bytes in memory order

    PixelFormat();
    void buildLut();
};

// Blend "over" of `count` source pixels onto the destination, in the integer arithmetic of APNG.
void blendOver(uint8* dst, const uint8* src, uint32 count);

// The rows of one frame, turned into RGBA as the inflated bytes arrive: each row is unfiltered
// against the previous row of its pass and expanded into the sink (pixel (x, y) of the frame at
// sink + y * stride + x * 4). Interlaced frames are spread over the sink pass by pass.
class FrameRows
{
public:
    void start(const PixelFormat& format, uint32 bitsPerPixel, bool interlaced, uint32 width, uint32 height,
               uint8* sink, size_t stride);
    // Where the sink lies from `base`, to move it with the buffer that holds it.
    size_t sinkOffset(const uint8* base) const { return size_t(m_sink - base); }
    void moveSink(uint8* sink) { m_sink = sink; }
    // Where the next inflated bytes go, and how many fit.
    uint8* space(size_t& room);
    // Takes `count` bytes written at space(); complete rows reach the sink.
    void commit(size_t count);
    bool complete() const { return m_pass >= m_passCount; }
    // The rows the data did not reach are taken as zero bytes.
    void finish();

private:
    void beginPass();
    void row(uint8* data);

    const PixelFormat* m_format = nullptr;
    uint32 m_bitsPerPixel = 0, m_distance = 1, m_width = 0, m_height = 0;
    bool m_interlaced = false;
    uint8* m_sink = nullptr;
    size_t m_stride = 0;
    int m_pass = 0, m_passCount = 0;
    uint32 m_passWidth = 0, m_passHeight = 0, m_y = 0;
    size_t m_rowBytes = 0; // of the current pass, without the filter byte
    std::vector<uint8> m_window, m_prevRow, m_zeros, m_pixels;
    const uint8* m_prev = nullptr;
    size_t m_fill = 0;
};

} // namespace PngCodec::detail
