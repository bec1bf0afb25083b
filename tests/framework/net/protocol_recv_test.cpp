// Frames a game-server stand-in sends over a direct connection: taken apart for every combination of
// the flags, one continuous inflate stream across frames, and bad frames that are logged, dropped and
// end the session.
#include <framework/net/OutputMessage.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <support/GameServer.h>
#include <support/LogLines.h>
#include <support/ProtocolTest.h>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The same four words go to the protocol in connect() and into the frames the tests build. Frames
// made with other words would not decrypt, so a test that wants an encrypted exchange has to take
// its key from here.
const standin::XteaKey Key{0x9b4f3c21, 0x00000001, 0xfffffffe, 0x5a5a5a5a};

// Repeatable filler of exactly size bytes: whole items are appended until the text is long enough,
// then the surplus is cut. pattern(20) builds "item 0 at 0; item 1 at 919; " and keeps "item 0 at
// 0; item 1 ". A size of 0 gives an empty string.
std::string pattern(size_t size)
{
    std::string out;
    for (size_t i = 0; out.size() < size; ++i)
        out += "item " + std::to_string(i % 97) + " at " + std::to_string(i * 7919 % 1000) + "; ";
    out.resize(size);
    return out;
}

// The protocol is kept in a member, not only in the test body, so that TearDown can still
// disconnect it when a failed ASSERT leaves the test early.
class ProtocolRecvTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        if (m_protocol) m_protocol->disconnect();
        // The condition is never true, so this polls until the 5 ms run out and gives work still
        // queued after the disconnect a chance to run before the next test.
        pollLogicUntil([] { return false; }, std::chrono::milliseconds(5));
    }

    // A protocol with these flags and the key, connecting to the stand-in once its script is set.
    RecordingProtocolPtr connect(standin::GameServerStandIn& server, const FrameFlags& flags)
    {
        // An existing protocol is used again, with what it has recorded so far; the reconnect
        // tests depend on that. A test that needs a clean one sets m_protocol to null first.
        if (!m_protocol) m_protocol = new RecordingProtocol;
        m_protocol->setFlags(flags);
        m_protocol->setXteaKey(Key[0], Key[1], Key[2], Key[3]);
        server.start();
        m_protocol->connect("127.0.0.1", server.port());
        return m_protocol;
    }

    RecordingProtocolPtr m_protocol;
};

// Each case sends four payloads through one connection and expects the same four back, in order
// and without an error.
TEST_F(ProtocolRecvTest, FramesOfEveryFlagCombinationAreTakenApart)
{
    using Build = std::function<std::string(standin::Deflater&, const std::string&)>;
    struct Case
    {
        const char* name;
        FrameFlags flags;
        // Builds the wire bytes of one payload. The deflater is passed in because its stream has
        // to run on from frame to frame.
        Build frame;
    };
    // Leaves the deflater untouched. The frame options are captured by value, since the returned
    // function outlives this call.
    const auto plain = [](standin::Frame f) -> Build {
        return [f](standin::Deflater&, const std::string& p) { return standin::gameFrame(p, f); };
    };
    // Compressed payloads of one stream, marked by a checksum of 0 or a high sequence number.
    const auto deflated = [](standin::Frame f) -> Build {
        return [f](standin::Deflater& d, const std::string& p) { return standin::gameFrame(d.compress(p), f); };
    };
    // The two sequence cases sit on either side of the boundary: 0xBFFFFFFF goes out plain, and
    // the next number, 0xC0000000, goes out compressed. All four frames of such a case carry the
    // same number, so the numbers need not rise. The two compression flag cases have no mark, so
    // there the flag alone must lead to inflating.
    const Case cases[] = {
        {"none", {}, plain({})},
        {"checksum", {.checksum = true}, plain({.checksum = true})},
        {"checksum, big", {.checksum = true, .big = true}, plain({.checksum = true, .big = true})},
        {"xtea", {.xtea = true}, plain({.xtea = Key})},
        {"checksum, xtea", {.checksum = true, .xtea = true}, plain({.checksum = true, .xtea = Key})},
        {"checksum, xtea, big",
         {.checksum = true, .xtea = true, .big = true},
         plain({.checksum = true, .xtea = Key, .big = true})},
        {"sequence below the mark", {.checksum = true, .sequenced = true}, plain({.sequence = 0xBFFFFFFF})},
        {"sequence mark", {.checksum = true, .sequenced = true}, deflated({.sequence = 0xC0000000})},
        {"checksum 0 mark", {.checksum = true}, deflated({.checksum = true, .compressedMark = true})},
        {"checksum 0 mark, xtea",
         {.checksum = true, .xtea = true},
         deflated({.checksum = true, .xtea = Key, .compressedMark = true})},
        {"compression flag, unmarked", {.checksum = true, .compression = true}, deflated({.checksum = true})},
        {"compression flag, no checksum", {.compression = true}, deflated({})},
    };
    // The third repeats the first, so a compressed one refers back into an earlier frame.
    const std::vector<std::string> payloads = {"first message", pattern(3000), "first message", pattern(60 * 1024)};

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        standin::GameServerStandIn server;
        // One deflater for each connection: sharing it between cases would make a new connection's
        // first frame refer back to data its receiver has never seen.
        standin::Deflater deflater;
        std::string frames;
        for (const auto& payload : payloads)
            frames += c.frame(deflater, payload);
        // The frames go out as one run of bytes, so the protocol has to find where each ends from
        // its size field. The largest payload is 61440 bytes, which still fits the two-byte size
        // field of the cases without big.
        server.send(frames).expectClose();

        // Without this the messages received in the previous case would count towards this one.
        m_protocol = nullptr;
        auto protocol = connect(server, c.flags);
        EXPECT_TRUE(pollLogicUntil([&] { return protocol->received.size() == payloads.size(); }));
        EXPECT_EQ(protocol->received, payloads);
        EXPECT_TRUE(protocol->errors.empty());
        // The script ends by waiting for the client to close, so the disconnect has to come before
        // finish().
        protocol->disconnect();
        EXPECT_EQ(server.finish(), "");
    }
}

