#pragma once

// PNG and animated PNG over zlib: any PNG decodes into 8-bit RGBA slots, one RGBA picture encodes
// into an 8-bit RGBA PNG. Each call works on its own stream and buffers, so decodes may run on several
// threads at once. Sizes in pixels, delays in milliseconds.
#include <cstdlib>
#include <framework/stdext/types.h>
#include <istream>
#include <memory>
#include <ostream>
#include <streambuf>
#include <vector>

// The decoder's result; every field is zero before a decode.
struct PngFrames
{
    struct FreeBytes
    {
        void operator()(uint8* p) const { std::free(p); }
    };

    // slotCount zero-filled RGBA slots of width * height * 4 bytes, rows from the top. Slot 0 holds
    // the image data that precedes the first fcTL; the k-th fcTL's frame is composed into slot k + 1.
    std::unique_ptr<uint8[], FreeBytes> frames;
    uint32 slotCount = 0;
    uint32 width = 0;
    uint32 height = 0;
    int firstFrame = 0; // 1 when an fcTL came before any image data
    int framesRead = 0; // fcTL chunks read
    uint8 bytesPerPixel = 0;
    uint8 colorType = 0;
    int frameCount = 0; // from acTL; 1 without one
    int playCount = 0;
    std::vector<uint16> delays; // one per fcTL read

    size_t slotBytes() const { return size_t(width) * height * 4; }
    const uint8* slot(uint32 index) const { return frames.get() + slotBytes() * index; }
    // The still picture of the data: slot 1 after a leading fcTL, else slot 0 (also when the flag
    // points past the slots).
    const uint8* defaultImage() const { return slot(uint32(firstFrame) < slotCount ? uint32(firstFrame) : 0); }
};

namespace PngCodec {

// 0 on success, also when the data ends early or is damaged (the frames composed so far stay);
// -1, with an empty result, when the data is not a PNG or its sizes are refused.
int decode(std::istream& in, PngFrames& result);
// Releases the slots and the delays.
void freeFrames(PngFrames& result);
// An 8-bit RGBA PNG of the pixels (`channels` must be 4). Writes nothing when its buffers cannot
// be allocated.
void encode(std::ostream& out, int width, int height, int channels, const uint8* pixels);

// An input stream over bytes the caller keeps alive while it is read.
class MemoryInput : private std::streambuf, public std::istream
{
public:
    MemoryInput(const void* data, size_t size) : std::istream(static_cast<std::streambuf*>(this))
    {
        char* begin = static_cast<char*>(const_cast<void*>(data));
        setg(begin, begin, begin + size);
    }
};

} // namespace PngCodec
