// Server messages about speaking: talk, server text messages (with the numbers that rise from a
// square), the channel list and the opening and closing of channels, the rule-violation channel,
// channel events and the VIP list.
#include <client/session/GameCallbacks.h>
#include <client/session/ProtocolGame.h>
#include <client/world/AnimatedText.h>
#include <client/world/Map.h>
#include <framework/net/InputMessage.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>

namespace {

// clang-format off
// What a talk of each mode carries between the mode and the text.
enum class TalkField
{
    Position,
    Channel,
    // Four bytes that are read only to reach the text behind them; their value goes nowhere.
    DroppedU32,
    Nothing,
    // Not a field: without a known layout the start of the text cannot be found, so parseTalk
    // throws on it.
    Refused,
};

// The cases are modes as readMode returns them, not the bytes on the wire. A mode missing from the
// list falls to Refused, so a new talk mode must be added here before parseTalk accepts it. Mode
// 7, for example, gives Channel, and parseTalk then reads two bytes of channel id before the text.
TalkField talkField(int mode)
{
    switch (mode) {
    case 1: case 2: case 3: case 9: case 11: case 34: case 35: case 43: case 44: case 51:
        return TalkField::Position;
    case 6: case 7: case 8: case 13:
        return TalkField::Channel;
    case 47:
        return TalkField::DroppedU32;
    case 4: case 10: case 12: case 14: case 48: case 49:
        return TalkField::Nothing;
    default:
        return TalkField::Refused;
    }
}

// How many (value, colour) pairs a text message of the mode carries; with two, a value of 0 is not
// shown.
int numberPairs(int mode)
{
    // Each pair is a U32 and a U8, so mode 22 has ten bytes of pairs after its position and mode
    // 23 has five. At 0 parseTextMessage reads no position either.
    switch (mode) {
    case 21: case 22: case 25:
        return 2;
    case 23: case 24: case 26: case 27: case 41:
        return 1;
    default:
        return 0;
    }
}

// clang-format on

using messagemode::kNoMode;

// The server's byte is translated first, so every mode number compared in these parsers is a
// translated one.
Kav::MessageMode readMode(const InputMessagePtr& msg)
{
    return Kav::MessageMode(messagemode::fromServer(msg->getU8()));
}

// The exception leaves the parser and is caught in parseMessage, which reports it and drops the
// rest of the message. The number in the text is the translated mode, not the byte received.
[[noreturn]] void refuseMode(int mode)
{
    stdext::throw_exception(stdext::format("unknown message mode %d", mode));
}

void addNumber(const Position& pos, uint32 value, int color, const std::string& font)
{
    const AnimatedTextPtr text(new AnimatedText);
    text->setColor(color);
    text->setText(std::to_string(value));
    if (!font.empty()) text->setFont(font);
    g_map.addThing(text, pos, -1);
}

// n formatted names, dropped.
void skipNames(const InputMessagePtr& msg)
{
    // The strings have to be read even though nobody uses them: the next field, or the next
    // opcode, begins right after the last one.
    const int count = msg->getU16();
    for (int i = 0; i < count; ++i)
        g_game.formatCreatureName(msg->getString());
}

} // namespace

void ProtocolGame::addChatParsers(ParserTable& table)
{
    // addRows throws when an opcode already has a parser, so none of these may appear in another
    // group's rows. The table is built at the first dispatch, so a duplicate shows up there as a
    // failed message and not at program start.
    addRows(table, {
                       {0xAA, &ProtocolGame::parseTalk},
                       {0xAB, &ProtocolGame::parseChannelList},
                       {0xAC, &ProtocolGame::parseOpenChannel},
                       {0xAD, &ProtocolGame::parseOpenPrivateChannel},
                       {0xAE, &ProtocolGame::parseRuleViolationChannel},
                       {0xAF, &ProtocolGame::parseRuleViolationRemove},
                       {0xB0, &ProtocolGame::parseRuleViolationCancel},
                       {0xB1, &ProtocolGame::parseRuleViolationLock},
                       {0xB2, &ProtocolGame::parseOpenOwnPrivateChannel},
                       {0xB3, &ProtocolGame::parseCloseChannel},
                       {0xB4, &ProtocolGame::parseTextMessage},
                       {0xD2, &ProtocolGame::parseVipAdd},
                       {0xD3, &ProtocolGame::parseVipState},
                       {0xD4, &ProtocolGame::parseVipLogout},
                       {0xF3, &ProtocolGame::parseChannelEvent},
                   });
}

