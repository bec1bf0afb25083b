/*
 * Converts sprite pixels to runs and back. decodeRuns walks a byte buffer and moves a Cursor over
 * the image; the cursor does the clipping, so counts in the data may exceed the image. encodeRuns
 * splits the image by alpha and hands each transparent stretch, with the coloured one after it, to
 * addRun, which cuts them to 16-bit counts. Runs must be decoded with the channel count they were
 * encoded with.
 */
#include <algorithm>
#include <client/data/SpritePixels.h>
#include <cstring>
#include <framework/graphics/Image.h>
#include <framework/resources/FileStream.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>

namespace spritepixels {

Cursor::Cursor(Image& image) : m_pixels(image.getPixelData()), m_total(uint64(image.getPixelCount())) {}

uint32 Cursor::room(uint32 wanted) const
{
    // The subtraction is unsigned and would wrap once skip has passed the end, so full() is tested
    // first.
    return full() ? 0 : uint32(std::min<uint64>(wanted, m_total - m_pos));
}

void Cursor::put(const uint8* source, uint32 count, int channels)
{
    count = room(count);
    // An empty run may come with no source at all: memcpy must not see it.
    if (count == 0) return;
    uint8* out = m_pixels + m_pos * 4;
    if (channels == 4) {
        std::memcpy(out, source, size_t(count) * 4);
    } else {
        for (uint32 i = 0; i < count; ++i, out += 4, source += 3) {
            std::memcpy(out, source, 3);
            out[3] = 255;
        }
    }
    m_pos += count;
}

void readExact(FileStream& fin, uint8* buffer, uint32 size)
{
    // A size of 0 reads nothing and cannot fail.
    if (size > 0 && fin.read(buffer, size, 1) != 1)
        stdext::throw_exception(stdext::format("in file '%s': read failed", fin.name()));
}

void decodeRuns(const uint8* data, size_t size, int channels, Image& image)
{
    Cursor cursor(image);
    const uint8* at = data;
    const uint8* end = data + size;
    while (end - at >= 4 && !cursor.full()) {
        const uint16 transparent = uint16(at[0] | at[1] << 8);
        const uint16 colored = uint16(at[2] | at[3] << 8);
        at += 4;
        cursor.skip(transparent);
        // Whole pixels left in the buffer: with 10 bytes, 3 channels and a count of 5, three
        // pixels are written and decoding stops.
        const size_t whole = size_t(end - at) / channels;
        cursor.put(at, uint32(std::min<size_t>(colored, whole)), channels);
        if (colored > whole) break; // the data ends inside the run
        at += size_t(colored) * channels;
    }
}

namespace {

void addU16(std::string& out, uint32 value)
{
    out += char(value & 0xFF);
    out += char(value >> 8 & 0xFF);
}

void addRun(std::string& out, uint64 transparent, const uint8* pixels, uint64 colored, int channels)
{
    // 70000 transparent pixels become (65535, 0), then 4465 in the next run.
    for (; transparent > 0xFFFF; transparent -= 0xFFFF) {
        addU16(out, 0xFFFF);
        addU16(out, 0);
    }
    // Runs once even without coloured pixels, or trailing transparent ones would be lost.
    do {
        const uint32 part = uint32(std::min<uint64>(colored, 0xFFFF));
        addU16(out, uint32(transparent));
        addU16(out, part);
        for (uint32 i = 0; i < part; ++i, pixels += 4)
            out.append(reinterpret_cast<const char*>(pixels), channels);
        // Only the first part carries the gap; later parts follow directly.
        transparent = 0;
        colored -= part;
    } while (colored > 0);
}

} // namespace

std::string encodeRuns(const Image& image, int channels)
{
    const uint8* pixels = image.getPixelData();
    const uint64 total = uint64(image.getPixelCount());
    std::string out;
    uint64 i = 0;
    while (i < total) {
        const uint64 runStart = i;
        while (i < total && pixels[i * 4 + 3] == 0)
            ++i;
        const uint64 coloredStart = i;
        // With 3 channels partial alpha is dropped and decodes as 255.
        while (i < total && pixels[i * 4 + 3] != 0)
            ++i;
        addRun(out, coloredStart - runStart, pixels + coloredStart * 4, i - coloredStart, channels);
    }
    return out;
}

bool hasPartialAlpha(const Image& image)
{
    const uint8* pixels = image.getPixelData();
    for (int i = 0; i < image.getPixelCount(); ++i)
        if (pixels[i * 4 + 3] != 0 && pixels[i * 4 + 3] != 255) return true;
    return false;
}

} // namespace spritepixels
