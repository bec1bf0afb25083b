// Server messages that fit no family: extended opcodes, GM actions, tutorial hints, automap marks, the
// server time, a message left to scripts, and the many messages read only to be skipped.
#include <client/session/GameCallbacks.h>
#include <client/session/ProtocolGame.h>
#include <client/world/Item.h>
#include <framework/net/InputMessage.h>
#include <framework/stdext/Logger.h>

namespace {

// Automap kinds of the newest generation that carry no mark.
enum AutomapKind
{
    MarkKind = 0,
    ListKind = 1,
    PointKind = 2,
    ThreeBytesKind = 3,
    ThreeBytesKindToo = 4,
    AreaKind = 5,
    RouteKind = 9,
    ShortKind = 10,
};

// n times the given read.
template<class Read> void repeat(int count, Read read)
{
    for (int i = 0; i < count; ++i)
        read();
}

void skipU8s(const InputMessagePtr& msg, int count)
{
    repeat(count, [&] { msg->getU8(); });
}

} // namespace

void ProtocolGame::addOtherParsers(ParserTable& table)
{
    addRows(table, {
                       {0x0B, &ProtocolGame::parseGMActions},
                       {0x19, &ProtocolGame::skipTwoU8},
                       {0x29, &ProtocolGame::skipMessage29},
                       {0x2A, &ProtocolGame::skipMessage2A},
                       {0x32, &ProtocolGame::parseExtendedOpcode},
                       {0x63, &ProtocolGame::skipU32U8},
                       {0x76, &ProtocolGame::skipMessage76},
                       {0x98, &ProtocolGame::skipU32U8},
                       {0x9A, &ProtocolGame::skipNothing},
                       {0x9B, &ProtocolGame::skipMessage9B},
                       {0x9D, &ProtocolGame::skipU32},
                       {0x9E, &ProtocolGame::skipMessage9E},
                       {0xA8, &ProtocolGame::skipU8},
                       {0xA9, &ProtocolGame::skipMessageA9},
                       {0xBB, &ProtocolGame::skipNothing},
                       {0xC0, &ProtocolGame::skipMessageC0},
                       {0xC5, &ProtocolGame::skipTwoU8},
                       {0xCC, &ProtocolGame::skipU8U32},
                       {0xCD, &ProtocolGame::skipMessageCD},
                       {0xCE, &ProtocolGame::skipU16},
                       {0xCF, &ProtocolGame::skipMessageCF},
                       {0xD0, &ProtocolGame::skipU8U16},
                       {0xD1, &ProtocolGame::skipMessageD1},
                       {0xD9, &ProtocolGame::parseCyclopediaNewDetails},
                       {0xDA, &ProtocolGame::skipU16},
                       {0xDC, &ProtocolGame::parseTutorialHint},
                       {0xDD, &ProtocolGame::parseAutomapFlag},
                       {0xDE, &ProtocolGame::skipU8},
                       {0xE1, &ProtocolGame::skipU32U8},
                       {0xE2, &ProtocolGame::skipMessageE2},
                       {0xE4, &ProtocolGame::skipU8},
                       {0xE5, &ProtocolGame::skipMessageE5},
                       {0xEA, &ProtocolGame::skipU32String},
                       {0xED, &ProtocolGame::skipU8String},
                       {0xEF, &ProtocolGame::parseServerTime},
                       {0xF2, &ProtocolGame::skipU8},
                       {0xF5, &ProtocolGame::skipMessageF5},
                   });
}

// ---------------------------------------------------------------- messages with an effect

// Opcode 0 only tells that the server takes extended opcodes; the others are the scripts' own.
void ProtocolGame::parseExtendedOpcode(const InputMessagePtr& msg)
{
    const int opcode = msg->getU8();
    const std::string buffer = msg->getString();
    if (opcode == 0) {
        m_extendedOpcodesEnabled = true;
        return;
    }
    notifyField("onExtendedOpcode", opcode, buffer);
}

void ProtocolGame::parseGMActions(const InputMessagePtr& msg)
{
    const int version = g_game.getProtocolVersion();
    const int count = version > 849 ? 20 : version >= 840 ? 23 : 32;
    std::vector<uint8> actions(count);
    for (uint8& action : actions)
        action = msg->getU8();
    g_game.processGMActions(actions);
}

void ProtocolGame::parseTutorialHint(const InputMessagePtr& msg)
{
    g_game.processTutorialHint(msg->getU8());
}

void ProtocolGame::parseAutomapFlag(const InputMessagePtr& msg)
{
    if (g_game.getFeature(Kav::GameNewestGeneration)) {
        const int kind = msg->getU8();
        if (kind != MarkKind) {
            skipAutomapKind(msg, kind);
            return;
        }
    }
    const Position pos = getPosition(msg);
    const int icon = msg->getU8();
    const std::string description = msg->getString();
    const bool remove = g_game.getFeature(Kav::GameMinimapRemove) && msg->getU8() != 0;
    if (remove)
        g_game.processRemoveAutomapFlag(pos, icon, description);
    else
        g_game.processAddAutomapFlag(pos, icon, description);
}