// ---------------------------------------------------------------- talk and text messages

void ProtocolGame::parseTalk(const InputMessagePtr& msg)
{
    // The 0 used without the feature also keeps the extra byte below from being read.
    const uint32 statementId = g_game.getFeature(Kav::GameMessageStatements) ? msg->getU32() : 0;
    const std::string name = g_game.formatCreatureName(msg->getString());
    // From protocol 1241 on, one more byte follows the name, but only when the statement id is not
    // 0. It is read to keep the level and the mode in place.
    if (statementId != 0 && g_game.getFeature(Kav::GameNewestGeneration) && g_game.getProtocolVersion() > 1240)
        msg->getU8();
    int level = 0;
    // The level takes four bytes with GameDoubleLevel and two without; the wrong width would shift
    // the mode and everything after it.
    if (g_game.getFeature(Kav::GameMessageLevel))
        level = g_game.getFeature(Kav::GameDoubleLevel) ? static_cast<int>(msg->getU32()) : msg->getU16();
    const Kav::MessageMode mode = readMode(msg);

    // processTalk receives both values for every mode: the channel stays 0 and the position stays
    // default-constructed unless the mode carries one.
    int channelId = 0;
    Position pos;
    switch (talkField(mode)) {
    case TalkField::Position:
        pos = getPosition(msg);
        break;
    case TalkField::Channel:
        channelId = msg->getU16();
        break;
    case TalkField::DroppedU32:
        msg->getU32();
        break;
    case TalkField::Nothing:
        break;
    case TalkField::Refused:
        refuseMode(mode);
    }
    const std::string text = msg->getString();
    g_game.processTalk(name, level, mode, text, channelId, pos);
}

void ProtocolGame::parseTextMessage(const InputMessagePtr& msg)
{
    const Kav::MessageMode mode = readMode(msg);
    // Only kNoMode is refused here. Unlike in parseTalk, a mode that no list names is accepted and
    // read as plain text.
    if (mode == kNoMode) refuseMode(mode);

    const int pairs = numberPairs(mode);
    if (pairs > 0) {
        const Position pos = getPosition(msg);
        // The pairs are collected before any is shown, because the font that addNumber needs comes
        // after the last of them.
        uint32 values[2] = {};
        int colors[2] = {};
        for (int i = 0; i < pairs; ++i) {
            values[i] = msg->getU32();
            colors[i] = msg->getU8();
        }
        const std::string font = g_game.getFeature(Kav::GameTextFonts) ? msg->getString() : std::string();
        for (int i = 0; i < pairs; ++i) {
            // A lone value is shown even when it is 0. With two, values of 120 and 0 put only the
            // 120 on the map.
            if (pairs == 1 || values[i] != 0) addNumber(pos, values[i], colors[i], font);
            if (isDisconnected()) return; // a script told of the number ended the session
        }
    } else if (mode == 6 || (mode >= 31 && mode <= 33)) {
        // These modes have two bytes before the text, which are dropped so that the string starts
        // at its length.
        msg->getU16();
    }
    // Modes with numbers get here too: their text follows the pairs and the optional font.
    g_game.processTextMessage(mode, msg->getString());
}

// ---------------------------------------------------------------- channels

void ProtocolGame::parseChannelList(const InputMessagePtr& msg)
{
    const int count = msg->getU8();
    std::vector<IdName> channels;
    channels.reserve(count);
    for (int i = 0; i < count; ++i) {
        // The id is read in its own statement because C++ does not fix the order in which call
        // arguments are evaluated; reading both inside the call could take the string first.
        const int id = msg->getU16();
        channels.emplace_back(id, msg->getString());
    }
    g_game.processChannelList(channels);
}

