// Creature, effect and text-on-map messages: the world's light, effects, missiles and rising texts, and
// single attributes of a creature the map knows. An unknown creature's message is read in full all the
// same, so the next message stays in step.
#include <client/data/ThingTypeManager.h>
#include <client/session/Game.h>
#include <client/session/ParserLog.h>
#include <client/session/ProtocolGame.h>
#include <client/world/AnimatedText.h>
#include <client/world/Creature.h>
#include <client/world/Effect.h>
#include <client/world/Map.h>
#include <client/world/Missile.h>
#include <framework/net/InputMessage.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/format.h>
#include <sstream>

namespace {

// Only the threshold for a log line in parseTrappers: a longer list is still read whole.
constexpr int kMaxTrappers = 8;
// In parseCreaturesMark this colour removes a static square instead of giving one its colour. It
// has that meaning only for marks that are not timed.
constexpr uint8 kHideSquare = 255;
// The one kind that gives a timed square. Every other kind value is handled as a static one.
constexpr int kTimedMark = 1;
// With the newest generation on, a creature type message with this type carries four more bytes.
constexpr int kSummonType = 3;

// Typed effect list entries.
enum EffectEntry
{
    EntryEnd = 0,
    // Both delay entries hold one byte after their type.
    EntryDelay = 1,
    EntryDelayAlt = 2,
    EntryEffect = 3,
    EntryMissileOut = 4,
    EntryMissileIn = 5,
};

using parserlog::logError;

// Logs "could not get creature" under the parser's name when the id is unknown.
CreaturePtr creatureOrLog(uint32 id, const char* parser)
{
    // Callers read all of a record's fields before they look the creature up, so a null result can
    // simply end their work without leaving bytes behind.
    CreaturePtr creature = g_map.getCreatureById(id);
    if (!creature) logError("could not get creature", parser);
    return creature;
}

// An id is an index into its category's type list, and 0 stands for no type. With a list of 100
// entries, ids 1 to 99 pass, while 0 and 100 fail.
bool validId(int id, ThingCategory category)
{
    return id != 0 && static_cast<size_t>(id) < g_things.getThingTypes(category).size();
}

// The id has been read by the time this runs, so refusing it leaves the message at the right place
// for whatever follows.
void addEffect(int id, const Position& pos, const char* parser)
{
    if (!validId(id, ThingCategory::Effect)) {
        logError(stdext::format("invalid effect id %d", id), parser);
        return;
    }
    const EffectPtr effect(new Effect);
    effect->setId(id);
    // The message names no stack position for an effect, so -1 is passed, as parseTileAddThing
    // does when it has none.
    g_map.addThing(effect, pos, -1);
}

// The map keeps missiles in one list a floor: a position off the map has none.
void addMissile(int id, const Position& from, const Position& to, const Position& at, const char* parser)
{
    // The id is checked before the position, so a missile wrong in both is logged once, for its
    // id.
    if (!validId(id, ThingCategory::Missile)) {
        logError(stdext::format("invalid missile id %d", id), parser);
        return;
    }
    // Only the square the missile is added to is tested, not both ends of its path. An offset from
    // the effect list can leave the map: x 2 with dx -5 gives -3.
    if (!at.isMapPosition()) {
        std::ostringstream text;
        text << "missile at " << at << " is not on the map";
        logError(text.str(), parser);
        return;
    }
    const MissilePtr missile(new Missile);
    missile->setId(id);
    // The path is set before the missile joins the map, so whatever the map does on adding it
    // finds both ends known.
    missile->setPath(from, to);
    g_map.addThing(missile, at, -1);
}

} // namespace

