// The RSA key stays on OpenSSL's RSA object: raw RSA without padding has no EVP form that keeps the
// in-place block semantics the protocol relies on. Its deprecation warnings are silenced here only.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <framework/resources/Crypt.h>

#include <framework/stdext/Logger.h>
#include <framework/stdext/format.h>

#include <boost/uuid/name_generator_sha1.hpp>
#include <boost/uuid/nil_generator.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

Crypt g_crypt;

namespace {
// constinit makes both pointers null before any dynamic initialiser runs, so other source files
// may install their functions during static initialisation in whatever order, and nothing here
// resets them later.
constinit std::atomic<Crypt::NameSource> s_appNameSource{nullptr};
constinit std::atomic<Crypt::SystemNameSource> s_systemNameSource{nullptr};
} // namespace

void Crypt::setAppNameSource(NameSource source) { s_appNameSource.store(source); }
void Crypt::setSystemNameSource(SystemNameSource source) { s_systemNameSource.store(source); }

namespace {

const char* const kBase64Chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverse of kBase64Chars: the ranges must give each character its index in that table. -1 marks a
// character outside it, which base64Decode takes as the end of the input.
int base64Value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

uint32 loadLE32(const uint8* p)
{
    uint32 v;
    // memcpy rather than a cast, because p may point at an unaligned byte of a buffer.
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap32(v);
    return v;
}

void storeLE32(uint8* p, uint32 v)
{
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

uint64 loadLE64(const uint8* p)
{
    return uint64(loadLE32(p)) | (uint64(loadLE32(p + 4)) << 32);
}

uint32 adler32Of(const std::string& s)
{
    return static_cast<uint32>(adler32_z(1, reinterpret_cast<const Bytef*>(s.data()), s.size()));
}

// Two digits per byte, high half first, so the text is twice the digest's length. If OpenSSL
// refuses the digest, the result is empty.
std::string hexDigest(const EVP_MD* md, const std::string& text, bool upperCase)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, md, nullptr) != 1)
        return {};
    static const char* const upper = "0123456789ABCDEF";
    static const char* const lower = "0123456789abcdef";
    const char* digits = upperCase ? upper : lower;
    std::string result;
    result.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        result.push_back(digits[digest[i] >> 4]);
        result.push_back(digits[digest[i] & 15]);
    }
    return result;
}

// No RSA key is longer than OpenSSL works with; reading a longer number and checking a key made of
// it would take minutes.
constexpr size_t maxKeyDigits = OPENSSL_RSA_MAX_MODULUS_BITS * 30103 / 100000 + 1;

// A whole, non-empty decimal number of a key's size or nothing: BN_dec2bn alone would take "12ab"
// as 12.
BIGNUM* parseDecimal(const std::string& text)
{
    // The length check comes first, so an overlong text never reaches the slow conversion. For a
    // limit of 16384 bits, maxKeyDigits is 4932 + 1 = 4933, and leading zeros count too.
    if (text.empty() || text.size() > maxKeyDigits ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return nullptr;
    BIGNUM* bn = nullptr;
    // BN_dec2bn returns the number of digits it took, 0 on failure, so a failed call stops here
    // before BN_num_bits sees a null number. The bit check is still needed: the largest number of
    // maxKeyDigits digits can be a few bits over the limit.
    if (BN_dec2bn(&bn, text.c_str()) != static_cast<int>(text.size()) ||
        BN_num_bits(bn) > OPENSSL_RSA_MAX_MODULUS_BITS) {
        BN_free(bn);
        return nullptr;
    }
    return bn;
}

std::string lastOpenSslError()
{
    char text[256];
    // Takes the newest error and then empties the queue, so that a later failure does not report
    // this one again.
    ERR_error_string_n(ERR_peek_last_error(), text, sizeof(text));
    ERR_clear_error();
    return text;
}

// Expands in place and reads the locals y, z, sum, k, p and e of blockEncrypt and blockDecrypt, so
// those names must keep their meaning there: z is the word before word p, y the word after it,
// both wrapping round the buffer.
#define XXTEA_MX (((z >> 5 ^ y << 2) + (y >> 3 ^ z << 4)) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z)))

} // namespace

Crypt::Crypt() : m_rsa(RSA_new()) {}

Crypt::~Crypt()
{
    RSA_free(m_rsa);
}

// OpenSSL's set0 functions replace key parts but cannot remove them, so dropping a private
// exponent or factors takes a new, empty object.
void Crypt::resetRsa()
{
    RSA_free(m_rsa);
    m_rsa = RSA_new();
}

