// The relay wire format: the frames the client writes, byte for byte, and how it reads what a relay
// sends, including bodies that do not hold what their fields claim.
#include <framework/net/RelayFrame.h>
#include <gtest/gtest.h>
#include <string>
#include <support/GameServer.h>

namespace {

using standin::unhex;

// A null frame becomes "(none)", so a check can tell a frame that was refused or dropped from one
// that holds no bytes, and a failure prints readable text instead of dereferencing null.
std::string bytesOf(const SharedBytes& frame)
{
    return frame ? std::string(frame->begin(), frame->end()) : "(none)";
}

// Session, packet number 7 and acknowledgement 6 are fixed, so these frames differ only in their
// payload; the read-back test expects the same 7 and 6.
SharedBytes dataFrameOf(const std::string& payload)
{
    return relay::dataFrame(0x0A0B0C0D, 7, 6, reinterpret_cast<const uint8*>(payload.data()), payload.size());
}

} // namespace

TEST(RelayFrame, FramesTheClientWrites)
{
    const struct
    {
        const char* kind;
        SharedBytes frame;
        // The whole frame, little-endian, with its 2-byte length in front. The length leaves
        // itself out: an open frame is 14 bytes and says 0c00 (12), a ping adds 4 bytes of round
        // trip and says 1000 (16), and 3 bytes of data give 0f00 (15). A round trip of 5000 is
        // 0x1388, written 88130000.
        std::string hex;
    } cases[] = {
        {"open", relay::openSessionFrame(0x0A0B0C0D, 0x1C03), "0c000d0c0b0a00000000031c0000"},
        {"close", relay::closeSessionFrame(0x0A0B0C0D), "0c000d0c0b0affffffff00000000"},
        {"first ping", relay::pingFrame(0x11223344, 0), "100000000000000000004433221100000000"},
        {"ping after a loss", relay::pingFrame(0x11223344, 5000), "100000000000000000004433221188130000"},
        {"data", dataFrameOf(std::string("\x01\x00x", 3)),
         "0f000d0c0b0a070000000600000001"
         "0078"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(standin::hex(bytesOf(c.frame)), c.hex) << c.kind;
}

TEST(RelayFrame, DataFramePayloadLimits)
{
    // The cap applies to the whole frame, length field included: 2 + 12 + 65521 payload bytes make
    // 65535, so the length field reads 65533.
    const SharedBytes largest = dataFrameOf(std::string(relay::MaxPayloadSize, 'x'));
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->size(), 65535u);
    EXPECT_EQ(relay::readLength(largest->data()), 65533);
    EXPECT_FALSE(dataFrameOf(std::string(relay::MaxPayloadSize + 1, 'x')));
    // An empty payload gives no frame, which matches the reader: a data body of just the 12 header
    // bytes yields no game frame.
    EXPECT_FALSE(dataFrameOf(""));
}

TEST(RelayFrame, ReadsBodiesByTheirSessionAndPacketNumber)
{
    using relay::FrameKind;
    const struct
    {
        const char* what;
        std::string body;
        std::optional<FrameKind> kind; // nothing: the connection ends
        // The third field counts as an acknowledgement only in a data frame: the pong row carries
        // 7 there and still expects 0.
        uint32 sessionId, packetNumber, acknowledgement;
        std::string gameFrame; // "(none)": a data frame that is dropped
    } cases[] = {
        {"11 bytes", unhex("0000000000000000000000"), std::nullopt, 0, 0, 0, ""},
        {"a bare pong", unhex("000000000000000000000000"), FrameKind::Pong, 0, 0, 0, "(none)"},
        {"session 0 outranks the end mark", unhex("00000000ffffffff07000000"), FrameKind::Pong, 0, 0xFFFFFFFF, 0,
         "(none)"},
        {"session ended", unhex("05000000ffffffff00000000"), FrameKind::SessionEnded, 5, 0xFFFFFFFF, 0, "(none)"},
        // The payload is the game frame, whole: the protocol reads its size field (2 or 4 bytes).
        {"data, a game frame and extra bytes after it",
         unhex("050000000300000002000000"
               "0200abcd"
               "ee"),
         FrameKind::Data, 5, 3, 2, unhex("0200abcdee")},
        {"data, a game frame with a 4-byte size",
         unhex("050000000300000002000000"
               "02000000abcd"),
         FrameKind::Data, 5, 3, 2, unhex("02000000abcd")},
        {"data, an empty game frame",
         unhex("050000000100000000000000"
               "0000"),
         FrameKind::Data, 5, 1, 0, unhex("0000")},
        {"data without a size field", unhex("050000000100000000000000"), FrameKind::Data, 5, 1, 0, "(none)"},
        {"data, half a size field",
         unhex("050000000100000000000000"
               "02"),
         FrameKind::Data, 5, 1, 0, unhex("02")},
    };
    for (const auto& c : cases) {
        // An exactly sized copy: a read past the body shows under the sanitizers.
        const std::vector<uint8> body(c.body.begin(), c.body.end());
        const auto frame = relay::readFrame(body.data(), body.size());
        // Stops the test on a mismatch, because the lines below dereference both the frame and the
        // expected kind.
        ASSERT_EQ(frame.has_value(), c.kind.has_value()) << c.what;
        if (!frame) continue;
        EXPECT_EQ(frame->kind, *c.kind) << c.what;
        EXPECT_EQ(frame->sessionId, c.sessionId) << c.what;
        EXPECT_EQ(frame->packetNumber, c.packetNumber) << c.what;
        EXPECT_EQ(frame->acknowledgement, c.acknowledgement) << c.what;
        EXPECT_EQ(bytesOf(frame->gameFrame), c.gameFrame) << c.what;
    }
}

TEST(RelayFrame, ABuiltDataFrameReadsBack)
{
    const std::string gameFrame = standin::gameFrame("hello");
    const SharedBytes frame = dataFrameOf(gameFrame);
    // The reader takes the body alone, so the length prefix is skipped and its size subtracted.
    const auto read = relay::readFrame(frame->data() + relay::LengthSize, frame->size() - relay::LengthSize);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->kind, relay::FrameKind::Data);
    EXPECT_EQ(read->packetNumber, 7u);
    EXPECT_EQ(read->acknowledgement, 6u);
    EXPECT_EQ(bytesOf(read->gameFrame), gameFrame);
}

TEST(RelayFrame, SessionIdsAreTheClocksLowBitsAndNeverZero)
{
    EXPECT_EQ(relay::sessionIdAt(0x1234567889ABCDEF), 0x89ABCDEFu);
    // The low 32 bits are all zero here, so 1 is used instead: a body with session 0 reads as a
    // pong.
    EXPECT_EQ(relay::sessionIdAt(0x100000000), 1u);
    EXPECT_EQ(relay::sessionIdAt(0), 1u);
    EXPECT_NE(relay::newSessionId(), 0u);
}
