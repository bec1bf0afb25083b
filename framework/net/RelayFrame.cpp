/*
 * Packs relay frames into shared byte vectors and unpacks received bodies. The four builders go
 * through frameWithHeader, which allocates the whole frame at its final size and writes the length
 * and header; ping and data frames then fill in the payload behind it. On the way in, readLength
 * decodes the length field, and readFrame sorts the body by session id first, then by packet
 * number.
 */
#include <chrono>
#include <cstring>
#include <framework/net/RelayFrame.h>

namespace {

int64 systemNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

uint8* putU16(uint8* out, uint16 value)
{
    out[0] = uint8(value);
    out[1] = uint8(value >> 8);
    return out + 2;
}

uint8* putU32(uint8* out, uint32 value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = uint8(value >> (8 * i));
    return out + 4;
}

uint32 getU32(const uint8* in)
{
    // Each byte is widened before its shift: as a promoted int, a top byte of 0x80 or more shifted
    // by 24 would reach the sign bit.
    return uint32(in[0]) | uint32(in[1]) << 8 | uint32(in[2]) << 16 | uint32(in[3]) << 24;
}

// A frame with room for `payloadSize` bytes after its header, which is filled in.
std::shared_ptr<std::vector<uint8>> frameWithHeader(uint32 sessionId, uint32 packetNumber, uint32 third,
                                                    size_t payloadSize)
{
    auto frame = std::make_shared<std::vector<uint8>>(relay::LengthSize + relay::HeaderSize + payloadSize);
    // The length leaves out its own two bytes: a ping's 4-byte payload gives 16 in an 18-byte
    // vector.
    uint8* out = putU16(frame->data(), uint16(relay::HeaderSize + payloadSize));
    out = putU32(out, sessionId);
    out = putU32(out, packetNumber);
    putU32(out, third);
    return frame;
}

} // namespace

const uint32 g_clientId = uint32(systemNanos());

namespace relay {

SharedBytes pingFrame(uint32 clientId, uint32 lastRoundTrip)
{
    auto frame = frameWithHeader(0, 0, clientId, 4);
    putU32(frame->data() + LengthSize + HeaderSize, lastRoundTrip);
    return frame;
}

SharedBytes openSessionFrame(uint32 sessionId, uint16 port)
{
    return frameWithHeader(sessionId, 0, port, 0);
}

SharedBytes closeSessionFrame(uint32 sessionId)
{
    return frameWithHeader(sessionId, EndOfSession, 0, 0);
}

SharedBytes dataFrame(uint32 sessionId, uint32 packetNumber, uint32 acknowledgement, const uint8* payload, size_t size)
{
    if (size == 0 || size > MaxPayloadSize) return nullptr;
    auto frame = frameWithHeader(sessionId, packetNumber, acknowledgement, size);
    std::memcpy(frame->data() + LengthSize + HeaderSize, payload, size);
    return frame;
}

uint16 readLength(const uint8* field)
{
    return uint16(field[0] | field[1] << 8);
}

std::optional<Frame> readFrame(const uint8* body, size_t size)
{
    if (size < HeaderSize) return std::nullopt;
    Frame frame;
    frame.sessionId = getU32(body);
    frame.packetNumber = getU32(body + 4);
    // The kind stays at its default, Pong. Tested before EndOfSession, so session 0 is a pong
    // whatever its packet number.
    if (frame.sessionId == 0) return frame; // a pong: nothing else is read
    if (frame.packetNumber == EndOfSession) {
        frame.kind = FrameKind::SessionEnded;
        return frame;
    }
    frame.kind = FrameKind::Data;
    frame.acknowledgement = getU32(body + 8);
    // The payload is one game frame, taken whole: its size field is 2 or 4 bytes wide as the
    // protocol's frames are ("big packets"), so the protocol reads it and keeps what it counts.
    if (size == GameFrameOffset) return frame;
    // Copied out of the body, so the game frame stays valid after the caller reuses its buffer.
    frame.gameFrame = std::make_shared<const std::vector<uint8>>(body + GameFrameOffset, body + size);
    return frame;
}

uint32 sessionIdAt(int64 systemNanos)
{
    const auto id = uint32(systemNanos);
    // 4294967296 ns has low 32 bits of 0 and yields 1; 4294967301 yields 5.
    return id == 0 ? 1 : id;
}

uint32 newSessionId()
{
    return sessionIdAt(systemNanos());
}

} // namespace relay
