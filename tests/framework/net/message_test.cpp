// InputMessage and OutputMessage: byte layout, limits and their error texts, the prepended headers,
// positions that would wrap, and the checksum.
#include <framework/net/InputMessage.h>
#include <framework/net/OutputMessage.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/numeric.h>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>

namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

constexpr uint32 BufferSize = 0x50000;
const char* const Eof = "InputMessage eof reached";
const char* const InputFull = "InputMessage max buffer size reached";
const char* const OutputFull = "OutputMessage max buffer size reached";

std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out += char(v);
    return out;
}

// Checks that f throws stdext::exception with exactly that text.
#define EXPECT_THROWS_TEXT(statement, text)                                                                            \
    EXPECT_THAT([&] { statement; }, ThrowsMessage<stdext::exception>(::testing::StrEq(text)))

InputMessagePtr inputOf(const std::string& payload)
{
    InputMessagePtr message(new InputMessage);
    message->setBuffer(payload);
    return message;
}

TEST(InputMessageTest, ReadsLittleEndianFieldsAndPeeksWithoutMoving)
{
    auto message =
        inputOf(bytes({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}));
    EXPECT_EQ(message->peekU16(), 0x0201);
    EXPECT_EQ(message->getReadSize(), 0);
    EXPECT_EQ(message->getU8(), 0x01);
    EXPECT_EQ(message->getU16(), 0x0302);
    EXPECT_EQ(message->peekU32(), 0x07060504u);
    EXPECT_EQ(message->getU32(), 0x07060504u);
    EXPECT_EQ(message->peekU64(), 0x0F0E0D0C0B0A0908ull);
    EXPECT_EQ(message->getU64(), 0x0F0E0D0C0B0A0908ull);
    EXPECT_TRUE(message->eof());
    EXPECT_EQ(message->getUnreadSize(), 0);
}

TEST(InputMessageTest, ReadsPastTheEndFailAndKeepThePosition)
{
    // A new message is at its end.
    InputMessagePtr empty(new InputMessage);
    EXPECT_TRUE(empty->eof());
    EXPECT_THROWS_TEXT(empty->getU8(), Eof);

    const std::vector<std::pair<const char*, std::function<void(InputMessage&)>>> reads = {
        {"getU16", [](InputMessage& m) { m.getU16(); }},
        {"getU32", [](InputMessage& m) { m.getU32(); }},
        {"getU64", [](InputMessage& m) { m.getU64(); }},
        {"peekU64", [](InputMessage& m) { m.peekU64(); }},
    };
    for (const auto& [name, readOne] : reads) {
        SCOPED_TRACE(name);
        const auto& read = readOne; // a binding of its own: clang 14 lets no lambda capture a structured one
        auto message = inputOf("a");
        EXPECT_THROWS_TEXT(read(*message), Eof);
        EXPECT_EQ(message->getReadSize(), 0);
    }

    // A string whose length promises more than is left: the length stays read.
    auto message = inputOf(bytes({0x05, 0x00, 'a', 'b'}));
    EXPECT_THROWS_TEXT(message->getString(), Eof);
    EXPECT_EQ(message->getReadSize(), 2);
}

TEST(InputMessageTest, StringsAndDoubles)
{
    auto message = inputOf(bytes({0x03, 0x00, 'a', 0x00, char(0xFF), 0x00, 0x00}));
    EXPECT_EQ(message->getString(), bytes({'a', 0x00, 0xFF}));
    EXPECT_EQ(message->getString(), "");
    EXPECT_TRUE(message->eof());

    // (precision, v) -> (v - 0x7FFFFFFF as int32) / 10^precision
    const std::tuple<uint8, uint32, double> doubles[] = {
        {2, 0x7FFFFFFFu + 12345, 123.45}, {2, 0x7FFFFFFFu, 0.0}, {0, 0, -2147483647.0},
        {0, 0xFFFFFFFFu, -2147483648.0}, // the int32 cast wraps
        {3, 0x7FFFFFFFu - 1500, -1.5},
    };
    for (const auto& [precision, v, expected] : doubles) {
        auto m = inputOf(bytes({precision, int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF), int(v >> 24)}));
        EXPECT_DOUBLE_EQ(m->getDouble(), expected) << int(precision) << " " << v;
    }
}

