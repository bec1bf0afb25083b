#pragma once

// PNG encoding and decoding over zlib. Pure functions on byte buffers: any thread.
// Decoding gives 4 bytes per pixel (red first) for every colour type and bit depth, interlaced or not;
// an animated PNG gives its default image. Units: pixels.
#include <framework/stdext/types.h>
#include <string>
#include <vector>

namespace PngCodec {

struct Decoded
{
    int width = 0;
    int height = 0;
    std::vector<uint8> pixels; // width * height * 4
};

// An 8-bit PNG of `channels` (1 grey, 2 grey+alpha, 3 RGB, 4 RGBA) bytes per pixel, rows from the top.
std::string encode(int width, int height, int channels, const uint8* pixels);
// False, with `error` set, for data that is not a PNG this decoder understands.
bool decode(const uint8* data, size_t length, Decoded& out, std::string& error);

} // namespace PngCodec
