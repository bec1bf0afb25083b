/*
 * Both directions pass their cycle loop to one shared block walker, and decryption undoes
 * encryption's steps in reverse, so the two loops must change together.
 */
#include <bit>
#include <cstring>
#include <framework/net/Xtea.h>

namespace {

constexpr uint32 Delta = 0x9E3779B9;
constexpr uint32 DecryptSum = 0xC6EF3720; // Delta * 32, modulo 2^32

static_assert(std::endian::native == std::endian::little, "block words are copied as they lie in memory");

// Runs the cipher on the two words of each whole block, in place.
template<typename Cipher> void eachBlock(uint8* data, size_t size, Cipher&& cipher)
{
    // Adding to offset, not subtracting from size, keeps sizes below 8 from wrapping; size 20
    // gives blocks at 0 and 8.
    for (size_t offset = 0; offset + 8 <= size; offset += 8) {
        uint8* block = data + offset;
        uint32 y, z;
        // memcpy lets data start at any alignment.
        std::memcpy(&y, block, 4);
        std::memcpy(&z, block + 4, 4);
        cipher(y, z);
        std::memcpy(block, &y, 4);
        std::memcpy(block + 4, &z, 4);
    }
}

} // namespace

void xtea::encrypt(uint8* data, size_t size, const Key& key)
{
    eachBlock(data, size, [&key](uint32& y, uint32& z) {
        uint32 sum = 0;
        for (int cycle = 0; cycle < 32; ++cycle) {
            // In the first cycle sum is 0, so y takes key[0]; z then takes key[3], picked by bits
            // 11 and 12 of Delta.
            y += (((z << 4) ^ (z >> 5)) + z) ^ (sum + key[sum & 3]);
            sum += Delta;
            z += (((y << 4) ^ (y >> 5)) + y) ^ (sum + key[(sum >> 11) & 3]);
        }
    });
}

void xtea::decrypt(uint8* data, size_t size, const Key& key)
{
    eachBlock(data, size, [&key](uint32& y, uint32& z) {
        uint32 sum = DecryptSum;
        for (int cycle = 0; cycle < 32; ++cycle) {
            // z goes first because encryption changed it last, using the y and sum held here; sum
            // is back at 0 after 32 cycles.
            z -= (((y << 4) ^ (y >> 5)) + y) ^ (sum + key[(sum >> 11) & 3]);
            sum -= Delta;
            y -= (((z << 4) ^ (z >> 5)) + z) ^ (sum + key[sum & 3]);
        }
    });
}