void ProtocolGame::addCreatureParsers(ParserTable& table)
{
    // parseEffectList has no row here, as it is not a message of its own: parseMagicEffect calls
    // it once the position is read.
    addRows(table, {
                       {0x3B, &ProtocolGame::parseProgressBar},
                       {0x82, &ProtocolGame::parseWorldLight},
                       {0x83, &ProtocolGame::parseMagicEffect},
                       {0x84, &ProtocolGame::parseAnimatedText},
                       {0x85, &ProtocolGame::parseDistanceMissile},
                       {0x86, &ProtocolGame::parseCreatureMark},
                       {0x87, &ProtocolGame::parseTrappers},
                       {0x8C, &ProtocolGame::parseCreatureHealth},
                       {0x8D, &ProtocolGame::parseCreatureLight},
                       {0x8E, &ProtocolGame::parseCreatureOutfit},
                       {0x8F, &ProtocolGame::parseCreatureSpeed},
                       {0x90, &ProtocolGame::parseCreatureSkulls},
                       {0x91, &ProtocolGame::parseCreatureShields},
                       {0x92, &ProtocolGame::parseCreatureUnpass},
                       {0x93, &ProtocolGame::parseCreaturesMark},
                       {0x94, &ProtocolGame::parsePlayerHelpers},
                       {0x95, &ProtocolGame::parseCreatureType},
                   });
}

// ---------------------------------------------------------------- the world's light and effects

void ProtocolGame::parseWorldLight(const InputMessagePtr& msg)
{
    Light light;
    light.intensity = msg->getU8();
    light.color = msg->getU8();
    g_map.setLight(light);
}

void ProtocolGame::parseMagicEffect(const InputMessagePtr& msg)
{
    // The position comes first in both forms of the message, so it is read before the form is
    // chosen.
    const Position pos = getPosition(msg);
    // Both conditions must hold: at version 1202 itself, or without the feature, the message is a
    // position and a single id.
    if (g_game.getFeature(Kav::GameNewestGeneration) && g_game.getProtocolVersion() > 1202) {
        parseEffectList(msg, pos);
        return;
    }
    const int id = g_game.getFeature(Kav::GameMagicEffectU16) ? msg->getU16() : msg->getU8();
    addEffect(id, pos, "ProtocolGame::parseMagicEffect");
}

// The list has no count: type 0 ends it. An invalid id costs only its own entry.
void ProtocolGame::parseEffectList(const InputMessagePtr& msg, const Position& pos)
{
    const char* parser = "ProtocolGame::parseMagicEffect";
    // The type is read again after each entry, so each known case must take exactly its own bytes.
    // One byte too few or too many and a payload byte would be taken for the next type.
    for (int type = msg->getU8(); type != EntryEnd; type = msg->getU8()) {
        switch (type) {
        case EntryDelay:
        case EntryDelayAlt:
            // The byte is read only to get past it: entries after a delay are added in the same
            // pass, without waiting.
            msg->getU8();
            break;
        case EntryEffect:
            addEffect(msg->getU8(), pos, parser);
            break;
        case EntryMissileOut:
        case EntryMissileIn: {
            const int id = msg->getU8();
            // The offsets are signed bytes. 0xFE is -2, so a missile at x 100 has its other end at
            // x 98; without the cast it would be at 354.
            const int dx = static_cast<int8>(msg->getU8());
            const int dy = static_cast<int8>(msg->getU8());
            // The offsets shift only x and y, so both ends of the path are on the effect's floor.
            const Position other(pos.x + dx, pos.y + dy, pos.z);
            if (type == EntryMissileOut)
                addMissile(id, pos, other, pos, parser);
            else // at its source, from which the map view draws it flying
                addMissile(id, other, pos, other, parser);
            break;
        }
        default:
            break;
        }
        // A script told of the effect or missile ended the session: the rest of the list has none.
        if (isDisconnected()) return;
    }
}

void ProtocolGame::parseAnimatedText(const InputMessagePtr& msg)
{
    const Position pos = getPosition(msg);
    const int color = msg->getU8();
    // The font precedes the text and must be taken first when the feature is on, or it would be
    // shown as the text.
    const std::string font = g_game.getFeature(Kav::GameTextFonts) ? msg->getString() : std::string();
    const std::string text = msg->getString();
    const AnimatedTextPtr animatedText(new AnimatedText);
    animatedText->setColor(color);
    animatedText->setText(text);
    // Without a font named, setFont is not called and the text keeps the one it was made with.
    if (!font.empty()) animatedText->setFont(font);
    g_map.addThing(animatedText, pos, -1);
}

