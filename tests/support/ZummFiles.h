#pragma once

// ZUMM minimap files written byte by byte for the minimap tests: the header, block records with their
// zlib data, and the end record.
#include <cstdint>
#include <string>
#include <support/LittleEndian.h>
#include <zlib.h>

namespace zumm {

constexpr int kBlockBytes = 64 * 64 * 3;

// Magic, data start, version, flags 0 and the description "ZUMM 1.0" (22 bytes as written).
inline std::string header(uint16_t version = 1, uint16_t dataStart = 22, const std::string& magic = "ZUMM")
{
    using standin::le;
    return magic + le(dataStart, 2) + le(version, 2) + le(0, 4) + le(8, 2) + "ZUMM 1.0";
}

inline std::string compressed(const std::string& plain, int level = 3)
{
    uLongf size = compressBound(uLong(plain.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(plain.data()),
              uLong(plain.size()), level);
    out.resize(size);
    return out;
}

inline std::string uncompressed(const std::string& data, size_t size = kBlockBytes)
{
    std::string out(size, '\0');
    uLongf got = size;
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &got, reinterpret_cast<const Bytef*>(data.data()),
                   uLong(data.size())) != Z_OK)
        return {};
    out.resize(got);
    return out;
}

// The block records, every one (flags, colour, speed), with `at` set to `special` (3 bytes).
inline std::string records(const std::string& every, int at = -1, const std::string& special = {})
{
    std::string out;
    for (int i = 0; i < kBlockBytes / 3; ++i)
        out += i == at ? special : every;
    return out;
}

// x, y, z, the data's length and the data.
inline std::string block(uint16_t x, uint16_t y, uint8_t z, const std::string& data)
{
    using standin::le;
    return le(x, 2) + le(y, 2) + le(z, 1) + le(uint32_t(data.size()), 2) + data;
}

inline const std::string end = "\xFF\xFF\xFF\xFF\xFF";

} // namespace zumm
