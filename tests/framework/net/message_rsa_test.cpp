// The raw RSA block of network messages against the openssl tool: a 1024-bit key made by the test,
// the block encrypted in place and compared with `openssl pkeyutl` without padding, then decrypted.
#include <framework/net/InputMessage.h>
#include <framework/net/OutputMessage.h>
#include <framework/resources/Crypt.h>
#include <framework/stdext/exception.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <support/RsaTestKey.h>

namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

class MessageRsaTest : public ::testing::Test
{
protected:
    static constexpr int KeySize = 128;

    // One key for the suite; each test sets it again, since one of them takes it away.
    static void SetUpTestSuite() { s_key = new RsaTestKey; }
    static void TearDownTestSuite() { delete s_key; }

    void SetUp() override
    {
        ASSERT_TRUE(s_key->valid());
        g_crypt.rsaSetPublicKey(s_key->n, s_key->e);
        g_crypt.rsaSetPrivateKey(s_key->p, s_key->q, s_key->d);
        ASSERT_TRUE(g_crypt.rsaCheckKey());
        ASSERT_EQ(g_crypt.rsaGetSize(), KeySize);
    }

    // What the openssl tool makes of the block with the same key and no padding.
    static std::string opensslEncrypt(const std::string& block) { return s_key->openssl("-encrypt", block); }

    static inline RsaTestKey* s_key = nullptr;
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