TEST(InputMessageTest, SkippingPastTheEndOrBackwardsNeverReadsOutsideTheMessage)
{
    auto message = inputOf("abc");
    message->skipBytes(5);
    EXPECT_TRUE(message->eof());
    EXPECT_EQ(message->getUnreadSize(), -2);
    EXPECT_THROWS_TEXT(message->getU8(), Eof);

    // Positions that wrap around 2^32 (a negative skip from a script): before the message start and
    // just below 2^32.
    auto wrapped = inputOf("abc");
    wrapped->skipBytes(0xFFFFFFFFu);
    EXPECT_EQ(wrapped->getReadSize(), -1);
    EXPECT_TRUE(wrapped->eof());
    EXPECT_THROWS_TEXT(wrapped->getU8(), Eof);
    wrapped->skipBytes(0xFFFFFFF0u - 11);
    EXPECT_THROWS_TEXT(wrapped->getU32(), Eof);
    EXPECT_THROWS_TEXT(wrapped->getString(), Eof);
}

TEST(InputMessageTest, BufferLimits)
{
    InputMessagePtr message(new InputMessage);
    const std::string largest(BufferSize - 12, 'x');
    message->setBuffer(largest);
    EXPECT_EQ(message->getMessageSize(), BufferSize - 12);
    EXPECT_EQ(message->getBuffer(), largest);

    message->setBuffer("kept");
    EXPECT_THROWS_TEXT(message->setBuffer(largest + "x"), InputFull);
    EXPECT_EQ(message->getBuffer(), "kept");

    // Received bytes append at the read position.
    InputMessagePtr received(new InputMessage);
    received->fillBuffer(reinterpret_cast<const uint8*>("abc"), 3);
    EXPECT_EQ(received->getBuffer(), "abc");
    // An empty frame, whose bytes may be null, adds nothing.
    received->fillBuffer(nullptr, 0);
    EXPECT_EQ(received->getBuffer(), "abc");
    received->skipBytes(3);
    const std::string rest(BufferSize - 15, 'y');
    received->fillBuffer(reinterpret_cast<const uint8*>(rest.data()), uint32(rest.size()));
    EXPECT_THROWS_TEXT(received->fillBuffer(reinterpret_cast<const uint8*>("z"), 1), InputFull);
    EXPECT_EQ(received->getMessageSize(), BufferSize - 12);
    // No room is left for the zlib footer either.
    received->addZlibFooter();
    EXPECT_EQ(received->getMessageSize(), BufferSize - 12);
}

TEST(InputMessageTest, FramedReceptionChecksumAndZlibFooter)
{
    // A frame with 6 header bytes lands with its payload at the usual position.
    const std::string payload = "payload";
    const uint32 checksum = stdext::adler32(payload.data(), payload.size());
    std::string frame = bytes({0x0B, 0x00});
    for (int i = 0; i < 4; ++i)
        frame += char(checksum >> (8 * i) & 0xFF);
    frame += payload;

    InputMessagePtr message(new InputMessage);
    message->setHeaderSize(6);
    message->fillBuffer(reinterpret_cast<const uint8*>(frame.data()), uint32(frame.size()));
    EXPECT_EQ(message->getU16(), 11);
    EXPECT_TRUE(message->readChecksum());
    EXPECT_EQ(message->getReadSize(), 6);
    EXPECT_EQ(message->getUnreadSize(), 7);
    EXPECT_EQ(message->getBuffer(), frame);

    auto corrupted = frame;
    corrupted.back() ^= 1;
    message->reset();
    message->setHeaderSize(6);
    message->fillBuffer(reinterpret_cast<const uint8*>(corrupted.data()), uint32(corrupted.size()));
    message->getU16();
    EXPECT_FALSE(message->readChecksum());

    message->addZlibFooter();
    EXPECT_EQ(message->getBuffer(), corrupted + bytes({0x00, 0x00, 0xFF, 0xFF}));
}