void ProtocolGame::parseDistanceMissile(const InputMessagePtr& msg)
{
    const Position from = getPosition(msg);
    const Position to = getPosition(msg);
    const int id = g_game.getFeature(Kav::GameDistanceEffectU16) ? msg->getU16() : msg->getU8();
    // The source is passed twice, as the start of the path and as the square the missile is added
    // to.
    addMissile(id, from, to, from, "ProtocolGame::parseDistanceMissile");
}

// ---------------------------------------------------------------- marks

void ProtocolGame::parseCreatureMark(const InputMessagePtr& msg)
{
    const uint32 id = msg->getU32();
    const uint8 color = msg->getU8();
    if (const CreaturePtr creature = creatureOrLog(id, "ProtocolGame::parseCreatureMark"))
        creature->addTimedSquare(color);
}

void ProtocolGame::parseTrappers(const InputMessagePtr& msg)
{
    const char* parser = "ProtocolGame::parseTrappers";
    const int count = msg->getU8();
    // Logging does not cut the loop short: nine ids are 36 bytes, and any left unread would be
    // taken for the next message.
    if (count > kMaxTrappers) logError("too many trappers", parser);
    for (int i = 0; i < count; ++i)
        creatureOrLog(msg->getU32(), parser);
}

void ProtocolGame::parseCreaturesMark(const InputMessagePtr& msg)
{
    // Above version 1034 the message holds one record and no count byte. Reading a count there
    // would take the first byte of the creature's id.
    const int count = g_game.getProtocolVersion() > 1034 ? 1 : msg->getU8();
    for (int i = 0; i < count; ++i) {
        const uint32 id = msg->getU32();
        const int kind = msg->getU8();
        const uint8 color = msg->getU8();
        const CreaturePtr creature = creatureOrLog(id, "ProtocolGame::parseCreaturesMark");
        // Skips only this record: the ones after it may name creatures the map knows, and their
        // bytes have to be read in either case.
        if (!creature) continue;
        // The kind is tested before the colour, so a timed mark of colour 255 is still shown and
        // does not hide the static square.
        if (kind == kTimedMark)
            creature->addTimedSquare(color);
        else if (color == kHideSquare)
            creature->hideStaticSquare();
        else
            creature->showStaticSquare(Color::fromCubeIndex(color));
    }
}

// ---------------------------------------------------------------- a creature's attributes

void ProtocolGame::parseCreatureHealth(const InputMessagePtr& msg)
{
    const uint32 id = msg->getU32();
    const uint8 health = msg->getU8();
    const bool withMana = g_game.getFeature(Kav::GameCreatureManaPercent);
    // Stays in place when the message brings no mana value.
    uint8 mana = Creature::kNoMana;
    // Up to two bytes, read in order: a flag when the feature is on, then the value only if the
    // flag is 1. The short-circuit keeps the flag from being read without the feature.
    if (withMana && msg->getU8() == 1) mana = msg->getU8();
    const CreaturePtr creature = g_map.getCreatureById(id);
    // An unknown creature is passed over without a log line here, unlike in most of the attribute
    // parsers.
    if (!creature) return;
    creature->setHealthPercent(health);
    // With the feature on the mana is set even if the flag was not 1, so kNoMana replaces an
    // earlier value. The cast makes bytes from 128 up negative.
    if (withMana) creature->setManaPercent(static_cast<int8>(mana));
}

void ProtocolGame::parseCreatureLight(const InputMessagePtr& msg)
{
    const uint32 id = msg->getU32();
    Light light;
    light.intensity = msg->getU8();
    light.color = msg->getU8();
    if (const CreaturePtr creature = creatureOrLog(id, "ProtocolGame::parseCreatureLight")) creature->setLight(light);
}

