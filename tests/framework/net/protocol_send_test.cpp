// Frames a protocol sends, byte for byte, for every combination of its flags; the expected frames
// come from the game-server stand-in's own builder, and the simple ones are also written out.
#include <framework/net/OutputMessage.h>
#include <gtest/gtest.h>
#include <support/FakeRelay.h>
#include <support/GameServer.h>
#include <support/ProtocolTest.h>

namespace {

const standin::XteaKey Key{0x01234567, 0x89abcdef, 0xfedcba98, 0x76543210};

class ProtocolSendTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_protocol = new RecordingProtocol;
        m_protocol->setRelaySessions(m_relay);
        m_protocol->setXteaKey(Key[0], Key[1], Key[2], Key[3]);
        m_protocol->connect("proxy", 7171);
    }
    void TearDown() override
    {
        m_protocol->disconnect();
        pollLogicUntil([] { return false; }, std::chrono::milliseconds(5));
    }

    void send(const std::string& payload, bool raw = false)
    {
        OutputMessagePtr message(new OutputMessage);
        message->addRawString(payload);
        m_protocol->send(message, raw);
        EXPECT_EQ(message->getMessageSize(), 0u); // sending resets the message
    }
    std::vector<std::string> sent() { return m_relay.session(m_relay.lastSessionId()).sent; }

    FakeRelay m_relay;
    RecordingProtocolPtr m_protocol;
};

TEST_F(ProtocolSendTest, FramesCarryTheFieldsOfEveryFlagCombination)
{
    struct Case
    {
        FrameFlags flags;
        std::string payload;
        const char* written; // the frame written out, where it is short enough to read
    };
    const Case cases[] = {
        {{}, "hello", "050068656c6c6f"},
        {{.checksum = true}, "hello", "090015022c0668656c6c6f"},
        {{.big = true}, "hello", "0500000068656c6c6f"},
        {{.checksum = true, .big = true}, "hello", "0900000015022c0668656c6c6f"},
        {{.xtea = true}, "hello", nullptr},
        {{.checksum = true, .xtea = true}, "hello", nullptr},
        {{.xtea = true, .big = true}, "abcd", nullptr},
        {{.checksum = true, .xtea = true, .big = true}, "a longer payload of 31 bytes...", nullptr},
        {{.checksum = true, .xtea = true}, std::string(16, '\0'), nullptr},
        {{}, "", "0000"},
    };
    for (const auto& c : cases) {
        m_protocol->setFlags(c.flags);
        send(c.payload);
        standin::Frame frame{.checksum = c.flags.checksum, .big = c.flags.big};
        if (c.flags.xtea) frame.xtea = Key;
        const std::string expected = standin::gameFrame(c.payload, frame);
        ASSERT_FALSE(sent().empty());
        EXPECT_EQ(standin::hex(sent().back()), standin::hex(expected)) << c.payload;
        if (c.written) {
            EXPECT_EQ(standin::hex(sent().back()), c.written);
        }
    }

    // XTEA with the checksum: inner size 2 + 5 bytes, one zero byte, one block; size field 12.
    m_protocol->setFlags({.checksum = true, .xtea = true});
    send("hello");
    EXPECT_EQ(sent().back().size(), 14u);
    EXPECT_EQ(standin::getLE(sent().back(), 0, 2), 12u);
    // XTEA with big packets, 4 bytes: inner size 4 + 4, no filler.
    m_protocol->setFlags({.xtea = true, .big = true});
    send("abcd");
    EXPECT_EQ(sent().back().size(), 12u);
}

TEST_F(ProtocolSendTest, SequenceNumbersCountSequencedFramesOnly)
{
    m_protocol->setFlags({.checksum = true, .sequenced = true});
    send("a");
    send("raw bytes", true);
    send("b");
    m_protocol->setFlags({.checksum = true, .sequenced = true, .xtea = true, .big = true});
    send("c");

    const auto frames = sent();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(standin::hex(frames[0]), standin::hex(standin::gameFrame("a", {.sequence = 0})));
    EXPECT_EQ(frames[1], "raw bytes");
    EXPECT_EQ(standin::hex(frames[2]), standin::hex(standin::gameFrame("b", {.sequence = 1})));
    EXPECT_EQ(standin::hex(frames[3]),
              standin::hex(standin::gameFrame("c", {.sequence = 2, .xtea = Key, .big = true})));
}

} // namespace