OutputMessagePtr outputWith(const std::string& payload)
{
    OutputMessagePtr message(new OutputMessage);
    message->addRawString(payload);
    return message;
}

TEST(OutputMessageTest, WritesLittleEndianFieldsAndStrings)
{
    OutputMessagePtr message(new OutputMessage);
    message->addU8(0x01);
    message->addU16(0x0302);
    message->addU32(0x07060504);
    message->addU64(0x0F0E0D0C0B0A0908ull);
    message->addString("");
    message->addString(bytes({'a', 0x00}));
    message->addPaddingBytes(0, 0xAA);
    message->addPaddingBytes(-3, 0xAA);
    message->addPaddingBytes(2, 0xAA);
    EXPECT_EQ(message->getBuffer(), bytes({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C,
                                           0x0D, 0x0E, 0x0F, 0x00, 0x00, 0x02, 0x00, 'a',  0x00, 0xAA, 0xAA}));
    EXPECT_EQ(message->getMessageSize(), 23u);
    EXPECT_EQ(message->getWritePos(), 12u + 23u);

    // A group of fields and a run of bytes lie as the single writes would lay them.
    message->reset();
    const uint8 run[3] = {0x10, 0x11, 0x12};
    message->addFields(uint16(0x0201), uint8(0x03), uint32(0x07060504));
    message->addBytes(run, 3);
    message->addBytes(run, 0);
    EXPECT_EQ(message->getBuffer(), bytes({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x10, 0x11, 0x12}));
    EXPECT_EQ(message->getWritePos(), 12u + 10u);
}

TEST(OutputMessageTest, StringLimits)
{
    OutputMessagePtr message(new OutputMessage);
    message->addString(std::string(65535, 's'));
    EXPECT_EQ(message->getMessageSize(), 65537u);
    message->reset();
    EXPECT_THROWS_TEXT(message->addString(std::string(65536, 's')), "string length > 65535");
    message->addRawString(std::string(65536, 'r'));
    EXPECT_EQ(message->getMessageSize(), 65536u);
    EXPECT_THROWS_TEXT(message->addRawString(std::string(65537, 'r')), "string length > 65536");
    EXPECT_EQ(message->getMessageSize(), 65536u);
}

TEST(OutputMessageTest, WritesPastTheBufferFailAndChangeNothing)
{
    OutputMessagePtr message(new OutputMessage);
    const std::string largest(BufferSize - 12, 'x');
    message->setBuffer(largest);
    EXPECT_EQ(message->getWritePos(), BufferSize);
    const std::vector<std::pair<const char*, std::function<void(OutputMessage&)>>> writes = {
        {"addU8", [](OutputMessage& m) { m.addU8(1); }},
        {"addU64", [](OutputMessage& m) { m.addU64(1); }},
        {"addString", [](OutputMessage& m) { m.addString(""); }},
        {"addRawString", [](OutputMessage& m) { m.addRawString("x"); }},
        {"addPaddingBytes", [](OutputMessage& m) { m.addPaddingBytes(1, 0); }},
        {"addFields", [](OutputMessage& m) { m.addFields(uint8(1), uint16(2)); }},
        {"addBytes", [](OutputMessage& m) { m.addBytes(reinterpret_cast<const uint8*>("x"), 1); }},
    };
    for (const auto& [name, writeOne] : writes) {
        SCOPED_TRACE(name);
        const auto& write = writeOne; // a binding of its own: clang 14 lets no lambda capture a structured one
        EXPECT_THROWS_TEXT(write(*message), OutputFull);
        EXPECT_EQ(message->getMessageSize(), BufferSize - 12);
        EXPECT_EQ(message->getWritePos(), BufferSize);
    }

    // setBuffer resets first: a buffer that does not fit leaves an empty message.
    EXPECT_THROWS_TEXT(message->setBuffer(largest + "x"), OutputFull);
    EXPECT_EQ(message->getMessageSize(), 0u);
    EXPECT_EQ(message->getWritePos(), 12u);
}

