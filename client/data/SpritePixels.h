#pragma once

// The run encoding of sprite pixels shared by the sprite readers and writers: runs of a U16 count of
// transparent pixels, a U16 count of coloured pixels and those pixels, 3 bytes (R, G, B; alpha 255) or
// 4 (R, G, B, A) each, left to right and top to bottom. Nothing here ever writes past the image.
#include <framework/graphics/declarations.h>
#include <framework/resources/declarations.h>
#include <framework/stdext/types.h>
#include <string>

namespace spritepixels {

// The write position in an RGBA image, in pixels; it may pass the end, after which nothing is written.
class Cursor
{
public:
    explicit Cursor(Image& image);
    bool full() const { return m_pos >= m_total; }
    void skip(uint32 pixels) { m_pos += pixels; }
    // How many of `wanted` pixels still fit.
    uint32 room(uint32 wanted) const;
    // Writes count pixels (at most room(count)) of `channels` bytes each.
    void put(const uint8* source, uint32 count, int channels);

private:
    uint8* m_pixels;
    uint64 m_total;
    uint64 m_pos = 0;
};

// Exactly `size` bytes, or the stream's "read failed".
void readExact(FileStream& fin, uint8* buffer, uint32 size);

// Runs from a buffer into the image, up to the end of the buffer or of the image, whichever comes first.
void decodeRuns(const uint8* data, size_t size, int channels, Image& image);

// The image's runs with `channels` bytes per coloured pixel (alpha 0 is transparent). Trailing
// transparent pixels end with a run of no coloured pixels; counts above 65535 continue in another run.
std::string encodeRuns(const Image& image, int channels);

// Whether a pixel is neither transparent nor opaque.
bool hasPartialAlpha(const Image& image);

} // namespace spritepixels