// The kinds without a mark are read and dropped; those without fields (6 to 8, above 10) read nothing.
void ProtocolGame::skipAutomapKind(const InputMessagePtr& msg, int kind)
{
    switch (kind) {
    case ListKind:
        repeat(msg->getU16(), [&] { skipU8s(msg, 4); });
        repeat(msg->getU16(), [&] { msg->getU16(); });
        repeat(msg->getU16(), [&] { msg->getU16(); });
        break;
    case PointKind:
        getPosition(msg);
        msg->getU8();
        break;
    case ThreeBytesKind:
    case ThreeBytesKindToo:
        skipU8s(msg, 3);
        break;
    case AreaKind:
        msg->getU16();
        msg->getU8();
        repeat(msg->getU8(), [&] {
            getPosition(msg);
            msg->getU8();
        });
        break;
    case RouteKind:
        msg->getU32();
        msg->getU32();
        repeat(msg->getU8(), [&] {
            msg->getU16();
            msg->getU32();
            msg->getU32();
            msg->getU8();
        });
        msg->getU16();
        break;
    case ShortKind:
        msg->getU16();
        break;
    default:
        break;
    }
}

void ProtocolGame::parseServerTime(const InputMessagePtr& msg)
{
    const int first = msg->getU8();
    const int second = msg->getU8();
    g_game.raiseCallback("onServerTime", first, second);
}

// Scripts take this message over through the opcode hook; without one it is left unread.
void ProtocolGame::parseCyclopediaNewDetails(const InputMessagePtr&)
{
    g_logger.info("parseCyclopediaNewDetails should be implemented in lua");
}

// ---------------------------------------------------------------- messages read and dropped

void ProtocolGame::skipNothing(const InputMessagePtr&) {}

void ProtocolGame::skipU8(const InputMessagePtr& msg)
{
    msg->getU8();
}

void ProtocolGame::skipTwoU8(const InputMessagePtr& msg)
{
    skipU8s(msg, 2);
}

void ProtocolGame::skipU16(const InputMessagePtr& msg)
{
    msg->getU16();
}

void ProtocolGame::skipU32(const InputMessagePtr& msg)
{
    msg->getU32();
}

void ProtocolGame::skipU8U16(const InputMessagePtr& msg)
{
    msg->getU8();
    msg->getU16();
}

void ProtocolGame::skipU8U32(const InputMessagePtr& msg)
{
    msg->getU8();
    msg->getU32();
}

void ProtocolGame::skipU32U8(const InputMessagePtr& msg)
{
    msg->getU32();
    msg->getU8();
}

void ProtocolGame::skipU8String(const InputMessagePtr& msg)
{
    msg->getU8();
    msg->getString();
}

void ProtocolGame::skipU32String(const InputMessagePtr& msg)
{
    msg->getU32();
    msg->getString();
}

void ProtocolGame::skipMessage29(const InputMessagePtr& msg)
{
    repeat(msg->getU16(), [&] {
        msg->getU16();
        msg->getU32();
    });
    msg->getU16();
}

void ProtocolGame::skipMessage2A(const InputMessagePtr& msg)
{
    msg->getU8();
    if (g_game.getProtocolVersion() > 1219) msg->getU8();
}

// The item is made and let go at once; an invalid id throws like any item read.
void ProtocolGame::skipMessage76(const InputMessagePtr& msg)
{
    getItem(msg);
    msg->getString();
}

void ProtocolGame::skipMessage9B(const InputMessagePtr& msg)
{
    const bool extraByte = g_game.getProtocolVersion() > 1219;
    repeat(msg->getU8(), [&] {
        msg->getU16();
        msg->getU8();
        if (extraByte) msg->getU8();
    });
    skipU8s(msg, 9);
    repeat(msg->getU8(), [&] {
        msg->getU32();
        msg->getU8();
        msg->getString();
    });
}

void ProtocolGame::skipMessage9E(const InputMessagePtr& msg)
{
    skipU8s(msg, msg->getU8());
    if (g_game.getProtocolVersion() <= 1096) msg->getU8();
}

void ProtocolGame::skipMessageA9(const InputMessagePtr& msg)
{
    skipU8s(msg, 2);
    msg->getString();
}

void ProtocolGame::skipMessageC0(const InputMessagePtr& msg)
{
    msg->getU8();
    repeat(msg->getU8(), [&] {
        msg->getU8();
        msg->getU16();
    });
}

void ProtocolGame::skipMessageCD(const InputMessagePtr& msg)
{
    repeat(msg->getU16(), [&] {
        msg->getU16();
        msg->getU32();
    });
}

void ProtocolGame::skipMessageCF(const InputMessagePtr& msg)
{
    msg->getU8();
    if (g_game.getFeature(Kav::GameNewestGeneration) && g_game.getProtocolVersion() > 1219) msg->getU8();
    msg->getU8();
    msg->getString();
    getItem(msg);
    msg->getU8();
    repeat(msg->getU8(), [&] {
        msg->getString();
        msg->getString();
    });
}

void ProtocolGame::skipMessageD1(const InputMessagePtr& msg)
{
    msg->getString();
    msg->getU16();
    skipU8s(msg, 5);
    repeat(msg->getU8(), [&] { getItem(msg); });
}

void ProtocolGame::skipMessageE2(const InputMessagePtr& msg)
{
    msg->getU8();
    msg->getU32();
    msg->getU8();
    if (msg->getU8() != 0) msg->getString();
    msg->getU32();
    msg->getU16();
    msg->getU16();
}

void ProtocolGame::skipMessageE5(const InputMessagePtr& msg)
{
    repeat(msg->getU8(), [&] {
        msg->getU32();
        msg->getU8();
        msg->getString();
        msg->getU16();
    });
}

void ProtocolGame::skipMessageF5(const InputMessagePtr& msg)
{
    repeat(msg->getU16(), [&] {
        msg->getU16();
        msg->getU8();
        msg->getU16();
    });
}
