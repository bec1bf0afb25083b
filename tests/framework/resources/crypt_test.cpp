/*
 * Pins down what Crypt answers for base64, XOR, digests, CRC, the block cipher, text encryption,
 * machine identifiers, random UUIDs and raw RSA blocks. Fixed expected values cover the digests
 * and checksums, a word-based reference backs the block cipher, and the openssl command line is
 * the other side for RSA. A Crypt object carries state between calls, namely the block key
 * constant, the machine identifier and the RSA key, so each test works on its own instances and
 * the order of calls inside a test matters.
 */
#include <framework/resources/Crypt.h>

#include <gtest/gtest.h>
#include <support/RsaTestKey.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Takes two digits at a time; an odd digit at the end is dropped, and std::stoi throws if a pair
// does not start with a hex digit.
std::string hexToBytes(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The loop variable is unsigned so that bytes from 80 up do not give a negative index: AB picks
// digits 10 and 11.
std::string bytesToHex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// The cipher as its authors published it, over native words: the yardstick for the byte-wise one.
void referenceXxtea(uint32_t* v, int n, const uint32_t key[4])
{
    const uint32_t delta = 0x9E3779B9;
    uint32_t y, z, sum = 0;
    // Short blocks get more rounds: 2 words give 6 + 26 = 32, 13 words give 10, and from 53 words
    // on the division yields 0 and leaves 6. Callers must pass at least 2 words, and n = 0 would
    // divide by zero.
    unsigned p, rounds = 6 + 52 / n, e;
    z = v[n - 1];
    do {
        sum += delta;
        e = (sum >> 2) & 3;
        for (p = 0; p < unsigned(n) - 1; p++) {
            y = v[p + 1];
            // The new value of this word becomes z for the next one, so the words have to be
            // processed in order.
            z = v[p] += (((z >> 5 ^ y << 2) + (y >> 3 ^ z << 4)) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z)));
        }
        // The last word wraps around to the first, which this round has already changed. The loop
        // leaves p at n - 1, and that picks the key word here.
        y = v[0];
        z = v[n - 1] += (((z >> 5 ^ y << 2) + (y >> 3 ^ z << 4)) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z)));
    } while (--rounds);
}

// A 128-bit XXTEA key (four little-endian words) as the per-call value and the system constant.
void setKey(Crypt& crypt, const std::string& keyHex, uint64& value)
{
    std::string k = hexToBytes(keyHex);
    uint32_t w[4];
    std::memcpy(w, k.data(), 16);
    // The first key word goes into the upper half of the value, but the third goes into the lower
    // half of the constant. Key bytes 01 02 04 08 10 20 40 80 are the words 0x08040201 and
    // 0x80402010, hence the value 0x0804020180402010.
    value = (uint64(w[0]) << 32) | w[1];
    crypt.setBlockKeyConstant((uint64(w[3]) << 32) | w[2]);
}

} // namespace

TEST(Crypt, Base64EncodesAndStopsDecodingAtTheFirstForeignCharacter)
{
    Crypt crypt;
    const std::pair<std::string, std::string> encodings[] = {
        { "", "" }, { "f", "Zg==" }, { "fo", "Zm8=" }, { "foo", "Zm9v" }, { "ab", "YWI=" }, { "abc", "YWJj" }, { "foobar", "Zm9vYmFy" },
    };
    for (const auto& [plain, encoded] : encodings) {
        EXPECT_EQ(crypt.base64Encode(plain), encoded) << plain;
        EXPECT_EQ(crypt.base64Decode(encoded), plain) << encoded;
    }

    const std::pair<std::string, std::string> decodings[] = {
        { "YW\nI=", "a" },        // the line break ends the input; two characters give one byte
        { "Zm9v YmFy", "foo" },   // so does a blank
        { "Zm8", "fo" },          // three characters without padding give two bytes
        { "Zm9vY", "foo" },       // a single leftover character is dropped
        { "Zg==Zm9v", "f" },      // nothing after the first '=' counts
        { "*Zm9v", "" },
    };
    for (const auto& [encoded, plain] : decodings)
        EXPECT_EQ(crypt.base64Decode(encoded), plain) << encoded;

    // Covers every byte value, zero included. 256 is 85 * 3 + 1, so the text also ends in a padded
    // group.
    std::string every;
    for (int i = 0; i < 256; ++i)
        every.push_back(char(i));
    EXPECT_EQ(crypt.base64Decode(crypt.base64Encode(every)), every);
}