void ProtocolGame::parseCreatureOutfit(const InputMessagePtr& msg)
{
    const uint32 id = msg->getU32();
    // The outfit is read before the creature is looked up, since getOutfit is what moves the
    // message past the record.
    const Outfit outfit = getOutfit(msg, false);
    if (const CreaturePtr creature = creatureOrLog(id, "ProtocolGame::parseCreatureOutfit"))
        creature->setOutfit(outfit);
}

void ProtocolGame::parseCreatureSpeed(const InputMessagePtr& msg)
{
    const uint32 id = msg->getU32();
    // -1 marks a base speed that was not sent. A U16 is never negative, so a base speed of 0 that
    // was sent is still set.
    int baseSpeed = -1;
    // The base speed comes before the speed in the message, though it is set after it below.
    if (g_game.getProtocolVersion() > 1058) baseSpeed = msg->getU16();
    const uint16 speed = msg->getU16();
    const CreaturePtr creature = g_map.getCreatureById(id);
    if (!creature) return;
    creature->setSpeed(speed);
    if (isDisconnected()) return; // a script told of the speed ended the session
    if (baseSpeed >= 0) creature->setBaseSpeed(baseSpeed);
}

void ProtocolGame::parseCreatureSkulls(const InputMessagePtr& msg)
{
    const uint32 id = msg->getU32();
    const uint8 skull = msg->getU8();
    if (const CreaturePtr creature = creatureOrLog(id, "ProtocolGame::parseCreatureSkulls")) creature->setSkull(skull);
}

void ProtocolGame::parseCreatureShields(const InputMessagePtr& msg)
{
    const uint32 id = msg->getU32();
    const uint8 shield = msg->getU8();
    if (const CreaturePtr creature = creatureOrLog(id, "ProtocolGame::parseCreatureShields"))
        creature->setShield(shield);
}

void ProtocolGame::parseCreatureUnpass(const InputMessagePtr& msg)
{
    const uint32 id = msg->getU32();
    // The message says whether the creature blocks the way, while the creature keeps whether it
    // can be passed, so the value is negated when set.
    const bool unpassable = msg->getU8() != 0;
    if (const CreaturePtr creature = creatureOrLog(id, "ProtocolGame::parseCreatureUnpass"))
        creature->setPassable(!unpassable);
}

void ProtocolGame::parsePlayerHelpers(const InputMessagePtr& msg)
{
    const uint32 id = msg->getU32();
    const int helpers = msg->getU16();
    // The lookup serves only as a condition: the count is handed on without the creature's id, and
    // an unknown creature drops it without a log line.
    if (g_map.getCreatureById(id)) g_game.processPlayerHelpers(helpers);
}

void ProtocolGame::parseCreatureType(const InputMessagePtr& msg)
{
    const uint32 id = msg->getU32();
    const uint8 type = msg->getU8();
    // The extra U32 is read and dropped. It depends on both the feature and the type, and left
    // unread its four bytes would be taken for the next message.
    if (g_game.getFeature(Kav::GameNewestGeneration) && type == kSummonType) msg->getU32();
    if (const CreaturePtr creature = creatureOrLog(id, "ProtocolGame::parseCreatureType")) creature->setType(type);
}

void ProtocolGame::parseProgressBar(const InputMessagePtr& msg)
{
    const uint32 id = msg->getU32();
    const uint32 duration = msg->getU32();
    const bool ascending = msg->getU8() != 0;
    const CreaturePtr creature = g_map.getCreatureById(id);
    if (!creature) {
        // The lookup is made here rather than through creatureOrLog so that the log line can name
        // the id, printed unsigned as it was read.
        logError(stdext::format("could not get creature with id %u", id), "ProtocolGame::parseProgressBar");
        return;
    }
    creature->setProgressBar(duration, ascending);
}
