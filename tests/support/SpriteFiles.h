#pragma once

// Sprite files written byte by byte for the sprite tests: the classic file, the own enciphered format
// and the CWM archive, with the pixel runs spelled out; and a look at a decoded image's pixels.
#include <cstdint>
#include <framework/graphics/Image.h>
#include <framework/resources/Crypt.h>
#include <optional>
#include <string>
#include <support/LittleEndian.h>
#include <vector>

namespace sprfile {

using standin::le;

// One run: the transparent count, the coloured count and the coloured pixels' bytes.
inline std::string pixelRun(int transparent, int colored, const std::string& pixels)
{
    return le(transparent, 2) + le(colored, 2) + pixels;
}

inline std::string repeat(const std::string& pixel, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += pixel;
    return out;
}

// Signature, count (U32 or U16), the address table and each sprite (colour key, U16 size, pixel data)
// in id order; an empty optional is a blank sprite (address 0).
inline std::string classic(uint32_t signature, const std::vector<std::optional<std::string>>& sprites,
                           bool u32Count = false)
{
    const std::string head = le(signature, 4) + le(uint32_t(sprites.size()), u32Count ? 4 : 2);
    std::string table, data;
    const size_t dataStart = head.size() + sprites.size() * 4;
    for (const auto& sprite : sprites) {
        table += le(sprite ? uint32_t(dataStart + data.size()) : 0, 4);
        if (sprite) data += std::string("\xFF\x00\xFF", 3) + le(uint32_t(sprite->size()), 2) + *sprite;
    }
    return head + table + data;
}

// "ZUKX", the header value, the count and each payload (format byte and runs) enciphered with its id
// plus the header value; an empty payload is a blank sprite.
inline std::string own(uint32_t header, const std::vector<std::string>& payloads)
{
    std::string out = "ZUKX" + le(header, 4) + le(uint32_t(payloads.size()), 4);
    for (size_t i = 0; i < payloads.size(); ++i) {
        std::string payload = payloads[i];
        g_crypt.blockEncrypt(reinterpret_cast<uint8_t*>(payload.data()), int(payload.size()), i + 1 + header);
        out += le(uint32_t(payload.size()), 2) + payload;
    }
    return out;
}

// A payload of an own-format file as stored, deciphered.
inline std::string decipher(std::string payload, uint64_t key)
{
    g_crypt.blockDecrypt(reinterpret_cast<uint8_t*>(payload.data()), int(payload.size()), key);
    return payload;
}

struct CwmEntry
{
    std::string name;
    std::string data;
};

// Version, sprite size, the directory and the data area, each entry's data right after the previous.
inline std::string cwm(int version, int spriteSize, const std::vector<CwmEntry>& entries)
{
    std::string out = le(version, 1) + le(spriteSize, 2) + le(uint32_t(entries.size()), 4), data;
    for (const auto& entry : entries) {
        out += le(uint32_t(data.size()), 4) + le(uint32_t(entry.data.size()), 4);
        out += le(uint32_t(entry.name.size()), 2) + entry.name;
        data += entry.data;
    }
    return out + data;
}

// Pixel i of an RGBA image as 0xRRGGBBAA, so a failure prints it readably.
inline uint32_t pixel(const Image& image, int i)
{
    const uint8_t* p = image.getPixelData() + size_t(i) * 4;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The pixels that are not transparent black, as (index, 0xRRGGBBAA) pairs.
inline std::vector<std::pair<int, uint32_t>> painted(const Image& image)
{
    std::vector<std::pair<int, uint32_t>> out;
    for (int i = 0; i < image.getPixelCount(); ++i)
        if (pixel(image, i) != 0) out.emplace_back(i, pixel(image, i));
    return out;
}

} // namespace sprfile