void ProtocolGame::parseOpenChannel(const InputMessagePtr& msg)
{
    const int channelId = msg->getU16();
    const std::string name = msg->getString();
    // Both lists must be consumed even though only the id and the name are passed on, or the next
    // opcode would be read from inside them.
    if (g_game.getFeature(Kav::GameChannelPlayerList)) {
        skipNames(msg); // joined
        skipNames(msg); // invited
    }
    g_game.processOpenChannel(channelId, name);
}

void ProtocolGame::parseOpenPrivateChannel(const InputMessagePtr& msg)
{
    g_game.processOpenPrivateChannel(g_game.formatCreatureName(msg->getString()));
}

void ProtocolGame::parseOpenOwnPrivateChannel(const InputMessagePtr& msg)
{
    const int channelId = msg->getU16();
    const std::string name = msg->getString();
    if (g_game.getFeature(Kav::GameChannelPlayerList)) {
        skipNames(msg);
        skipNames(msg);
    }
    g_game.processOpenOwnPrivateChannel(channelId, name);
}

void ProtocolGame::parseCloseChannel(const InputMessagePtr& msg)
{
    g_game.processCloseChannel(msg->getU16());
}

void ProtocolGame::parseChannelEvent(const InputMessagePtr& msg)
{
    const int channelId = msg->getU16();
    const std::string name = g_game.formatCreatureName(msg->getString());
    const int eventType = msg->getU8();
    g_game.raiseCallback("onChannelEvent", channelId, name, eventType);
}

// ---------------------------------------------------------------- rule violations

void ProtocolGame::parseRuleViolationChannel(const InputMessagePtr& msg)
{
    g_game.processRuleViolationChannel(msg->getU16());
}

void ProtocolGame::parseRuleViolationRemove(const InputMessagePtr& msg)
{
    g_game.processRuleViolationRemove(msg->getString());
}

void ProtocolGame::parseRuleViolationCancel(const InputMessagePtr& msg)
{
    g_game.processRuleViolationCancel(msg->getString());
}

// The opcode is the whole message, so nothing is read; the parameter is there only to fit the
// parser table's signature.
void ProtocolGame::parseRuleViolationLock(const InputMessagePtr&)
{
    g_game.processRuleViolationLock();
}

// ---------------------------------------------------------------- VIPs

void ProtocolGame::parseVipAdd(const InputMessagePtr& msg)
{
    const uint32 id = msg->getU32();
    const std::string name = g_game.formatCreatureName(msg->getString());
    std::string description;
    int icon = 0;
    bool notify = false;
    // Without the feature the message goes straight from name to status, and the description stays
    // empty, the icon 0 and notify false.
    if (g_game.getFeature(Kav::GameAdditionalVipInfo)) {
        description = msg->getString();
        icon = static_cast<int>(msg->getU32());
        notify = msg->getU8() != 0;
    }
    const uint32 status = msg->getU8();
    // A count and then one byte per group, all dropped; with a count of 3, four bytes are
    // consumed.
    if (g_game.getFeature(Kav::GameNewestGeneration)) {
        const int groups = msg->getU8();
        for (int i = 0; i < groups; ++i)
            msg->getU8();
    }
    g_game.processVipAdd(static_cast<int>(id), name, status, description, icon, notify);
}

void ProtocolGame::parseVipState(const InputMessagePtr& msg)
{
    const uint32 id = msg->getU32();
    // Without the feature no status byte is sent and the message itself means status 1, the
    // counterpart of the 0 that parseVipLogout passes.
    const uint32 status = g_game.getFeature(Kav::GameLoginPending) ? msg->getU8() : 1;
    g_game.processVipStateChange(static_cast<int>(id), status);
}

// The newest generation sends the VIP groups under this opcode instead of a logout.
void ProtocolGame::parseVipLogout(const InputMessagePtr& msg)
{
    if (g_game.getFeature(Kav::GameNewestGeneration)) {
        skipVipGroups(msg);
        return;
    }
    g_game.processVipStateChange(static_cast<int>(msg->getU32()), 0);
}

// Each group is a byte, a string and a byte. One more byte closes the list and is read even when
// the count is 0.
void ProtocolGame::skipVipGroups(const InputMessagePtr& msg)
{
    const int count = msg->getU8();
    for (int i = 0; i < count; ++i) {
        msg->getU8();
        msg->getString();
        msg->getU8();
    }
    msg->getU8();
}
