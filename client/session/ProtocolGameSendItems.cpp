// Client messages about things: equip, move, use (alone, with a thing, on a creature), rotate, wrap,
// look, the containers' window messages, written texts and lists, and item information.
#include <client/session/ClientMessages.h>
#include <client/session/Game.h>
#include <client/session/ProtocolGame.h>

using clientmessages::newMessage;

namespace {

// Counts are U16 once the server counts in thousands.
void addCount(OutputMessage& msg, int count)
{
    // The width must match what the server reads, as nothing in the message tells it which form
    // was used. Without the feature only the low byte survives: a count of 300 goes out as 44.
    if (g_game.getFeature(Kav::GameCountU16))
        msg.addU16(static_cast<uint16>(count));
    else
        msg.addU8(static_cast<uint8>(count));
}

} // namespace

// Names the item by id and count alone; no position is written, so the message does not say which
// of several equal items is meant.
void ProtocolGame::sendEquipItem(int itemId, int countOrSubType)
{
    const OutputMessagePtr msg = newMessage(0x77);
    msg->addU16(static_cast<uint16>(itemId));
    addCount(*msg, countOrSubType);
    send(msg);
}

// The fields run source, thing, target, count, and the server can tell the two positions apart
// only by that order. They add up to 14 bytes with a one-byte count (5 + 2 + 1 + 5 + 1) and 15
// with a U16 count.
void ProtocolGame::sendMove(const Position& fromPos, int thingId, int stackpos, const Position& toPos, int count)
{
    const OutputMessagePtr msg = newMessage(0x78);
    addPosition(msg, fromPos);
    msg->addFields(static_cast<uint16>(thingId), static_cast<uint8>(stackpos));
    addPosition(msg, toPos);
    addCount(*msg, count);
    send(msg);
}

void ProtocolGame::sendUseItem(const Position& position, int itemId, int stackpos, int index)
{
    const OutputMessagePtr msg = newMessage(0x82);
    addPosition(msg, position);
    // Ids are cut to 16 bits, here and in the other item messages: 65535 is the highest that
    // arrives unchanged, and 65536 would go out as 0.
    msg->addU16(static_cast<uint16>(itemId));
    msg->addU8(static_cast<uint8>(stackpos));
    msg->addU8(static_cast<uint8>(index));
    send(msg);
}

// Two descriptions of the same shape follow each other, the used thing first and its target
// second, each as position, id and stack position (8 bytes). Swapping them would still give a
// well-formed message, but with the roles reversed.
void ProtocolGame::sendUseItemWith(const Position& fromPos, int itemId, int fromStackPos, const Position& toPos,
                                   int toThingId, int toStackPos)
{
    const OutputMessagePtr msg = newMessage(0x83);
    addPosition(msg, fromPos);
    msg->addU16(static_cast<uint16>(itemId));
    msg->addU8(static_cast<uint8>(fromStackPos));
    addPosition(msg, toPos);
    msg->addU16(static_cast<uint16>(toThingId));
    msg->addU8(static_cast<uint8>(toStackPos));
    send(msg);
}

// Position and stack position describe the item being used. The target is named by its creature id
// alone, written in full 32 bits, so its place is not sent.
void ProtocolGame::sendUseOnCreature(const Position& position, int itemId, int stackpos, uint32 creatureId)
{
    const OutputMessagePtr msg = newMessage(0x84);
    addPosition(msg, position);
    msg->addU16(static_cast<uint16>(itemId));
    msg->addU8(static_cast<uint8>(stackpos));
    msg->addU32(creatureId);
    send(msg);
}

// Rotate, wrap and look share their fields: the thing's place and id.
void ProtocolGame::sendThingAt(uint8 opcode, const Position& position, int thingId, int stackpos)
{
    // The body is the same 8 bytes for each caller, so the opcode is the only thing that tells the
    // actions apart. A field added here changes all of them.
    const OutputMessagePtr msg = newMessage(opcode);
    addPosition(msg, position);
    msg->addU16(static_cast<uint16>(thingId));
    msg->addU8(static_cast<uint8>(stackpos));
    send(msg);
}

void ProtocolGame::sendRotateItem(const Position& position, int thingId, int stackpos)
{
    sendThingAt(0x85, position, thingId, stackpos);
}

void ProtocolGame::sendWrapItem(const Position& position, int thingId, int stackpos)
{
    sendThingAt(0x8B, position, thingId, stackpos);
}

void ProtocolGame::sendLook(const Position& position, int thingId, int stackpos)
{
    sendThingAt(0x8C, position, thingId, stackpos);
}

void ProtocolGame::sendLookCreature(uint32 creatureId)
{
    // A creature is found by its id, so this does not go through sendThingAt and carries no
    // position.
    const OutputMessagePtr msg = newMessage(0x8D);
    msg->addU32(creatureId);
    send(msg);
}

// ---------------------------------------------------------------- containers

void ProtocolGame::sendCloseContainer(int containerId)
{
    const OutputMessagePtr msg = newMessage(0x87);
    // Container ids take one byte in each of the container messages: 0 to 255 pass unchanged,
    // while 256 would name container 0.
    msg->addU8(static_cast<uint8>(containerId));
    send(msg);
}

void ProtocolGame::sendOpenParentContainer(int containerId)
{
    const OutputMessagePtr msg = newMessage(0x88);
    msg->addU8(static_cast<uint8>(containerId));
    send(msg);
}

void ProtocolGame::sendRefreshContainer(int containerId)
{
    const OutputMessagePtr msg = newMessage(0xCA);
    msg->addU8(static_cast<uint8>(containerId));
    send(msg);
}

void ProtocolGame::sendBrowseField(const Position& position)
{
    // The request is dropped without a log entry when the feature is off, and the caller gets no
    // sign of it.
    if (!g_game.getFeature(Kav::GameBrowseField)) return;
    const OutputMessagePtr msg = newMessage(0xCB);
    addPosition(msg, position);
    send(msg);
}

void ProtocolGame::sendSeekInContainer(int containerId, int index)
{
    if (!g_game.getFeature(Kav::GameContainerPagination)) return;
    const OutputMessagePtr msg = newMessage(0xCC);
    msg->addU8(static_cast<uint8>(containerId));
    // The index takes two bytes, unlike the one-byte index of sendUseItem, so a position such as
    // 300 in a long container arrives whole.
    msg->addU16(static_cast<uint16>(index));
    send(msg);
}

// ---------------------------------------------------------------- texts and item information

void ProtocolGame::sendEditText(uint32 windowId, const std::string& text)
{
    const OutputMessagePtr msg = newMessage(0x89);
    // The id comes before the text and ties the answer to its window; sendEditList puts the list
    // type in front of both.
    msg->addU32(windowId);
    msg->addString(text);
    send(msg);
}

void ProtocolGame::sendEditList(int listType, uint32 windowId, const std::string& text)
{
    const OutputMessagePtr msg = newMessage(0x8A);
    msg->addU8(static_cast<uint8>(listType));
    msg->addU32(windowId);
    msg->addString(text);
    send(msg);
}

void ProtocolGame::sendRequestItemInfo(int subType, int itemId, int index)
{
    const OutputMessagePtr msg = newMessage(0xF3);
    msg->addU8(static_cast<uint8>(subType));
    msg->addU16(static_cast<uint16>(itemId));
    msg->addU8(static_cast<uint8>(index));
    send(msg);
}