TEST(Crypt, XorRepeatsTheKeyAndAnEmptyKeyChangesNothing)
{
    Crypt crypt;
    EXPECT_EQ(crypt.xorCrypt("abc", ""), "abc");
    // The two key bytes alternate: 01^01=00, 02^03=01, 03^01=02, 04^03=07, 05^01=04.
    EXPECT_EQ(crypt.xorCrypt(std::string("\x01\x02\x03\x04\x05", 5), std::string("\x01\x03", 2)),
              std::string("\x00\x01\x02\x07\x04", 5));
    EXPECT_EQ(crypt.xorCrypt(crypt.xorCrypt("secret text", "key"), "key"), "secret text");
}

TEST(Crypt, DigestsAndCrcMatchPublishedValues)
{
    Crypt crypt;
    EXPECT_EQ(crypt.md5Encode("", false), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(crypt.md5Encode("", true), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(crypt.sha1Encode("abc", false), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(crypt.sha256Encode("abc", false), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(crypt.sha512Encode("abc", true),
              "DDAF35A193617ABACC417349AE20413112E6FA4E89A97EA20A9EEEE64B55D39A"
              "2192992A274FC1A836BA3C23A3FEEBBD454D4423643CE80E2A9AC94FA54CA49F");

    EXPECT_EQ(crypt.crc32("abc", false), "352441c2");
    EXPECT_EQ(crypt.crc32("abc", true), "352441C2");
    EXPECT_EQ(crypt.crc32("123456789", false), "cbf43926");
    // The checksum of no bytes is 0, still printed with eight digits.
    EXPECT_EQ(crypt.crc32("", false), "00000000");
    EXPECT_EQ(crypt.crc32(std::string("\x00", 1), false), "d202ef8d"); // leading zeros are kept
}

TEST(Crypt, BlockCipherMatchesPublishedVectors)
{
    // Key, plain text and cipher text as bytes; words are little-endian.
    const struct { const char* key; const char* plain; const char* cipher; } vectors[] = {
        { "00000000000000000000000000000000", "0000000000000000", "ab043705808c5d57" },
        { "0102040810204080fffefcf8f0e0c080", "0000000000000000", "d1e78be2c746728a" },
        { "9e3779b99b9773e9b979379e6b695156", "ffffffffffffffff", "67ed0ea8e8973fc5" },
        { "0102040810204080fffefcf8f0e0c080", "fffefcf8f0e0c080", "8c3707c01c7fccc4" },
    };
    for (const auto& v : vectors) {
        // setKey stores half of the key in the object, so each vector gets a new one.
        Crypt crypt;
        uint64 value = 0;
        setKey(crypt, v.key, value);
        std::string data = hexToBytes(v.plain);
        crypt.blockEncrypt(reinterpret_cast<uint8*>(data.data()), int(data.size()), value);
        EXPECT_EQ(bytesToHex(data), v.cipher) << v.key;
        crypt.blockDecrypt(reinterpret_cast<uint8*>(data.data()), int(data.size()), value);
        EXPECT_EQ(bytesToHex(data), v.plain) << v.key;
    }
}

TEST(Crypt, BlockCipherCoversWholeWordsOnlyAndAgreesWithTheReference)
{
    Crypt crypt;
    const uint64 value = 0x0123456789ABCDEFULL;
    // Same word order as in setKey: upper half of the value, lower half of the value, then lower
    // and upper half of the constant.
    const uint32_t key[4] = { 0x01234567u, 0x89ABCDEFu, uint32_t(crypt.getBlockKeyConstant()),
                              uint32_t(crypt.getBlockKeyConstant() >> 32) };
    std::mt19937 random(7);
    // The sizes sit around the edges: 7 and 8 bytes on either side of the two-word minimum, 9 to
    // 11 with one to three bytes left over, 52 and 212 for 13 and 53 words with 10 and 6 rounds,
    // and 4099 for a long block with a tail. The fixed seed repeats the same bytes on every run.
    for (int size : { 0, 3, 7, 8, 9, 10, 11, 12, 13, 52, 55, 212, 4099 }) {
        std::string plain(size_t(size), '\0');
        for (char& c : plain)
            c = char(random());
        std::string data = plain;
        crypt.blockEncrypt(reinterpret_cast<uint8*>(data.data()), size, value);

        const int words = size / 4;
        if (words < 2) {
            EXPECT_EQ(data, plain) << size; // under 8 bytes nothing is enciphered
            continue;
        }
        std::vector<uint32_t> expected(static_cast<size_t>(words));
        std::memcpy(expected.data(), plain.data(), size_t(words) * 4);
        referenceXxtea(expected.data(), words, key);
        EXPECT_EQ(std::memcmp(data.data(), expected.data(), size_t(words) * 4), 0) << size;
        EXPECT_EQ(data.substr(size_t(words) * 4), plain.substr(size_t(words) * 4)) << size; // the tail stays plain

        crypt.blockDecrypt(reinterpret_cast<uint8*>(data.data()), size, value);
        EXPECT_EQ(data, plain) << size;
    }
}

TEST(Crypt, FixedConstantsKeepTheirKnownAnswers)
{
    // Files and stored texts of every installation depend on these values: they never change.
    EXPECT_EQ(CryptConstants::BlockKeyDefault, 0x8F4B1E6D2C93A57BULL);
    Crypt crypt;
    EXPECT_EQ(crypt.getBlockKeyConstant(), CryptConstants::BlockKeyDefault);
    // With a value of 0 the outcome rests on the default constant alone.
    std::string data(16, '\0');
    crypt.blockEncrypt(reinterpret_cast<uint8*>(data.data()), 16, 0);
    EXPECT_EQ(bytesToHex(data), "ca4bd543e414bb51a3df62f4885cbb62");

    const uint8 uuid[16] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 };
    EXPECT_EQ(bytesToHex(Crypt::foldMachineKey(uuid)), "6f4fcbfc97c668d8");
}

TEST(Crypt, TextEncryptionRoundTripsAndRejectsForeignKeys)
{
    Crypt crypt;
    for (bool bound : { false, true }) {
        for (const std::string& text : { std::string(), std::string("password"), std::string("\x00\xff binary", 9) })
            EXPECT_EQ(crypt.decryptString(crypt.encryptString(text, bound), bound), text);
    }

    crypt.getMachineUUID(); // no longer nil: bound and unbound keys now differ
    // A text bound to the machine must come back as an empty string under the unbound key, not as
    // garbage.
    const std::string bound = crypt.encryptString("password", true);
    EXPECT_EQ(crypt.decryptString(bound, false), "");
    EXPECT_EQ(crypt.decrypt(crypt.encrypt("password")), "password");

    EXPECT_EQ(crypt.decryptString("", true), "");
    EXPECT_EQ(crypt.decryptString("YWJj", true), ""); // three bytes: too short for the checksum
    // Character 8 opens the third base64 group and holds the upper six bits of byte 6. The
    // replacement is always a different letter of the alphabet, so decoding still yields the full
    // length and the refusal has to come from the checksum.
    std::string tampered = crypt.encryptString("password", false);
    tampered[8] = tampered[8] == 'A' ? 'B' : 'A';
    EXPECT_EQ(crypt.decryptString(tampered, false), "");
}

TEST(Crypt, MachineIdentifierIsStableAndRestorable)
{
    Crypt first;
    const std::string id = first.getMachineUUID();
    // 28 base64 characters hold 19 to 21 bytes, so the text carries more than a bare 16-byte
    // identifier.
    EXPECT_EQ(id.size(), 28u);
    EXPECT_EQ(first.getMachineUUID(), id);
    const std::string secret = first.encrypt("saved password");

    Crypt restarted; // a fresh start restores the identifier the scripts kept
    EXPECT_TRUE(restarted.setMachineUUID(id));
    EXPECT_EQ(restarted.getMachineUUID(), id);
    EXPECT_EQ(restarted.decrypt(secret), "saved password");

    EXPECT_FALSE(restarted.setMachineUUID(""));
    // This text is properly encrypted, so its checksum holds and only the length, 15 bytes instead
    // of 16, can be the reason to refuse it. The identifier restored above has to survive all
    // three refusals.
    EXPECT_FALSE(restarted.setMachineUUID(restarted.encryptString("fifteen bytes!!", false)));
    EXPECT_FALSE(restarted.setMachineUUID("not base64 at all"));
    EXPECT_EQ(restarted.getMachineUUID(), id);
}

TEST(Crypt, RandomUuidsAreVersionFour)
{
    Crypt crypt;
    // The third group starts with the version digit 4, and the fourth with 8, 9, a or b, the
    // variant bits 10.
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    const std::string a = crypt.genUUID(), b = crypt.genUUID();
    EXPECT_TRUE(std::regex_match(a, form)) << a;
    EXPECT_TRUE(std::regex_match(b, form)) << b;
    EXPECT_NE(a, b);
}

// One key pair serves all tests of the suite. The tests only read it and load its parts into Crypt
// objects of their own, so none can disturb another.
class CryptRsa : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        key = new RsaTestKey;
        // A failed assertion returns from this function at once, and the parts below stay empty
        // strings.
        ASSERT_TRUE(key->valid());
        n = key->n;
        e = key->e;
        d = key->d;
        p = key->p;
        q = key->q;
    }
    static void TearDownTestSuite() { delete key; }

    // Runs the openssl command line over `input` without padding and answers its output.
    static std::string openssl(const std::string& operation, const std::string& input)
    {
        return key->openssl(operation, input);
    }

    // Fills one full 128-byte block, keeping the low byte of each sum: with seed 3, byte 1 is 10
    // and byte 127 is 892 mod 256 = 124. Different seeds give different blocks.
    static std::string message(uint8 seed)
    {
        std::string m(128, '\0');
        for (size_t i = 1; i < m.size(); ++i) // a leading zero keeps it below the modulus
            m[i] = char(seed + i * 7);
        return m;
    }

    static RsaTestKey* key;
    static std::string n, e, d, p, q;
};

RsaTestKey* CryptRsa::key = nullptr;
std::string CryptRsa::n, CryptRsa::e, CryptRsa::d, CryptRsa::p, CryptRsa::q;

TEST_F(CryptRsa, BlocksAgreeWithTheOpensslCommandLine)
{
    Crypt crypt;
    crypt.rsaSetPublicKey(n, e);
    ASSERT_EQ(crypt.rsaGetSize(), 128);

    const std::string plain = message(3);
    std::string block = plain;
    ASSERT_TRUE(crypt.rsaEncrypt(reinterpret_cast<uint8*>(block.data()), int(block.size())));
    EXPECT_NE(block, plain);
    // Only the public part is loaded so far, so the command line has to undo the encryption.
    // Further down the roles are swapped.
    EXPECT_EQ(openssl("-decrypt", block), plain);

    crypt.rsaSetPrivateKey(p, q, d);
    EXPECT_TRUE(crypt.rsaCheckKey());
    const std::string other = message(11);
    std::string sealed = openssl("-encrypt", other);
    ASSERT_EQ(sealed.size(), 128u);
    ASSERT_TRUE(crypt.rsaDecrypt(reinterpret_cast<uint8*>(sealed.data()), int(sealed.size())));
    EXPECT_EQ(sealed, other);

    // One byte short of the key size: refused, buffer untouched.
    std::string shortBlock = plain.substr(0, 127);
    EXPECT_FALSE(crypt.rsaEncrypt(reinterpret_cast<uint8*>(shortBlock.data()), 127));
    EXPECT_FALSE(crypt.rsaDecrypt(reinterpret_cast<uint8*>(shortBlock.data()), 127));
    EXPECT_EQ(shortBlock, plain.substr(0, 127));

    // A block above the modulus fails inside OpenSSL and is left as it was too.
    std::string tooBig(128, '\xff');
    EXPECT_FALSE(crypt.rsaEncrypt(reinterpret_cast<uint8*>(tooBig.data()), 128));
    EXPECT_EQ(tooBig, std::string(128, '\xff'));
}

TEST_F(CryptRsa, ASecondKeyReplacesEveryPartOfTheFirst)
{
    const RsaTestKey other;
    ASSERT_TRUE(other.valid());
    Crypt crypt;
    crypt.rsaSetPublicKey(n, e);
    crypt.rsaSetPrivateKey(p, q, d);
    ASSERT_TRUE(crypt.rsaCheckKey()); // completes the first key with its CRT values

    // If CRT values of the first key stayed behind, the private operation would mix two keys, and
    // the check or the decryption below would fail.
    crypt.rsaSetPublicKey(other.n, other.e);
    crypt.rsaSetPrivateKey(other.p, other.q, other.d);
    EXPECT_TRUE(crypt.rsaCheckKey());
    const std::string plain = message(9);
    std::string sealed = other.openssl("-encrypt", plain);
    ASSERT_EQ(sealed.size(), 128u);
    ASSERT_TRUE(crypt.rsaDecrypt(reinterpret_cast<uint8*>(sealed.data()), int(sealed.size())));
    EXPECT_EQ(sealed, plain);

    // A public key alone leaves no private part of the one before.
    crypt.rsaSetPublicKey(n, e);
    // The buffer holds the decrypted message again, a full block with a leading zero, so neither
    // its size nor its value explains the refusal; the missing private part does.
    EXPECT_FALSE(crypt.rsaDecrypt(reinterpret_cast<uint8*>(sealed.data()), int(sealed.size())));
    EXPECT_FALSE(crypt.rsaCheckKey());
}

TEST_F(CryptRsa, MissingOrBadKeysAnswerFailure)
{
    std::string block = message(5);
    const std::string original = block;
    // All failing calls below get this same block, and one comparison near the end proves that
    // none of them wrote to it.
    auto data = [&block] { return reinterpret_cast<uint8*>(block.data()); };

    Crypt empty;
    EXPECT_EQ(empty.rsaGetSize(), 0);
    EXPECT_FALSE(empty.rsaEncrypt(data(), 128));
    EXPECT_FALSE(empty.rsaDecrypt(data(), 128));
    // A length of 0 equals the size reported without a key, so comparing the two alone would let
    // this call through.
    EXPECT_FALSE(empty.rsaEncrypt(data(), 0));
    EXPECT_FALSE(empty.rsaCheckKey());

    Crypt privateFirst;
    // The private part needs a public one set before it; in this order no key comes about and the
    // size stays 0.
    privateFirst.rsaSetPrivateKey(p, q, d);
    EXPECT_EQ(privateFirst.rsaGetSize(), 0);
    EXPECT_FALSE(privateFirst.rsaCheckKey());

    Crypt publicOnly;
    publicOnly.rsaSetPublicKey(n, e);
    EXPECT_FALSE(publicOnly.rsaDecrypt(data(), 128));
    EXPECT_FALSE(publicOnly.rsaCheckKey());

    // Only plain decimal digits count as a number. "12ab" begins with digits and "-5" is a valid
    // negative number, so a parser that stops early or takes a sign would accept them.
    for (const std::string bad : { "", "12ab", "-5", " 17" }) { // NOLINT
        Crypt crypt;
        crypt.rsaSetPublicKey(n, e);
        // A bad modulus also discards the good key set just before, instead of leaving it in use.
        crypt.rsaSetPublicKey(bad, e);
        EXPECT_EQ(crypt.rsaGetSize(), 0) << bad;
        EXPECT_FALSE(crypt.rsaEncrypt(data(), 128)) << bad;

        Crypt badPrivate;
        badPrivate.rsaSetPublicKey(n, e);
        badPrivate.rsaSetPrivateKey(p, q, bad);
        EXPECT_FALSE(badPrivate.rsaDecrypt(data(), 128)) << bad;
        EXPECT_FALSE(badPrivate.rsaCheckKey()) << bad;
    }
    EXPECT_EQ(block, original);

    // A number longer than any key OpenSSL works with is refused, whichever part it is given as.
    const std::string huge(5000, '9');
    Crypt hugeModulus;
    hugeModulus.rsaSetPublicKey(huge, e);
    EXPECT_EQ(hugeModulus.rsaGetSize(), 0);
    Crypt hugeFactor;
    hugeFactor.rsaSetPublicKey(n, e);
    hugeFactor.rsaSetPrivateKey(huge, q, d);
    // The public key was good, yet a refused factor leaves no key at all.
    EXPECT_EQ(hugeFactor.rsaGetSize(), 0);

    Crypt wrongD; // a private exponent that does not belong to the modulus fails the check
    wrongD.rsaSetPublicKey(n, e);
    wrongD.rsaSetPrivateKey(p, q, e);
    EXPECT_FALSE(wrongD.rsaCheckKey());

    Crypt nothing;
    nothing.rsaGenerateKey(1024, 65537); // scripts may call it; it makes no key
    EXPECT_EQ(nothing.rsaGetSize(), 0);
}