TEST(OutputMessageTest, PositionsAndSizesStayInsideTheBuffer)
{
    // Positions outside [header position, buffer size], as wrapped numbers from a script give them.
    OutputMessagePtr message = outputWith("abcd");
    for (const uint32 position : {0u, 11u, BufferSize + 1, 0xFFFFFFFFu}) {
        EXPECT_THROWS_TEXT(message->setWritePos(position), OutputFull) << position;
        EXPECT_EQ(message->getWritePos(), 16u);
    }
    for (const uint32 size : {BufferSize - 11, 0xFFFFFFFFu}) {
        EXPECT_THROWS_TEXT(message->setMessageSize(size), OutputFull) << size;
        EXPECT_EQ(message->getMessageSize(), 4u);
    }
    message->setWritePos(BufferSize);
    message->setMessageSize(2);
    EXPECT_EQ(message->getBuffer(), "ab");

    // Rewriting the same field over and over grows the size; the message must still end inside.
    message = outputWith("");
    EXPECT_THROWS_TEXT(
        for (;;) {
            message->setWritePos(12);
            message->addU32(0xFFFFFFFF);
        },
        OutputFull);
    EXPECT_LE(message->getMessageSize(), BufferSize - 12);
    EXPECT_EQ(message->getBuffer().size(), message->getMessageSize());
}

TEST(OutputMessageTest, PrependedHeadersUseTheReserve)
{
    // The size as it was before the call, 2 bytes: header position 10.
    OutputMessagePtr message = outputWith("12345");
    message->writeMessageSize(false);
    EXPECT_EQ(message->getBuffer(), bytes({0x05, 0x00}) + "12345");
    EXPECT_EQ(message->getMessageSize(), 7u);

    // The largest framing: checksum (or sequence), then a 4-byte size, then a 4-byte outer size.
    message = outputWith("abc");
    const uint32 checksum = stdext::adler32("abc", 3);
    message->writeChecksum();
    message->writeSequence(0x11223344);
    message->writeMessageSize(true);
    EXPECT_EQ(message->getBuffer(),
              bytes({0x0B, 0x00, 0x00, 0x00, 0x44, 0x33, 0x22, 0x11, int(checksum & 0xFF), int(checksum >> 8 & 0xFF),
                     int(checksum >> 16 & 0xFF), int(checksum >> 24)}) +
                  "abc");
    // The reserve is used up: one more would write in front of the buffer.
    EXPECT_THROWS_TEXT(message->writeSequence(1), OutputFull);
    EXPECT_EQ(message->getMessageSize(), 15u);
}

TEST(OutputMessageTest, SizeAboveSixteenBitsKeepsItsLowBitsInTheShortSizeField)
{
    OutputMessagePtr message(new OutputMessage);
    message->addPaddingBytes(0x10003, 'z');
    message->writeMessageSize(false);
    EXPECT_EQ(message->getBuffer().substr(0, 2), bytes({0x03, 0x00}));
}

// Bytes a script brings into the message without writing them (a grown size, a write position moved
// forward) must not show what an earlier message left in that memory.
TEST(OutputMessageTest, BytesNeverWrittenShowNothingOfEarlierMessages)
{
    const std::string secret(BufferSize - 12, 's');
    const std::vector<std::pair<const char*, std::function<void(OutputMessage&)>>> cases = {
        {"grown size", [](OutputMessage& m) { m.setMessageSize(BufferSize - 12); }},
        {"write position moved forward",
         [](OutputMessage& m) {
             m.setWritePos(BufferSize - 1);
             m.addU8('w');
             m.setMessageSize(BufferSize - 12);
         }},
    };
    for (const auto& [name, expose] : cases) {
        SCOPED_TRACE(name);
        {
            OutputMessagePtr earlier(new OutputMessage);
            earlier->setBuffer(secret);
        }
        OutputMessagePtr message(new OutputMessage);
        message->addU8('a');
        expose(*message);
        const std::string buffer = message->getBuffer();
        EXPECT_EQ(buffer[0], 'a');
        EXPECT_EQ(buffer.find('s'), std::string::npos);
    }
}

} // namespace
