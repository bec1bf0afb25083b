/*
 * Rounds, draws random numbers and computes a checksum. Both random_range overloads and
 * seed_random work on one generator, built at the first call to any of them. After seeding, the
 * same calls in the same order repeat their results.
 */
#include <framework/stdext/numeric.h>

#include <cmath>
#include <limits>
#include <random>

namespace stdext {

namespace {

// Both ranges draw from it, so one seed replays every random pick of the program.
std::mt19937& generator()
{
    static std::mt19937 generator(std::random_device{}());
    return generator;
}

} // namespace

double round(double x)
{
    return x > 0.0 ? std::floor(x + 0.5) : std::ceil(x - 0.5);
}

int random_range(int min, int max)
{
    if (min > max) std::swap(min, max);
    uint32 d;
    // Draws again until the top bit is clear, so one call may use up several generator values.
    do {
        d = generator()();
    } while (d >= 0x80000000u);
    // Taken in 64 bits because 0..INT_MAX already spans 2^31 values.
    const int64 span = static_cast<int64>(max) - min + 1;
    return static_cast<int>(min + static_cast<int64>(d) % span);
}

float random_range(float min, float max)
{
    float u = static_cast<float>(generator()()) * 0x1p-32f;
    // A draw near 2^32 can round up to 2^32 as a float, making u exactly 1.
    if (u >= 1.0f) u = std::nextafter(1.0f, 0.0f);
    return (max - min) * u + min;
}

void seed_random(uint32 seed)
{
    generator().seed(seed);
}

uint32 adler32(const void* buffer, size_t size)
{
    constexpr uint32 mod = 65521;
    constexpr size_t block = 5552; // the most bytes before b can overflow 32 bits
    const auto* p = static_cast<const uint8*>(buffer);
    uint32 a = 1, b = 0;
    while (size > 0) {
        size_t n = size < block ? size : block;
        size -= n;
        while (n >= 8) {
            a += p[0], b += a;
            a += p[1], b += a;
            a += p[2], b += a;
            a += p[3], b += a;
            a += p[4], b += a;
            a += p[5], b += a;
            a += p[6], b += a;
            a += p[7], b += a;
            p += 8;
            n -= 8;
        }
        while (n--) {
            a += *p++;
            b += a;
        }
        a %= mod;
        b %= mod;
    }
    // The single byte 97 gives a = b = 98, so 0x00620062.
    return (b << 16) | a;
}

} // namespace stdext
