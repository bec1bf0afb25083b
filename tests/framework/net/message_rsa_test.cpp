// The raw RSA block of network messages against the openssl tool: a 1024-bit key made by the test,
// the block encrypted in place and compared with `openssl pkeyutl` without padding, then decrypted.
#include <cstdio>
#include <filesystem>
#include <framework/net/InputMessage.h>
#include <framework/net/OutputMessage.h>
#include <framework/resources/Crypt.h>
#include <framework/stdext/exception.h>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sstream>
#include <support/Files.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string decimalParam(EVP_PKEY* key, const char* name)
{
    BIGNUM* value = nullptr;
    EVP_PKEY_get_bn_param(key, name, &value);
    char* text = BN_bn2dec(value);
    std::string out = text;
    OPENSSL_free(text);
    BN_free(value);
    return out;
}

class MessageRsaTest : public ::testing::Test
{
protected:
    static constexpr int KeySize = 128;

    // One key for the suite; each test sets it again, since one of them takes it away.
    static void SetUpTestSuite()
    {
        s_dir = fs::temp_directory_path() / ("velorix_rsa_" + std::to_string(::getpid()));
        fs::create_directories(s_dir);
        ASSERT_EQ(run("openssl genrsa -out " + path("key.pem") + " 1024"), 0);
        std::FILE* file = std::fopen((s_dir / "key.pem").c_str(), "r");
        ASSERT_NE(file, nullptr);
        EVP_PKEY* key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
        std::fclose(file);
        ASSERT_NE(key, nullptr);
        for (const char* name : {OSSL_PKEY_PARAM_RSA_N, OSSL_PKEY_PARAM_RSA_E, OSSL_PKEY_PARAM_RSA_FACTOR1,
                                 OSSL_PKEY_PARAM_RSA_FACTOR2, OSSL_PKEY_PARAM_RSA_D})
            s_key.push_back(decimalParam(key, name));
        EVP_PKEY_free(key);
    }
    static void TearDownTestSuite() { fs::remove_all(s_dir); }

    void SetUp() override
    {
        ASSERT_EQ(s_key.size(), 5u);
        g_crypt.rsaSetPublicKey(s_key[0], s_key[1]);
        g_crypt.rsaSetPrivateKey(s_key[2], s_key[3], s_key[4]);
        ASSERT_TRUE(g_crypt.rsaCheckKey());
        ASSERT_EQ(g_crypt.rsaGetSize(), KeySize);
    }

    static std::string path(const char* name) { return "'" + (s_dir / name).string() + "'"; }
    static int run(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()); }

    // What the openssl tool makes of the block with the same key and no padding.
    std::string opensslEncrypt(const std::string& block)
    {
        writeFile(s_dir / "plain.bin", block);
        EXPECT_EQ(run("openssl pkeyutl -encrypt -inkey " + path("key.pem") + " -pkeyopt rsa_padding_mode:none -in " +
                      path("plain.bin") + " -out " + path("encrypted.bin")),
                  0);
        return readAll(s_dir / "encrypted.bin");
    }

    static inline fs::path s_dir;
    static inline std::vector<std::string> s_key;
};

TEST_F(MessageRsaTest, BlockEndingAtTheWritePositionMatchesOpensslAndDecryptsBack)
{
    // Plain bytes first, then the block a sender lays out: a zero byte, its content and padding.
    OutputMessagePtr message(new OutputMessage);
    message->addU16(0xBEEF);
    message->addU8(0);
    message->addString("account");
    message->addU32(0x01020304);
    message->addPaddingBytes(KeySize - (int(message->getMessageSize()) - 2), 0);
    const std::string plainBlock = message->getBuffer().substr(2);
    ASSERT_EQ(plainBlock.size(), size_t(KeySize));

    message->encryptRsa();
    const std::string sent = message->getBuffer();
    EXPECT_EQ(sent.substr(0, 2), "\xEF\xBE");
    const std::string encrypted = sent.substr(2);
    EXPECT_EQ(encrypted, opensslEncrypt(plainBlock));

    InputMessagePtr received(new InputMessage);
    received->setBuffer(encrypted);
    EXPECT_TRUE(received->decryptRsa(KeySize));
    EXPECT_EQ(received->getReadSize(), 1);
    EXPECT_EQ(received->getString(), "account");
    EXPECT_EQ(received->getU32(), 0x01020304u);
}

TEST_F(MessageRsaTest, DecryptedBlockWithoutTheLeadingZeroIsRefused)
{
    std::string block(KeySize, '\x07');
    block[0] = '\x01'; // below the modulus, whose top byte is at least 0x80
    InputMessagePtr received(new InputMessage);
    received->setBuffer(opensslEncrypt(block));
    EXPECT_FALSE(received->decryptRsa(KeySize));
    EXPECT_EQ(received->getReadSize(), 1);
    EXPECT_EQ(received->getU8(), 0x07);

    // More than the message holds.
    received->setBuffer(std::string(KeySize - 1, '\0'));
    EXPECT_THAT([&] { received->decryptRsa(KeySize); },
                ThrowsMessage<stdext::exception>(StrEq("InputMessage eof reached")));
    EXPECT_EQ(received->getReadSize(), 0);
}

TEST_F(MessageRsaTest, EncryptRefusesBlocksOutsideTheWrittenPartAndMissingKeys)
{
    const char* const insufficient = "insufficient bytes in buffer to encrypt";
    OutputMessagePtr message(new OutputMessage);
    message->addPaddingBytes(KeySize - 1, 0);
    EXPECT_THAT([&] { message->encryptRsa(); }, ThrowsMessage<stdext::exception>(StrEq(insufficient)));

    // Enough bytes, but the block ending at the write position would start before the message or
    // end past what was written.
    message->addPaddingBytes(KeySize + 1, 1);
    message->setWritePos(12 + KeySize - 1);
    EXPECT_THAT([&] { message->encryptRsa(); }, ThrowsMessage<stdext::exception>(StrEq(insufficient)));
    message->setWritePos(12 + 2 * KeySize + 1);
    EXPECT_THAT([&] { message->encryptRsa(); }, ThrowsMessage<stdext::exception>(StrEq(insufficient)));
    message->setWritePos(12 + 2 * KeySize);
    const std::string before = message->getBuffer();
    message->encryptRsa();
    EXPECT_EQ(message->getBuffer().substr(0, KeySize), before.substr(0, KeySize));
    EXPECT_NE(message->getBuffer().substr(KeySize), before.substr(KeySize));

    // Without a usable key nothing is encrypted or decrypted.
    g_crypt.rsaSetPublicKey("not a number", "3");
    EXPECT_THAT([&] { message->encryptRsa(); }, ThrowsMessage<stdext::exception>(StrEq("rsa encryption failed")));
    InputMessagePtr received(new InputMessage);
    received->setBuffer(std::string(KeySize, '\0'));
    EXPECT_FALSE(received->decryptRsa(KeySize));
}

} // namespace
