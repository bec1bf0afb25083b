#pragma once

// Digests, Base64, raw RSA, the XXTEA block cipher, UUIDs and the machine-bound text encryption
// (g_crypt). Not locked: the logic thread uses it (and the main thread during start-up). g_crypt owns
// its RSA key; the byte buffers of the block and RSA operations stay the caller's and are changed in
// place. Sizes are bytes. No OpenSSL or Boost header reaches the includers of this file.
#include <framework/stdext/types.h>

#include <string>

struct rsa_st;

namespace CryptConstants {

// Key words 2 and 3 of the block cipher (low half in word 2). Every container and sprite file written
// with one value can only be read with the same one, so the default never changes; a deployment that
// wants its own value sets the environment variable below (16 hexadecimal digits, "0x" allowed) for
// the program, which reads it before the first file (Crypt::loadBlockKeySetting). A secret of the
// data files: never logged.
constexpr uint64 BlockKeyDefault = 0x8F4B1E6D2C93A57BULL;
constexpr const char* BlockKeySetting = "VELORIX_BLOCK_KEY";

// Multipliers folding the 16 bytes of the name-based UUID into the 8-byte machine key. Every text that
// g_crypt.encrypt ever wrote depends on them: fixed forever.
constexpr uint64 MachineKeyFold1 = 0x9E3779B97F4A7C15ULL;
constexpr uint64 MachineKeyFold2 = 0xBF58476D1CE4E5B9ULL;
constexpr uint64 MachineKeyFold3 = 0x94D049BB133111EBULL;

constexpr uint32 BlockDelta = 0x9E3779B9u;

} // namespace CryptConstants

class Crypt
{
public:
    Crypt();
    ~Crypt();
    Crypt(const Crypt&) = delete;
    Crypt& operator=(const Crypt&) = delete;

    std::string base64Encode(const std::string& decoded);
    std::string base64Decode(const std::string& encoded);
    std::string xorCrypt(const std::string& buffer, const std::string& key);

    std::string md5Encode(const std::string& text, bool upperCase);
    std::string sha1Encode(const std::string& text, bool upperCase);
    std::string sha256Encode(const std::string& text, bool upperCase);
    std::string sha512Encode(const std::string& text, bool upperCase);
    std::string crc32(const std::string& text, bool upperCase);
    // The same over raw bytes, for bodies too large to copy into a text first.
    std::string crc32Bytes(const uint8* data, size_t size, bool upperCase);

    // Raw RSA without padding. Keys come from decimal texts; a text that is not a whole decimal
    // number, or a private key set before the public one, leaves no usable key behind: every
    // operation then answers failure (size 0) instead of reaching OpenSSL with half a key.
    void rsaGenerateKey(int bits, int e);
    void rsaSetPublicKey(const std::string& n, const std::string& e);
    void rsaSetPrivateKey(const std::string& p, const std::string& q, const std::string& d);
    bool rsaCheckKey();
    // Exactly one block of rsaGetSize() bytes, in place; false leaves the buffer as it was.
    bool rsaEncrypt(uint8* msg, int size);
    bool rsaDecrypt(uint8* msg, int size);
    int rsaGetSize();

    // XXTEA over the whole 32-bit words of the buffer (little-endian); fewer than 8 bytes stay as they
    // are, and so do the last size % 4 bytes.
    void blockEncrypt(uint8* buffer, int size, uint64 key);
    void blockDecrypt(uint8* buffer, int size, uint64 key);
    void setBlockKeyConstant(uint64 value) { m_blockKeyConstant = value; }
    // The constant from the setting, the default when it is unset or empty; false (the constant
    // unchanged) when it holds anything but a 64-bit hexadecimal number.
    bool loadBlockKeySetting();
    uint64 getBlockKeyConstant() const { return m_blockKeyConstant; }

    std::string genUUID();

    // The parts of the machine key that name the program, for every Crypt, installed by the layers
    // that know them during static initialisation: the compact application name (the application)
    // and the CPU and OS names (the platform). A part without a source is empty.
    using NameSource = std::string (*)();
    using SystemNameSource = NameSource;
    static void setAppNameSource(NameSource source);
    static void setSystemNameSource(SystemNameSource source);
    std::string getMachineKey(bool machineBound);
    // The 8 key bytes folded from the 16 bytes of the name-based UUID.
    static std::string foldMachineKey(const uint8 uuid[16]);
    std::string encryptString(const std::string& text, bool machineBound);
    std::string decryptString(const std::string& text, bool machineBound);
    std::string encrypt(const std::string& text) { return encryptString(text, true); }
    std::string decrypt(const std::string& text) { return decryptString(text, true); }
    std::string getMachineUUID();
    bool setMachineUUID(const std::string& text);

private:
    void resetRsa();

    uint8 m_machineUUID[16] = {};
    rsa_st* m_rsa = nullptr;
    uint64 m_blockKeyConstant = CryptConstants::BlockKeyDefault;
};

extern Crypt g_crypt;
