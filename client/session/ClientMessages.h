#pragma once

// What the senders of client messages share (ProtocolGameSend*.cpp): a fresh message with its opcode,
// the direction codes of walking and talking and the server byte of a message mode. Logic thread only.
#include <client/world/Position.h>
#include <framework/net/OutputMessage.h>

namespace clientmessages {

// A new message whose first byte is the opcode. Its buffer is left as it is: a message costs one
// allocation, never a clear of its 320 KiB. No other thread can see it yet, so its first reference is
// taken without an atomic operation.
inline OutputMessagePtr newMessage(uint8 opcode)
{
    OutputMessagePtr msg = OutputMessagePtr::adopt_new(new OutputMessage);
    msg->addU8(opcode);
    return msg;
}

// By direction 0 to 7 (north, east, south, west, north-east, south-east, south-west, north-west).
inline constexpr uint8 kWalkCodes[8] = {3, 1, 7, 5, 2, 8, 6, 4};
inline constexpr uint8 kTalkCodes[8] = {3, 1, 7, 5, 1, 1, 5, 5};

// The wire code of a step; 0 for a direction outside 0 to 7. Inline: a path writes one per step.
inline uint8 walkCode(int direction)
{
    return static_cast<unsigned>(direction) < 8 ? kWalkCodes[direction] : 0;
}
// The wire code of the speaker's facing: a diagonal gives its east or west part; 0 outside 0 to 7.
inline uint8 talkCode(int direction)
{
    return static_cast<unsigned>(direction) < 8 ? kTalkCodes[direction] : 0;
}
// The server byte of a client message mode for the current protocol version; 0xFF when it has none.
uint8 serverModeByte(int mode);

} // namespace clientmessages
