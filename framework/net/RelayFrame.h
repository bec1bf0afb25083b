#pragma once

// The frames spoken with relay servers: a 16-bit length, then a body of at least 12 bytes holding the
// session id, the packet number, a third field (acknowledgement, client instance id or game-server
// port) and the payload; every integer little-endian and unsigned. There is no kind field: session id
// 0 is a ping or pong, packet number EndOfSession closes or ends a session, anything else is data.
// Pure packing, any thread. Built frames are complete (length field included) and shared, so one
// frame can wait in several relays' queues at once.
#include <framework/net/declarations.h>
#include <optional>

// The low 32 bits of the system clock in nanoseconds, taken once at start. Every ping carries it, so a
// relay can tell that several connections come from one client.
extern const uint32 g_clientId;

namespace relay {

constexpr size_t LengthSize = 2;
constexpr size_t HeaderSize = 12; // session id, packet number, third field
// The game frame of a data frame fills its payload; it starts with its own size field.
constexpr size_t GameFrameOffset = HeaderSize;
// The most payload bytes a data frame carries: payload + 14 must fit the 16-bit length's range.
constexpr size_t MaxPayloadSize = 65521;
// The packet number that closes (client) or ends (relay) a session; it never numbers data.
constexpr uint32 EndOfSession = 0xFFFFFFFF;

SharedBytes pingFrame(uint32 clientId, uint32 lastRoundTrip);
// The game-server port tells the relay where the session goes; the frame carries no host.
SharedBytes openSessionFrame(uint32 sessionId, uint16 port);
SharedBytes closeSessionFrame(uint32 sessionId);
// Null when the payload is empty or longer than MaxPayloadSize.
SharedBytes dataFrame(uint32 sessionId, uint32 packetNumber, uint32 acknowledgement, const uint8* payload, size_t size);

enum class FrameKind
{
    Pong,
    SessionEnded,
    Data
};

// One body as the client reads it.
struct Frame
{
    FrameKind kind = FrameKind::Pong;
    uint32 sessionId = 0;
    uint32 packetNumber = 0;
    uint32 acknowledgement = 0;
    // Data only: the game frame, the whole payload (the protocol reads its size field, whose width
    // the relay does not know), or null for an empty payload; such a frame is dropped.
    SharedBytes gameFrame;
};

uint16 readLength(const uint8* field);
// Nothing for a body shorter than HeaderSize, which ends the relay connection. Never reads past
// `size` bytes.
std::optional<Frame> readFrame(const uint8* body, size_t size);

// A session id chosen at that moment of the system clock (nanoseconds since the epoch): its low 32
// bits, with 0, which marks pings, turned into 1.
uint32 sessionIdAt(int64 systemNanos);
uint32 newSessionId();

} // namespace relay