std::string Crypt::base64Encode(const std::string& decoded)
{
    std::string out;
    out.reserve((decoded.size() + 2) / 3 * 4);
    size_t i = 0;
    const auto* d = reinterpret_cast<const unsigned char*>(decoded.data());
    // Three bytes become four 6-bit indexes: "Man" is 0x4D616E, which splits into 19, 22, 5 and 46
    // and gives "TWFu".
    for (; i + 3 <= decoded.size(); i += 3) {
        uint32 v = (uint32(d[i]) << 16) | (uint32(d[i + 1]) << 8) | d[i + 2];
        out.push_back(kBase64Chars[(v >> 18) & 63]);
        out.push_back(kBase64Chars[(v >> 12) & 63]);
        out.push_back(kBase64Chars[(v >> 6) & 63]);
        out.push_back(kBase64Chars[v & 63]);
    }
    size_t rest = decoded.size() - i;
    // One or two bytes are left over; the missing ones count as zero bits and '=' fills the group.
    // "M" is 0x4D0000, indexes 19 and 16, so "TQ==".
    if (rest > 0) {
        uint32 v = uint32(d[i]) << 16;
        if (rest == 2)
            v |= uint32(d[i + 1]) << 8;
        out.push_back(kBase64Chars[(v >> 18) & 63]);
        out.push_back(kBase64Chars[(v >> 12) & 63]);
        out.push_back(rest == 2 ? kBase64Chars[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::string Crypt::base64Decode(const std::string& encoded)
{
    std::string out;
    out.reserve(encoded.size() / 4 * 3 + 2);
    uint32 acc = 0;
    int count = 0;
    // A line break also lies outside the alphabet, so wrapped text decodes only up to the end of
    // its first line.
    for (unsigned char c : encoded) {
        int v = base64Value(c);
        if (v < 0)
            break; // '=' or anything outside the alphabet ends the input
        acc = (acc << 6) | uint32(v);
        if (++count == 4) {
            out.push_back(char((acc >> 16) & 0xFF));
            out.push_back(char((acc >> 8) & 0xFF));
            out.push_back(char(acc & 0xFF));
            acc = 0;
            count = 0;
        }
    }
    // An unfinished group still carries whole bytes: two characters hold 12 bits, of which the low
    // 4 are padding, three hold 18 with 2 of padding. "TQ" gives 19 * 64 + 16 = 1232, and 1232 >>
    // 4 is 77, "M". A single character holds only 6 bits and is dropped.
    if (count == 2) {
        out.push_back(char((acc >> 4) & 0xFF));
    } else if (count == 3) {
        out.push_back(char((acc >> 10) & 0xFF));
        out.push_back(char((acc >> 2) & 0xFF));
    }
    return out;
}

std::string Crypt::xorCrypt(const std::string& buffer, const std::string& key)
{
    std::string out(buffer);
    // The key repeats over the buffer, and applying the same key twice restores the input. An
    // empty key returns the buffer unchanged, since the modulo below would divide by zero.
    if (key.empty())
        return out;
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = char(out[i] ^ key[i % key.size()]);
    return out;
}

std::string Crypt::md5Encode(const std::string& text, bool upperCase) { return hexDigest(EVP_md5(), text, upperCase); }
std::string Crypt::sha1Encode(const std::string& text, bool upperCase) { return hexDigest(EVP_sha1(), text, upperCase); }
std::string Crypt::sha256Encode(const std::string& text, bool upperCase) { return hexDigest(EVP_sha256(), text, upperCase); }
std::string Crypt::sha512Encode(const std::string& text, bool upperCase) { return hexDigest(EVP_sha512(), text, upperCase); }

std::string Crypt::crc32(const std::string& text, bool upperCase)
{
    return crc32Bytes(reinterpret_cast<const uint8*>(text.data()), text.size(), upperCase);
}

std::string Crypt::crc32Bytes(const uint8* data, size_t size, bool upperCase)
{
    uLong crc = crc32_z(0, data, size);
    // uLong has 64 bits on some platforms, and the mask keeps the text at 8 digits. Leading zeros
    // are kept, so no bytes give "00000000".
    return stdext::format(upperCase ? "%08lX" : "%08lx", static_cast<unsigned long>(crc & 0xFFFFFFFFu));
}

void Crypt::rsaGenerateKey(int, int)
{
    // Keys come from the scripts; the client never makes its own.
}

void Crypt::rsaSetPublicKey(const std::string& n, const std::string& e)
{
    BIGNUM* bn = parseDecimal(n);
    BIGNUM* be = parseDecimal(e);
    // A new key replaces every part of the old one: a private exponent, factors or CRT values kept
    // from it would no longer match (and fail the next key check).
    resetRsa();
    // RSA_set0_key takes over both numbers only when it succeeds. On failure they still belong to
    // this method, and BN_free accepts the null of a text that did not parse.
    if (!bn || !be || RSA_set0_key(m_rsa, bn, be, nullptr) != 1) {
        BN_free(bn);
        BN_free(be);
        resetRsa();
        g_logger.error("invalid RSA public key");
    }
}

void Crypt::rsaSetPrivateKey(const std::string& p, const std::string& q, const std::string& d)
{
    const BIGNUM* n = nullptr;
    RSA_get0_key(m_rsa, &n, nullptr, nullptr);
    BIGNUM* bp = parseDecimal(p);
    BIGNUM* bq = parseDecimal(q);
    BIGNUM* bd = parseDecimal(d);
    // Null for n and e keeps the ones already in the key, which OpenSSL allows only when they are
    // set; hence the public key must come first.
    bool ok = n && bp && bq && bd && RSA_set0_key(m_rsa, nullptr, nullptr, bd) == 1;
    if (ok) {
        bd = nullptr; // owned by the key now
        // If the factors are refused, bd is already null, so the frees below leave it alone and
        // resetRsa releases it with the key. Freeing it here as well would release it twice.
        ok = RSA_set0_factors(m_rsa, bp, bq) == 1;
        if (ok)
            return;
    }
    BN_free(bp);
    BN_free(bq);
    BN_free(bd);
    // The public half goes too: after a failure rsaGetSize answers 0 until rsaSetPublicKey is
    // called again.
    resetRsa();
    g_logger.error(n ? "invalid RSA private key" : "RSA private key set before the public key");
}

bool Crypt::rsaCheckKey()
{
    // Leftover errors of earlier calls are dropped, so the message logged below belongs to this
    // check.
    ERR_clear_error();
    // Needs the factors and the private exponent as well, so a key with only its public half fails
    // here. Past this point p, q and d are known to be present.
    if (RSA_check_key(m_rsa) != 1) {
        g_logger.error(stdext::format("RSA check failed - %s", lastOpenSslError()));
        return false;
    }

    // Derives the values for the faster private operation by the Chinese remainder theorem: d mod
    // (p - 1), d mod (q - 1) and the inverse of q mod p. For p = 11, q = 3, d = 7 they are 7, 1
    // and 4, as 3 * 4 = 12 leaves 1 mod 11.
    const BIGNUM *p = nullptr, *q = nullptr, *d = nullptr;
    RSA_get0_factors(m_rsa, &p, &q);
    RSA_get0_key(m_rsa, nullptr, nullptr, &d);
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* pm1 = BN_new();
    BIGNUM* qm1 = BN_new();
    BIGNUM* dmp1 = BN_new();
    BIGNUM* dmq1 = BN_new();
    BIGNUM* iqmp = BN_new();
    // The chain stops at the first failure, so no null from a failed allocation reaches the
    // arithmetic. RSA_set0_crt_params stands last because it hands the three results over to the
    // key.
    bool ok = ctx && pm1 && qm1 && dmp1 && dmq1 && iqmp
        && BN_sub(pm1, p, BN_value_one()) && BN_sub(qm1, q, BN_value_one())
        && BN_mod(dmp1, d, pm1, ctx) && BN_mod(dmq1, d, qm1, ctx)
        && BN_mod_inverse(iqmp, q, p, ctx)
        && RSA_set0_crt_params(m_rsa, dmp1, dmq1, iqmp) == 1;
    // Only on failure are the three results still ours to free; the helper numbers and the context
    // are released either way.
    if (!ok) {
        BN_free(dmp1);
        BN_free(dmq1);
        BN_free(iqmp);
    }
    BN_free(pm1);
    BN_free(qm1);
    BN_CTX_free(ctx);
    if (!ok) {
        g_logger.error(stdext::format("RSA check failed - %s", lastOpenSslError()));
        return false;
    }
    return true;
}

bool Crypt::rsaEncrypt(uint8* msg, int size)
{
    // Without padding OpenSSL takes only a block as long as the modulus, for example 128 bytes for
    // a 1024-bit key. With no key the size is 0, which no positive size matches.
    if (!msg || size <= 0 || size != rsaGetSize())
        return false;
    std::vector<uint8> out(static_cast<size_t>(size));
    // Also fails when the block, read as a big-endian number, is not below the modulus. Writing to
    // a separate vector keeps the caller's block intact in that case.
    if (RSA_public_encrypt(size, msg, out.data(), m_rsa, RSA_NO_PADDING) != size) {
        ERR_clear_error();
        return false;
    }
    std::memcpy(msg, out.data(), out.size());
    return true;
}

bool Crypt::rsaDecrypt(uint8* msg, int size)
{
    // A key with only its public half has a size but no d, so it is turned away before OpenSSL is
    // called.
    const BIGNUM* d = nullptr;
    RSA_get0_key(m_rsa, nullptr, nullptr, &d);
    if (!msg || !d || size <= 0 || size != rsaGetSize())
        return false;
    std::vector<uint8> out(static_cast<size_t>(size));
    if (RSA_private_decrypt(size, msg, out.data(), m_rsa, RSA_NO_PADDING) != size) {
        ERR_clear_error();
        return false;
    }
    std::memcpy(msg, out.data(), out.size());
    return true;
}

int Crypt::rsaGetSize()
{
    // RSA_size dereferences the modulus: a key without one has no size.
    const BIGNUM* n = nullptr;
    RSA_get0_key(m_rsa, &n, nullptr, nullptr);
    return n ? RSA_size(m_rsa) : 0;
}

bool Crypt::loadBlockKeySetting()
{
    const char* setting = std::getenv(CryptConstants::BlockKeySetting);
    std::string_view text = setting ? setting : "";
    if (text.empty()) {
        m_blockKeyConstant = CryptConstants::BlockKeyDefault;
        return true;
    }
    // from_chars does not accept a prefix, so it is cut off here. A bare "0x" keeps it and is
    // refused below, because parsing stops at the "x".
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    uint64 value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // The whole text must have been consumed, and more than 16 digits are refused even if the
    // extra ones are leading zeros. The member is written only after that.
    if (text.size() > 16 || ec != std::errc() || end != text.data() + text.size()) return false;
    m_blockKeyConstant = value;
    return true;
}

void Crypt::blockEncrypt(uint8* buffer, int size, uint64 key)
{
    if (!buffer || size < 8)
        return;
    const uint32 n = uint32(size) / 4;
    // The high half of key is word 0 and the low half word 1. blockDecrypt must build the same
    // array, or nothing written earlier can be read.
    const uint32 k[4] = { uint32(key >> 32), uint32(key), uint32(m_blockKeyConstant), uint32(m_blockKeyConstant >> 32) };
    // At least 8 bytes means n is at least 2, so the division is defined. Short buffers get more
    // rounds: 8 bytes give 6 + 26 = 32, while 53 words or more give 6.
    uint32 rounds = 6 + 52 / n;
    uint32 sum = 0;
    uint32 y, z = loadLE32(buffer + 4 * (n - 1));
    do {
        sum += CryptConstants::BlockDelta;
        const uint32 e = (sum >> 2) & 3;
        uint32 p = 0;
        for (; p < n - 1; ++p) {
            y = loadLE32(buffer + 4 * (p + 1));
            // The new word is kept in z because it is the left neighbour when the next word is
            // mixed; y is still that next word's old value.
            z = loadLE32(buffer + 4 * p) + XXTEA_MX;
            storeLE32(buffer + 4 * p, z);
        }
        // The last word, p = n - 1, wraps round to word 0, which this round has already changed.
        // It must therefore be read again from the buffer.
        y = loadLE32(buffer);
        z = loadLE32(buffer + 4 * p) + XXTEA_MX;
        storeLE32(buffer + 4 * p, z);
    } while (--rounds);
}

void Crypt::blockDecrypt(uint8* buffer, int size, uint64 key)
{
    if (!buffer || size < 8)
        return;
    const uint32 n = uint32(size) / 4;
    const uint32 k[4] = { uint32(key >> 32), uint32(key), uint32(m_blockKeyConstant), uint32(m_blockKeyConstant >> 32) };
    uint32 rounds = 6 + 52 / n;
    // The sum at which blockEncrypt ended, wrapping at 32 bits alike; it is taken down by one
    // delta per round and reaches 0 after the last.
    uint32 sum = rounds * CryptConstants::BlockDelta;
    uint32 z, y = loadLE32(buffer);
    do {
        const uint32 e = (sum >> 2) & 3;
        uint32 p = n - 1;
        // Undoes a round from the last word to the first, so each word sees the neighbours it was
        // mixed with: the left one still enciphered, the right one already restored, or for the
        // last word the still enciphered word 0.
        for (; p > 0; --p) {
            z = loadLE32(buffer + 4 * (p - 1));
            y = loadLE32(buffer + 4 * p) - XXTEA_MX;
            storeLE32(buffer + 4 * p, y);
        }
        // Word 0 comes last, since it was mixed with the last word as it stood before the round,
        // which the loop has just restored.
        z = loadLE32(buffer + 4 * (n - 1));
        y = loadLE32(buffer) - XXTEA_MX;
        storeLE32(buffer, y);
        sum -= CryptConstants::BlockDelta;
    } while (--rounds);
}

std::string Crypt::genUUID()
{
    boost::uuids::random_generator generator;
    return boost::uuids::to_string(generator());
}

std::string Crypt::getMachineKey(bool machineBound)
{
    boost::uuids::uuid ns = boost::uuids::nil_uuid();
    // A bound key depends on m_machineUUID, so setMachineUUID has to restore the same UUID before
    // earlier bound texts can be decrypted.
    if (machineBound)
        std::memcpy(ns.data, m_machineUUID, 16);
    const NameSource app = s_appNameSource.load();
    // The name is the application part followed directly by the system part. A change in either,
    // or in their order, gives another key and makes texts encrypted before unreadable.
    std::string name = app ? app() : std::string();
    if (const SystemNameSource system = s_systemNameSource.load())
        name += system();
    boost::uuids::uuid u = boost::uuids::name_generator_sha1(ns)(name);
    return foldMachineKey(u.data);
}

std::string Crypt::foldMachineKey(const uint8 uuid[16])
{
    using namespace CryptConstants;
    // Loading by fixed byte order gives the same key on every platform. The products below wrap at
    // 64 bits, and each shift brings high bits down, which multiplication alone never does.
    uint64 lo = loadLE64(uuid), hi = loadLE64(uuid + 8);
    uint64 h = lo ^ (hi * MachineKeyFold1);
    h ^= h >> 16;
    h *= MachineKeyFold2;
    h ^= h >> 16;
    h *= MachineKeyFold3;
    h ^= h >> 16;

    std::string key(8, '\0');
    storeLE32(reinterpret_cast<uint8*>(key.data()), uint32(h));
    storeLE32(reinterpret_cast<uint8*>(key.data()) + 4, uint32(h >> 32));
    return key;
}

std::string Crypt::encryptString(const std::string& text, bool machineBound)
{
    // The Adler-32 of the text goes in front, 4 bytes with the low one first, and is encrypted
    // along with it so that decryptString can notice a wrong key. A text of 10 bytes becomes 14,
    // then 20 Base64 characters.
    std::string buffer(4, '\0');
    storeLE32(reinterpret_cast<uint8*>(buffer.data()), adler32Of(text));
    buffer += text;
    return base64Encode(xorCrypt(buffer, getMachineKey(machineBound)));
}

std::string Crypt::decryptString(const std::string& text, bool machineBound)
{
    std::string buffer = xorCrypt(base64Decode(text), getMachineKey(machineBound));
    // Too short to hold the checksum. Damaged text, a wrong key and an encrypted empty text all
    // give "", so callers cannot tell them apart.
    if (buffer.size() < 4)
        return {};
    std::string plain = buffer.substr(4);
    if (loadLE32(reinterpret_cast<const uint8*>(buffer.data())) != adler32Of(plain))
        return {};
    return plain;
}

std::string Crypt::getMachineUUID()
{
    static const uint8 nil[16] = {};
    // All zero bytes mean that no UUID has been set yet; the first call makes one, and later calls
    // return the same.
    if (std::memcmp(m_machineUUID, nil, 16) == 0) {
        boost::uuids::random_generator generator;
        boost::uuids::uuid u = generator();
        std::memcpy(m_machineUUID, u.data, 16);
    }
    // Not machine-bound, because the bound key is derived from this very UUID and setMachineUUID
    // could not decrypt the text before knowing it.
    return encryptString(std::string(reinterpret_cast<const char*>(m_machineUUID), 16), false);
}

bool Crypt::setMachineUUID(const std::string& text)
{
    if (text.empty())
        return false;
    std::string raw = decryptString(text, false);
    // A failed decryption gives an empty string and ends here too, leaving the current UUID in
    // place.
    if (raw.size() != 16)
        return false;
    std::memcpy(m_machineUUID, raw.data(), 16);
    return true;
}
