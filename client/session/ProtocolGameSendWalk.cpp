// Client messages of moving the player: the steps, the turns, a stop, the auto walk (plain and with
// walk ids), the map's aware range, and the position writer the other senders and scripts use.
#include <algorithm>
#include <client/session/ClientMessages.h>
#include <client/session/Game.h>
#include <client/session/MessageMode.h>
#include <client/session/ProtocolGame.h>
#include <framework/stdext/exception.h>

using clientmessages::newMessage;

namespace {

// The steps' codes, a block at a time: one bounds check per block instead of one per step.
void addWalkCodes(OutputMessage& msg, const std::vector<Kav::Direction>& path)
{
    // The buffer lives on the stack and is reused for each block. A path of 150 steps goes out as
    // blocks of 64, 64 and 22; an empty path skips the loop and writes nothing.
    constexpr size_t kBlock = 64;
    uint8 codes[kBlock];
    for (size_t done = 0; done < path.size();) {
        const size_t count = std::min(kBlock, path.size() - done);
        for (size_t i = 0; i < count; ++i)
            codes[i] = clientmessages::walkCode(path[done + i]);
        msg.addBytes(codes, static_cast<uint32>(count));
        done += count;
    }
}

} // namespace

// A mode without a server counterpart comes back negative and is sent as 0xFF. A bare cast would
// instead turn -2, for example, into the ordinary-looking byte 254. sendTalk writes the result as
// its first field.
uint8 clientmessages::serverModeByte(int mode)
{
    const int byte = messagemode::toServer(mode);
    return byte < 0 ? 0xFF : static_cast<uint8>(byte);
}

void ProtocolGame::addPosition(const OutputMessagePtr& msg, const Position& position)
{
    if (!msg) stdext::throw_exception("no message to write"); // scripts may pass nil
    // A position takes 5 bytes: x and y in 16 bits each, then the floor in 8.
    msg->addFields(static_cast<uint16>(position.x), static_cast<uint16>(position.y), static_cast<uint8>(position.z));
}

// ---------------------------------------------------------------- opcode-only moves

void ProtocolGame::sendWalkNorth()
{
    send(newMessage(0x65));
}
void ProtocolGame::sendWalkEast()
{
    send(newMessage(0x66));
}
void ProtocolGame::sendWalkSouth()
{
    send(newMessage(0x67));
}
void ProtocolGame::sendWalkWest()
{
    send(newMessage(0x68));
}
void ProtocolGame::sendStop()
{
    // Stop lies between the straight steps (0x65 to 0x68) and the diagonal ones (0x6A to 0x6D), so
    // a step's opcode cannot be had by adding one running direction number to 0x65.
    send(newMessage(0x69));
}
void ProtocolGame::sendWalkNorthEast()
{
    send(newMessage(0x6A));
}
void ProtocolGame::sendWalkSouthEast()
{
    send(newMessage(0x6B));
}
void ProtocolGame::sendWalkSouthWest()
{
    send(newMessage(0x6C));
}
void ProtocolGame::sendWalkNorthWest()
{
    send(newMessage(0x6D));
}
void ProtocolGame::sendTurnNorth()
{
    // The turns run north, east, south, west like the straight steps, each 10 above its step: 0x65
    // becomes 0x6F.
    send(newMessage(0x6F));
}
void ProtocolGame::sendTurnEast()
{
    send(newMessage(0x70));
}
void ProtocolGame::sendTurnSouth()
{
    send(newMessage(0x71));
}
void ProtocolGame::sendTurnWest()
{
    send(newMessage(0x72));
}

// ---------------------------------------------------------------- paths

void ProtocolGame::sendAutoWalk(const std::vector<Kav::Direction>& path)
{
    const OutputMessagePtr msg = newMessage(0x64);
    msg->addU8(static_cast<uint8>(path.size()));
    // Each step takes one byte, in walking order, after the step count.
    addWalkCodes(*msg, path);
    send(msg);
}

void ProtocolGame::sendNewWalk(uint32 walkId, uint32 predictiveCounter, const Position& position, uint8 flag,
                               const std::vector<Kav::Direction>& path)
{
    // A fixed head of 16 bytes comes before the steps: two 32-bit numbers, the position (5), the
    // flag (1) and the step count (2). A path of three steps thus gives 19 bytes. The count takes
    // two bytes here but one in sendAutoWalk.
    const OutputMessagePtr msg = newMessage(0x45);
    msg->addFields(walkId, predictiveCounter);
    addPosition(msg, position);
    msg->addFields(flag, static_cast<uint16>(path.size()));
    addWalkCodes(*msg, path);
    send(msg);
}

void ProtocolGame::sendChangeMapAwareRange(int xrange, int yrange)
{
    // With the feature off, the new range is dropped silently and the server is not told of it.
    if (!g_game.getFeature(Kav::GameChangeMapAwareRange)) return;
    const OutputMessagePtr msg = newMessage(0x42);
    msg->addU8(static_cast<uint8>(xrange));
    msg->addU8(static_cast<uint8>(yrange));
    send(msg);
}
