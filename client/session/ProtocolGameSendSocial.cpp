// Client messages between players and with the server's staff: attack and follow, the party, the VIP
// list, bug and rule-violation reports, and the extended opcodes of server scripts.
#include <client/session/ClientMessages.h>
#include <client/session/Game.h>
#include <client/session/ProtocolGame.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/format.h>

using clientmessages::newMessage;

// ---------------------------------------------------------------- combat

void ProtocolGame::sendAttack(uint32 creatureId, uint32 sequence)
{
    // Attack and follow have the same body and differ only in the opcode, so a change to one
    // layout usually concerns the other too.
    const OutputMessagePtr msg = newMessage(0xA1);
    msg->addU32(creatureId);
    // With the feature on, the body is 8 bytes, otherwise 4, and the caller's sequence is dropped
    // without notice.
    if (g_game.getFeature(Kav::GameAttackSeq)) msg->addU32(sequence);
    send(msg);
}

void ProtocolGame::sendFollow(uint32 creatureId, uint32 sequence)
{
    const OutputMessagePtr msg = newMessage(0xA2);
    msg->addU32(creatureId);
    if (g_game.getFeature(Kav::GameAttackSeq)) msg->addU32(sequence);
    send(msg);
}

void ProtocolGame::sendCancelAttackAndFollow()
{
    // Neither a creature id nor a sequence is sent, whichever of the two actions is running.
    send(newMessage(0xBE));
}

// ---------------------------------------------------------------- the party

// Invitations, joining and leadership name one creature.
void ProtocolGame::sendCreatureId(uint8 opcode, uint32 creatureId)
{
    // Besides the party messages, sendRemoveVip uses this helper with a player id, so a field
    // added for the party would also change the VIP message.
    const OutputMessagePtr msg = newMessage(opcode);
    msg->addU32(creatureId);
    send(msg);
}

void ProtocolGame::sendInviteToParty(uint32 creatureId)
{
    sendCreatureId(0xA3, creatureId);
}

void ProtocolGame::sendJoinParty(uint32 creatureId)
{
    sendCreatureId(0xA4, creatureId);
}

void ProtocolGame::sendRevokeInvitation(uint32 creatureId)
{
    sendCreatureId(0xA5, creatureId);
}

void ProtocolGame::sendPassLeadership(uint32 creatureId)
{
    sendCreatureId(0xA6, creatureId);
}

void ProtocolGame::sendLeaveParty()
{
    send(newMessage(0xA7));
}

void ProtocolGame::sendShareExperience(bool active)
{
    // The body depends on the version: two bytes up to and including 909, one byte from 910 on.
    const OutputMessagePtr msg = newMessage(0xA8);
    msg->addU8(active ? 1 : 0);
    // Older servers read a second byte they never used.
    if (g_game.getProtocolVersion() <= 909) msg->addU8(0);
    send(msg);
}

// ---------------------------------------------------------------- VIPs

void ProtocolGame::sendAddVip(const std::string& name)
{
    // Adding goes by name, while removing and editing go by the player's id.
    const OutputMessagePtr msg = newMessage(0xDC);
    msg->addString(name);
    send(msg);
}

void ProtocolGame::sendRemoveVip(uint32 playerId)
{
    sendCreatureId(0xDD, playerId);
}

void ProtocolGame::sendEditVip(uint32 playerId, const std::string& description, int iconId, bool notifyLogin)
{
    // All four values are written on each edit, with no mark for one that stays as it was. A
    // caller changing only the icon must therefore pass the present description and notify flag as
    // well.
    const OutputMessagePtr msg = newMessage(0xDE);
    msg->addU32(playerId);
    msg->addString(description);
    // The icon id is widened to 32 bits, not cut to a byte like many other ids here, so -1 would
    // go out as 4294967295.
    msg->addU32(static_cast<uint32>(iconId));
    msg->addU8(notifyLogin ? 1 : 0);
    send(msg);
}

// ---------------------------------------------------------------- reports

void ProtocolGame::sendBugReport(const std::string& comment)
{
    const OutputMessagePtr msg = newMessage(0xE6);
    // The test is strict: version 1000 still gets the comment alone, and 1001 is the first to get
    // the byte, which must stand before the text.
    if (g_game.getProtocolVersion() > 1000) msg->addU8(3); // the report's category: "other"
    msg->addString(comment);
    send(msg);
}

void ProtocolGame::sendRuleViolation(const std::string& target, int reason, int action, const std::string& comment,
                                     const std::string& statement, int statementId, bool ipBanishment)
{
    // The layout is fixed, with no feature or version test. Target, comment and statement are
    // three separate strings, so swapping two of them would go unnoticed by the compiler and by
    // the message format.
    const OutputMessagePtr msg = newMessage(0xE7);
    msg->addString(target);
    msg->addU8(static_cast<uint8>(reason));
    msg->addU8(static_cast<uint8>(action));
    msg->addString(comment);
    msg->addString(statement);
    msg->addU16(static_cast<uint16>(statementId));
    msg->addU8(ipBanishment ? 1 : 0);
    send(msg);
}

// ---------------------------------------------------------------- extended opcodes

void ProtocolGame::sendExtendedOpcode(uint8 opcode, const std::string& buffer)
{
    // Server scripts' own messages are never held back by the bot-protection gate.
    g_game.actOnOwnBehalf([&] {
        // The check runs before a message is made, so on a server without extended opcodes nothing
        // is sent and the error names the opcode that was dropped.
        if (!m_extendedOpcodesEnabled) {
            g_logger.error(stdext::format(
                "Unable to send extended opcode %d, extended opcodes are not enabled on this server.", int(opcode)));
            // Leaves only the lambda; control then goes back to actOnOwnBehalf.
            return;
        }
        // 0x32 is the shared carrier for all extended messages. The script's own opcode follows as
        // the first body byte and cannot clash with the client's ordinary opcodes.
        const OutputMessagePtr msg = newMessage(0x32);
        msg->addU8(opcode);
        msg->addString(buffer);
        send(msg);
    });
}
