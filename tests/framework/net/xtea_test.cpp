// XTEA against the published test vectors (words read big-endian from the vectors' bytes): the
// client's cipher over the wire's little-endian blocks, and the game-server stand-in's reference.
#include <framework/net/Xtea.h>
#include <gtest/gtest.h>
#include <support/GameServer.h>

namespace {

struct Vector
{
    const char* key;
    const char* plain;
    const char* cipher;
};

constexpr Vector vectors[] = {
    {"000102030405060708090a0b0c0d0e0f", "4142434445464748", "497df3d072612cb5"},
    {"000102030405060708090a0b0c0d0e0f", "4141414141414141", "e78f2d13744341d8"},
    {"000102030405060708090a0b0c0d0e0f", "5a5b6e278948d77f", "4141414141414141"},
    {"00000000000000000000000000000000", "4142434445464748", "a0390589f8b8efa5"},
    {"00000000000000000000000000000000", "4141414141414141", "ed23375a821a8c2d"},
    {"00000000000000000000000000000000", "70e1225d6e4e7655", "4141414141414141"},
};

uint32_t wordBE(const std::string& hex, size_t word)
{
    return static_cast<uint32_t>(std::stoul(hex.substr(word * 8, 8), nullptr, 16));
}

// The vector's two words as the wire holds them: each little-endian.
std::string wireBlock(const std::string& hex)
{
    std::string block;
    standin::putLE(block, wordBE(hex, 0), 4);
    standin::putLE(block, wordBE(hex, 1), 4);
    return block;
}

TEST(Xtea, MatchesThePublishedVectorsBothWays)
{
    for (const auto& v : vectors) {
        const xtea::Key key{wordBE(v.key, 0), wordBE(v.key, 1), wordBE(v.key, 2), wordBE(v.key, 3)};
        const std::string plain = wireBlock(v.plain), cipher = wireBlock(v.cipher);

        std::string twoBlocks = plain + plain; // each block on its own: no chaining
        xtea::encrypt(reinterpret_cast<uint8*>(twoBlocks.data()), twoBlocks.size(), key);
        EXPECT_EQ(twoBlocks, cipher + cipher) << v.plain;
        xtea::decrypt(reinterpret_cast<uint8*>(twoBlocks.data()), twoBlocks.size(), key);
        EXPECT_EQ(twoBlocks, plain + plain) << v.cipher;

        uint32_t y = wordBE(v.plain, 0), z = wordBE(v.plain, 1);
        standin::xteaEncipher(y, z, key);
        EXPECT_EQ(y, wordBE(v.cipher, 0)) << "stand-in " << v.plain;
        EXPECT_EQ(z, wordBE(v.cipher, 1)) << "stand-in " << v.plain;
        standin::xteaDecipher(y, z, key);
        EXPECT_EQ(y, wordBE(v.plain, 0)) << "stand-in " << v.cipher;
    }
}

} // namespace
