#pragma once

// Little-endian fields for the stand-ins of the network tests and the data files the tests build,
// written apart from the client's code. Free of socket headers, so the asio stand-ins and the POSIX
// ones can both include it.
#include <cstdint>
#include <string>

namespace standin {

inline void putLE(std::string& out, uint32_t value, int width)
{
    for (int i = 0; i < width; ++i)
        out += static_cast<char>(value >> (8 * i));
}

// The value's low `width` bytes, least significant first.
inline std::string le(uint32_t value, int width)
{
    std::string out;
    putLE(out, value, width);
    return out;
}

inline uint32_t getLE(const char* in, int width)
{
    uint32_t value = 0;
    for (int i = 0; i < width; ++i)
        value |= uint32_t(static_cast<uint8_t>(in[i])) << (8 * i);
    return value;
}

inline uint32_t getLE(const std::string& in, size_t at, int width)
{
    return getLE(in.data() + at, width);
}

} // namespace standin