TEST_F(ProtocolRecvTest, SendsAndReceivesOverItsOwnConnection)
{
    standin::GameServerStandIn server;
    server.expect(standin::gameFrame("ping", {.checksum = true, .xtea = Key}))
        .send(standin::gameFrame("pong", {.checksum = true, .xtea = Key}))
        .expectClose();
    auto protocol = connect(server, {.checksum = true, .xtea = true});
    ASSERT_TRUE(pollLogicUntil([&] { return protocol->connects == 1; }));
    EXPECT_TRUE(protocol->isConnected());
    OutputMessagePtr message(new OutputMessage);
    message->addRawString("ping");
    protocol->send(message);
    ASSERT_TRUE(pollLogicUntil([&] { return !protocol->received.empty(); }));
    EXPECT_THAT(protocol->received, ElementsAre("pong"));
    protocol->disconnect();
    EXPECT_FALSE(protocol->isConnected());
    EXPECT_EQ(server.finish(), "");
}

TEST_F(ProtocolRecvTest, BadFramesAreLoggedDroppedAndEndTheSession)
{
    // Puts a little-endian size in front of a body that may be malformed: "ab" becomes 02 00 61
    // 62.
    const auto withSize = [](const std::string& body, int width = 2) {
        std::string frame;
        standin::putLE(frame, static_cast<uint32_t>(body.size()), width);
        return frame + body;
    };
    // Gives the bytes a valid checksum, so that a frame gets past that check and fails at a later
    // step.
    const auto checksummed = [](const std::string& rest) {
        std::string field;
        standin::putLE(field, standin::adler(rest), 4);
        return field + rest;
    };
    // One block whose inner size promises more than the block holds.
    std::string overlong;
    // The size field says 100, but only 6 bytes follow it in the 8-byte block.
    standin::putLE(overlong, 100, 2);
    overlong.append(6, 'x');

    struct Case
    {
        const char* name;
        FrameFlags flags;
        std::string frame;
        std::vector<std::string> lines; // first lines, each followed by the tag
        // Runs parallel to lines: the log entry at index i must also name the function tags[i]. A
        // decryption failure logs twice, first where it is found and then in the receiving
        // function, hence two tags.
        std::vector<std::string> tags;
    };
    const std::string Recv = "Protocol::internalRecvData", Xtea = "Protocol::xteaDecrypt";
    // Some sizes worked out: the bad checksum frame has 4 + 96 bytes of body and a 2-byte size
    // field, which makes the 102 in its log line. The last frame's size bytes 00 00 06 00 read as
    // 0x60000, or 393216, and no body follows, so it has to be refused on the header alone.
    const Case cases[] = {
        {"bad checksum",
         {.checksum = true},
         withSize(std::string("\x01\x02\x03\x04", 4) + std::string(96, 'p')),
         {"ERROR: got a network message with invalid checksum, size: 102"},
         {Recv}},
        {"encrypted part of 7 bytes",
         {.checksum = true, .xtea = true},
         withSize(checksummed("1234567")),
         {"ERROR: invalid encrypted network message 7", "ERROR: failed to decrypt message"},
         {Xtea, Recv}},
        {"inner size past the block",
         {.xtea = true},
         withSize(standin::xteaWire(overlong, Key, true)),
         {"ERROR: invalid decrypted network message", "ERROR: failed to decrypt message"},
         {Xtea, Recv}},
        {"inflate error",
         {.checksum = true},
         standin::gameFrame("\xff\xff\xff\xff", {.checksum = true, .compressedMark = true}),
         {"ERROR: failed to decompress message"},
         {Recv}},
        {"empty inflate",
         {.checksum = true},
         standin::gameFrame("", {.checksum = true, .compressedMark = true}),
         {"ERROR: invalid size of decompressed message - 0"},
         {Recv}},
        {"no room for the checksum",
         {.checksum = true},
         withSize("ab"),
         {"ERROR: invalid network message: InputMessage eof reached"},
         {Recv}},
        {"encrypted part of 0 bytes",
         {.xtea = true},
         withSize(""),
         {"ERROR: invalid network message: InputMessage eof reached"},
         {Recv}},
        {"size field past the buffer",
         {.big = true},
         std::string("\x00\x00\x06\x00", 4),
         {"ERROR: network message too large: 393216 bytes"},
         {"Protocol::internalRecvHeader"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        standin::GameServerStandIn server;
        server.send(c.frame).expectClose();
        m_protocol = nullptr;
        // Created before connecting, so that it is in place when the bad frame is logged.
        LogLines log;
        auto protocol = connect(server, c.flags);
        ASSERT_TRUE(pollLogicUntil([&] { return !protocol->errors.empty(); }));
        EXPECT_THAT(protocol->errors, ElementsAre(int(NetworkError::InvalidMessage)));
        EXPECT_EQ(log.firstLines(), c.lines);
        const auto lines = log.lines();
        // Bounded by both sizes, so a log shorter than expected fails the comparison above instead
        // of being read past its end.
        for (size_t i = 0; i < c.tags.size() && i < lines.size(); ++i)
            EXPECT_THAT(lines[i], HasSubstr("[C++]: " + c.tags[i]));
        EXPECT_TRUE(protocol->received.empty());
        EXPECT_FALSE(protocol->isConnected());
        EXPECT_EQ(server.finish(), ""); // the client closed the connection
    }
}

// The limit is tested from both sides: 0x50000 - 12 = 327668 inflated bytes are delivered, and one
// byte more fails. Both frames come from one deflater, so the second continues the first's stream.
TEST_F(ProtocolRecvTest, InflatedOutputMustFitTheMessage)
{
    standin::GameServerStandIn server;
    standin::Deflater deflater;
    const std::string fits = pattern(0x50000 - 12);
    server.send(standin::gameFrame(deflater.compress(fits), {.big = true}))
        .send(standin::gameFrame(deflater.compress(fits + "!"), {.big = true}))
        .expectClose();
    LogLines log;
    auto protocol = connect(server, {.big = true, .compression = true});
    ASSERT_TRUE(pollLogicUntil([&] { return !protocol->errors.empty(); }));
    ASSERT_EQ(protocol->received.size(), 1u);
    EXPECT_EQ(protocol->received[0].size(), fits.size());
    EXPECT_EQ(log.firstLines(), std::vector<std::string>{"ERROR: failed to decompress message"});
    EXPECT_EQ(server.finish(), "");
}

// The first connection ends on an inflate error, and the second, on the same protocol, must not
// inherit that stream. The recorded errors carry over, so the count of 1 at the end is the first
// connection's failure and shows that the second added none.
TEST_F(ProtocolRecvTest, AReconnectedProtocolDeliversWithAFreshInflateStream)
{
    {
        standin::GameServerStandIn broken;
        broken.send(standin::gameFrame("\xff\xff", {.checksum = true, .compressedMark = true})).expectClose();
        auto protocol = connect(broken, {.checksum = true});
        ASSERT_TRUE(pollLogicUntil([&] { return !protocol->errors.empty(); }));
        EXPECT_EQ(broken.finish(), "");
    }
    standin::GameServerStandIn server;
    standin::Deflater deflater;
    server.send(standin::gameFrame(deflater.compress("after the failure"), {.checksum = true, .compressedMark = true}))
        .expectClose();
    auto protocol = connect(server, {.checksum = true});
    ASSERT_TRUE(pollLogicUntil([&] { return !protocol->received.empty(); }));
    EXPECT_THAT(protocol->received, ElementsAre("after the failure"));
    EXPECT_EQ(protocol->errors.size(), 1u);
    protocol->disconnect();
    EXPECT_EQ(server.finish(), "");
}

TEST_F(ProtocolRecvTest, ConnectingAgainClosesThePreviousConnection)
{
    standin::GameServerStandIn first, second;
    first.expectClose();
    second.send(standin::gameFrame("from the second", {})).expectClose();
    auto protocol = connect(first, {});
    ASSERT_TRUE(pollLogicUntil([&] { return protocol->connects == 1; }));
    connect(second, {});
    EXPECT_EQ(first.finish(), "");
    ASSERT_TRUE(pollLogicUntil([&] { return !protocol->received.empty(); }));
    EXPECT_THAT(protocol->received, ElementsAre("from the second"));
    EXPECT_TRUE(protocol->errors.empty());
    protocol->disconnect();
    EXPECT_EQ(second.finish(), "");
}

} // namespace
