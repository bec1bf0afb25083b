#pragma once

#include <cstdint>
#include <cstring>

namespace stdext {

// Takes a T from the bytes at `at` and moves past it; false, `at` left as it was, when fewer than
// sizeof(T) bytes remain before `end`. Little-endian machines only: the bytes are the value.
template<class T> [[gnu::always_inline]] inline bool take_bytes(const uint8_t*& at, const uint8_t* end, T& out)
{
    if (static_cast<size_t>(end - at) < sizeof(T)) return false;
    std::memcpy(&out, at, sizeof(T));
    at += sizeof(T);
    return true;
}

} // namespace stdext
