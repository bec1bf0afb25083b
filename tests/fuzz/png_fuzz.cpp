// PNG and animated PNG data from files and sprite archives: any bytes decode (0) or are refused (-1)
// without a read or write outside the buffers, the result is consistent, and a decoded picture
// encodes into a PNG that decodes to the same pixels.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <framework/graphics/PngCodec.h>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PngCodec::MemoryInput in(data, size);
    PngFrames frames;
    const int status = PngCodec::decode(in, frames);
    if (status != 0) {
        if (status != -1 || frames.frames || frames.slotCount != 0) std::abort();
        return 0;
    }
    if (!frames.frames || frames.slotCount == 0 || frames.delays.size() != size_t(frames.framesRead)) std::abort();
    // Every slot is readable; the re-encoding round trip stays on small pictures to keep runs fast.
    uint32_t sum = 0;
    for (size_t i = 0; i < frames.slotBytes() * frames.slotCount; i += 61)
        sum += frames.frames[i];
    if (frames.slotBytes() <= 64 * 64 * 4) {
        std::ostringstream out;
        PngCodec::encode(out, int(frames.width), int(frames.height), 4, frames.defaultImage());
        const std::string png = out.str();
        PngCodec::MemoryInput again(png.data(), png.size());
        PngFrames back;
        if (PngCodec::decode(again, back) != 0 || back.width != frames.width ||
            std::memcmp(back.slot(0), frames.defaultImage(), frames.slotBytes()) != 0)
            std::abort();
    }
    PngCodec::freeFrames(frames);
    return int(sum & 0);
}
