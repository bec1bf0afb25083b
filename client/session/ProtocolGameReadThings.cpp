// The records that many server messages share: positions, things, items, outfits, creatures, static
// texts and thing references. A record whose subject cannot be resolved is still read in full, so the
// message stays in step.
#include <client/data/ThingTypeManager.h>
#include <client/session/Game.h>
#include <client/session/ItemRecords.h>
#include <client/session/ParserLog.h>
#include <client/session/ProtocolGame.h>
#include <client/world/Item.h>
#include <client/world/LocalPlayer.h>
#include <client/world/Map.h>
#include <client/world/StaticText.h>
#include <framework/net/InputMessage.h>
#include <framework/stdext/cast.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>

namespace {

// These kinds stand where an item has its id, in the U16 that opens a thing. In getThing the
// values 0x60 to 0x63 therefore never reach the item reader.
constexpr int kStaticTextKind = 0x60;
// getThing tests the three creature kinds as one range, from new to turn, so their values must
// stay next to each other.
constexpr int kNewCreatureKind = 0x61;
constexpr int kKnownCreatureKind = 0x62;
constexpr int kCreatureTurnKind = 0x63;
// Found in place of the x coordinate, it says that a creature id follows instead of a square.
constexpr uint16 kCreatureReference = 0xFFFF;
// Emblem, creature type and icon: the value that leaves the creature's own as it is.
constexpr uint8 kUnchanged = 255;
// The effect look an outfit without a look type or item look shows: nothing.
constexpr int kEmptyOutfitEffect = 13;
constexpr int kLastDirection = Kav::NorthWest;

// The values are compared directly with bytes from the message, both the class of a new creature
// and the type among its marks, so they cannot be renumbered.
enum CreatureClass
{
    ClassPlayer = 0,
    ClassMonster = 1,
    ClassNpc = 2,
    ClassSummon = 3,
};

using parserlog::logError;

// Ids index the type list from 0, so the count is the first id out of range; callers refuse ids
// equal to it as well as larger ones.
size_t thingTypeCount(ThingCategory category)
{
    return g_things.getThingTypes(category).size();
}

// Before version 910 the class follows from the id's range.
int classOfId(uint32 id)
{
    // For example, 0x10000001 is a player, 0x40000000 a monster, and both 5 and 0x80000000 are
    // NPCs. A summon never results from an id.
    if (id >= 0x10000000 && id < 0x40000000) return ClassPlayer;
    if (id >= 0x40000000 && id < 0x80000000) return ClassMonster;
    return ClassNpc;
}

} // namespace

Position ProtocolGame::getPosition(const InputMessagePtr& msg)
{
    if (!msg) stdext::throw_exception("no message to read"); // scripts may pass nil
    // Three statements rather than three arguments of one call, so that x, y and z are surely read
    // in this order.
    const uint16 x = msg->getU16();
    const uint16 y = msg->getU16();
    const uint8 z = msg->getU8();
    return Position(x, y, z);
}

ThingPtr ProtocolGame::getThing(const InputMessagePtr& msg)
{
    if (!msg) stdext::throw_exception("no message to read");
    const int kind = msg->getU16();
    // Zero has to stop here: getItem takes an id of 0 to mean "not read yet" and would use the
    // next two bytes of the message as the id.
    if (kind == 0) stdext::throw_exception("invalid thing id (0)");
    // The kind is passed along because it has already left the message; getCreature reads one only
    // when given 0.
    if (kind >= kNewCreatureKind && kind <= kCreatureTurnKind) return getCreature(msg, kind);
    if (kind == kStaticTextKind) return getStaticText(msg);
    // Any other kind is itself the item id. The false means that no tooltip is read for items that
    // arrive this way, even if the layout has tooltips.
    return getItem(msg, kind, false);
}

ItemPtr readItemRecord(InputMessage& msg, int id, bool hasTooltip, const ItemRecordLayout& layout, bool renewDescribed)
{
    // The type is looked up once, for the item and for the fields its kind adds.
    const ThingTypeList& types = g_things.getItemThingTypes();
    // Valid ids run from 1 to the list size less one: with 5000 types, 4999 passes and 5000
    // throws. Unlike an unknown creature, an unknown item cannot be read past, since its type
    // decides which fields follow. The check also guards the cast and the index below.
    if (id <= 0 || size_t(id) >= types.size())
        stdext::throw_exception(stdext::format("unable to create item with invalid id %d", id));
    const uint16 clientId = static_cast<uint16>(id);
    const uint16 serverId = Item::serverIdOf(clientId);
    // A spare item is renewed only if the caller allows it and the map has some. A null result
    // here just means that a new item is created below.
    ItemPtr item = renewDescribed && g_map.hasDescribedSpareItems() ? g_map.renewDescribedItem(clientId, serverId)
                                                                    : nullptr; // returned by move
    if (!item) item = Item::createResolved(clientId, serverId, 1);
    const ThingType* type = types[clientId] ? types[clientId].get() : item->Item::rawGetThingType();

    // The type's shape picks at most one of the count, the subtype and the quick loot flags,
    // tested in that order. The count's width follows the layout, while a subtype is always one
    // byte.
    const ItemRecordShape shape = ItemRecordShape::of(*type);
    if (layout.markByte) msg.getU8();
    if (shape.counted) {
        item->setCount(layout.countU16 ? msg.getU16() : msg.getU8());
    } else if (shape.subTyped) {
        item->setCount(msg.getU8());
    } else if (shape.container && layout.quickLoot) {
        // A zero byte means that no flags follow, and the item's flags are then left alone.
        if (msg.getU8() != 0) item->setQuickLootFlags(msg.getU32());
    }
    if (layout.animationPhase && shape.animated) msg.getU8();
    if (layout.tooltip && hasTooltip) item->setTooltip(msg.getString());
    // The rarity is read for each item, whatever its shape or the layout, so these four bytes are
    // part of even the shortest record.
    item->setRarityId(msg.getU32());

    if (layout.customAttributes) {
        const int count = msg.getU16();
        bool overflowLogged = false;
        for (int i = 0; i < count; ++i) {
            // Key and value are read outside the try block, so an entry the item refuses has still
            // been consumed. A count of 300 takes 300 times 10 bytes from the message, however
            // many of the entries are kept.
            const uint16 key = msg.getU16();
            const uint64 value = msg.getU64();
            try {
                item->setCustomAttribute(key, value);
            } catch (const stdext::exception&) {
                // The item's list holds 255 keys; the rest are read and dropped.
                if (!overflowLogged) logError("too many custom attributes, the rest dropped", "ProtocolGame::getItem");
                // Set on the first refused entry, so one item logs the overflow once and not for
                // each entry left over.
                overflowLogged = true;
            }
        }
    }
    return item;
}

ItemPtr ProtocolGame::getItem(const InputMessagePtr& msg, int id, bool hasTooltip)
{
    if (!msg) stdext::throw_exception("no message to read");
    // An id of 0 means the caller has not read it yet. A caller that has, such as getThing, passes
    // it in, and the record then continues behind the id.
    if (id == 0) id = msg->getU16();
    return readItemRecord(*msg, id, hasTooltip, ItemRecordLayout::current());
}

Outfit ProtocolGame::getOutfit(const InputMessagePtr& msg, bool lookPartOnly)
{
    if (!msg) stdext::throw_exception("no message to read");
    Outfit outfit;
    int lookType = g_game.getFeature(Kav::GameLooktypeU16) ? msg->getU16() : msg->getU8();
    if (lookType != 0) {
        outfit.setCategory(static_cast<int>(ThingCategory::Creature));
        // Colours and addons are read before the look type is checked, so a look type this client
        // does not have still consumes its fields and costs only a log line.
        const int head = msg->getU8();
        const int body = msg->getU8();
        const int legs = msg->getU8();
        const int feet = msg->getU8();
        const int addons = g_game.getFeature(Kav::GamePlayerAddons) ? msg->getU8() : 0;
        if (static_cast<size_t>(lookType) >= thingTypeCount(ThingCategory::Creature)) {
            logError(stdext::format("invalid outfit looktype %d", lookType), "ProtocolGame::getOutfit");
            // The outfit stays in the creature category with id 0 and keeps its colours. With 1000
            // creature types, look type 999 is kept and 1000 ends up here.
            lookType = 0;
        }
        outfit.setId(lookType);
        outfit.setHead(head);
        outfit.setBody(body);
        outfit.setLegs(legs);
        outfit.setFeet(feet);
        outfit.setAddons(addons);
    } else {
        // Look type 0 brings no colours or addons, but a U16 item look, whose width does not
        // depend on the look type feature.
        int lookTypeEx = msg->getU16();
        if (lookTypeEx == 0) {
            outfit.setCategory(static_cast<int>(ThingCategory::Effect));
            outfit.setAuxId(kEmptyOutfitEffect);
        } else {
            outfit.setCategory(static_cast<int>(ThingCategory::Item));
            if (static_cast<size_t>(lookTypeEx) >= thingTypeCount(ThingCategory::Item)) {
                logError(stdext::format("invalid outfit looktypeex %d", lookTypeEx), "ProtocolGame::getOutfit");
                lookTypeEx = 0;
            }
            outfit.setAuxId(lookTypeEx);
        }
    }
    // The outfit window ends its outfit here, while creature records go on. The fields below have
    // no lengths or tags, so each feature test must match the server and their order is fixed.
    if (lookPartOnly) return outfit;

    if (g_game.getFeature(Kav::GamePlayerMounts)) outfit.setMount(msg->getU16());
    if (g_game.getFeature(Kav::GameWingsAuraBirds)) {
        outfit.setWings(msg->getU16());
        outfit.setAura(msg->getU16());
        outfit.setBirds(msg->getU16());
    }
    if (g_game.getFeature(Kav::GameOutfitShaders)) outfit.setShader(msg->getString());
    if (g_game.getFeature(Kav::GameOutfitBars)) {
        // Only the low byte of each names a bar.
        outfit.setHealthBar(msg->getU16() & 0xFF);
        outfit.setManaBar(msg->getU16() & 0xFF);
    }
    return outfit;
}

StaticTextPtr ProtocolGame::getStaticText(const InputMessagePtr& msg)
{
    // getThing has already taken the kind from the message, so the record starts at the colour.
    const int color = msg->getU8();
    const std::string font = msg->getString();
    const std::string text = msg->getString();
    const StaticTextPtr staticText(new StaticText);
    staticText->setText(text);
    if (!font.empty()) staticText->setFont(font); // none named: the default, without a missing-font log
    staticText->setColor(Color::fromCubeIndex(color));
    return staticText;
}

// Reads one of two forms, both six bytes long: 0xFFFF with a U32 creature id, or x, y, z and a
// stack position. Either may find nothing, which is logged and returned as null, so callers must
// check the result.
ThingPtr ProtocolGame::getMappedThing(const InputMessagePtr& msg, Position* square)
{
    const uint16 x = msg->getU16();
    if (x == kCreatureReference) {
        const uint32 id = msg->getU32();
        const CreaturePtr creature = g_map.getCreatureById(id);
        if (!creature) logError(stdext::format("no creature with id %u", id), "ProtocolGame::getMappedThing");
        return creature;
    }
    const uint16 y = msg->getU16();
    const uint8 z = msg->getU8();
    const int stackPos = msg->getU8();
    const Position pos(x, y, z);
    // Filled in only by the square form, and then even if no thing is found there. For a creature
    // reference the caller's value stays as it was.
    if (square) *square = pos;
    ThingPtr thing = g_map.getThing(pos, stackPos);
    if (!thing)
        logError(stdext::format("no thing at pos:%s, stackpos:%d", stdext::to_string(pos), stackPos),
                 "ProtocolGame::getMappedThing");
    return thing;
}

// ---------------------------------------------------------------- creatures

CreaturePtr ProtocolGame::getCreature(const InputMessagePtr& msg, int kind)
{
    if (!msg) stdext::throw_exception("no message to read");
    // The creature's changes may reach scripts, which then see the square described so far.
    g_map.endSquareDescription();
    // Callers that know a creature follows can pass 0 and have the kind read here. Any U16 that is
    // not one of the three creature kinds then throws.
    if (kind == 0) kind = msg->getU16();
    switch (kind) {
    case kCreatureTurnKind:
        return readCreatureTurn(msg);
    case kKnownCreatureKind: {
        const uint32 id = msg->getU32();
        const CreaturePtr creature = g_map.getCreatureById(id);
        if (!creature)
            logError("server said that a creature is known, but it's not", "ProtocolGame::getCreature");
        // A null creature is passed on deliberately: the record is read to its end and its values
        // are dropped. The false says that a known creature's record has no emblem byte.
        readCreatureCommon(msg, creature, false);
        return creature;
    }
    case kNewCreatureKind:
        return readNewCreature(msg);
    default:
        stdext::throw_exception("invalid creature opcode");
    }
}

CreaturePtr ProtocolGame::readCreatureTurn(const InputMessagePtr& msg)
{
    const uint32 id = msg->getU32();
    const CreaturePtr creature = g_map.getCreatureById(id);
    if (!creature) logError("invalid creature", "ProtocolGame::getCreature");
    const int direction = msg->getU8();
    // Version 952 has no such byte unless the feature is on; 953 has it in any case.
    const bool hasUnpass =
        g_game.getProtocolVersion() > 952 || g_game.getFeature(Kav::GameCreatureDirectionPassable);
    const bool unpassable = hasUnpass && msg->getU8() != 0;
    // Only now, with direction and passability consumed, may an unknown creature end the method;
    // an earlier return would leave those bytes to be taken for the next record.
    if (!creature) return creature;

    if (direction > kLastDirection) {
        // Outfits are drawn by four directions: a larger value would index past them.
        logError(stdext::format("invalid direction %d", direction), "ProtocolGame::getCreature");
    } else {
        // The server's direction is skipped only for the local player, and only while the game
        // ignores it under new walking. Passability below is still applied.
        const bool ignored = creature == g_game.getLocalPlayer() && g_game.isIgnoringServerDirection() &&
                             g_game.getFeature(Kav::GameNewWalking);
        if (!ignored) creature->turn(static_cast<Kav::Direction>(direction));
    }
    // Without the byte the creature keeps its passability, unlike in readCreatureCommon, which
    // then makes it unpassable.
    if (hasUnpass) creature->setPassable(!unpassable);
    return creature;
}

CreaturePtr ProtocolGame::readNewCreature(const InputMessagePtr& msg)
{
    const uint32 forgetId = msg->getU32();
    const uint32 id = msg->getU32();
    CreaturePtr creature;
    // Equal ids mean the creature is described afresh and its object is kept. Ids 7 and 7 look up
    // creature 7, while 7 and 9 remove 7 from the map and lead to a new object for 9.
    if (forgetId == id)
        creature = g_map.getCreatureById(id);
    else
        g_map.removeCreatureById(forgetId);

    const int version = g_game.getProtocolVersion();
    const bool newest = g_game.getFeature(Kav::GameNewestGeneration);
    if (newest && version > 1251) msg->getU8();
    int creatureClass = ClassNpc;
    if (version > 909) {
        creatureClass = msg->getU8();
        if (creatureClass == ClassSummon && newest) msg->getU32();
    } else {
        creatureClass = classOfId(id);
    }
    // A player has two more strings ahead of the name. The class must be known by now, or the
    // first of them would be taken for the name.
    if (creatureClass == ClassPlayer) {
        msg->getString();
        msg->getString();
    }
    const std::string name = g_game.formatCreatureName(msg->getString());

    if (creature) {
        creature->setName(name);
    } else {
        // Asked only when an object has to be chosen. The result guards each use of m_localPlayer
        // below, so without a local player a player's record simply becomes a new Player.
        const bool player = checkLocalPlayer("ProtocolGame::getCreature");
        if (player && id == m_localPlayer->getId())
            creature = m_localPlayer;
        else if (creatureClass == ClassPlayer)
            creature = player && m_localPlayer->getId() == 0 && m_localPlayer->getName() == name
                           ? CreaturePtr(m_localPlayer)
                           : CreaturePtr(new Player);
        else if (creatureClass == ClassMonster || creatureClass == ClassSummon)
            creature = CreaturePtr(new Monster);
        else if (creatureClass == ClassNpc)
            creature = CreaturePtr(new Npc);
        else
            logError("creature type is invalid", "ProtocolGame::getCreature");
        // A class outside 0 to 3 leaves no creature, and nothing is added to the map. The rest of
        // its record is still read below.
        if (creature) {
            creature->setId(id);
            creature->setName(name);
            g_map.addCreature(creature);
        }
    }
    // Passed as new even if an existing object was found, since it is the kind of record, not the
    // object, that decides whether an emblem byte is there.
    readCreatureCommon(msg, creature, true);
    return creature;
}

// Reads the whole record first and then applies it, so a null creature or a session that ends
// halfway through the changes cannot leave part of the record unread. The one change made while
// reading is the static square.
void ProtocolGame::readCreatureCommon(const InputMessagePtr& msg, const CreaturePtr& creature, bool isNew)
{
    const int version = g_game.getProtocolVersion();
    const bool newest = g_game.getFeature(Kav::GameNewestGeneration);
    const bool marks = g_game.getFeature(Kav::GameThingMarks);

    const uint8 health = msg->getU8();
    uint8 mana = Creature::kNoMana;
    // Two bytes at most: the percentage follows only if the first byte is 1, otherwise mana stays
    // at kNoMana.
    if (g_game.getFeature(Kav::GameCreatureManaPercent) && msg->getU8() == 1) mana = msg->getU8();
    const int direction = msg->getU8();
    const Outfit outfit = getOutfit(msg, false);
    Light light;
    light.intensity = msg->getU8();
    light.color = msg->getU8();
    const uint16 speed = msg->getU16();
    if (newest && version > 1239) msg->getU8();
    const uint8 skull = msg->getU8();
    const uint8 shield = msg->getU8();
    // Ints, so that -1 can mean "not in this message" beside the byte values 0 to 255. Both -1 and
    // 255 leave the creature's own value alone.
    int emblem = -1, type = -1, icon = -1;
    if (g_game.getFeature(Kav::GameCreatureEmblems) && isNew) emblem = msg->getU8();
    if (marks) {
        type = msg->getU8();
        // The extra field depends on the type just read: a U32 for a summon, or a U8 for type 0
        // above version 1214. Both are dropped.
        if (newest && type == ClassSummon)
            msg->getU32();
        else if (newest && type == 0 && version > 1214)
            msg->getU8();
    }
    if (g_game.getFeature(Kav::GameCreatureIcons)) icon = msg->getU8();
    if (marks) {
        const uint8 square = msg->getU8();
        if (creature) {
            if (square == kUnchanged)
                creature->hideStaticSquare();
            else
                creature->showStaticSquare(Color::fromCubeIndex(square));
        }
        newest ? msg->getU8() : msg->getU16();
    }
    const bool hasUnpass = version > 853 || g_game.getFeature(Kav::GameCreatureWalkthrough);
    // The test comes first so that no byte is read where none is sent; the creature then counts as
    // unpassable.
    const bool unpassable = !hasUnpass || msg->getU8() != 0;
    if (!creature) return;

    // A script told of a change may end the session: the record's other changes then have none to join.
    creature->setHealthPercent(health);
    if (isDisconnected()) return;
    if (g_game.getFeature(Kav::GameCreatureManaPercent)) creature->setManaPercent(static_cast<int8>(mana));
    // A bad direction costs only the turn: it is logged, and the rest of the record still applies.
    if (direction > kLastDirection)
        logError(stdext::format("invalid direction %d", direction), "ProtocolGame::getCreature");
    else
        creature->setDirection(static_cast<Kav::Direction>(direction));
    creature->setOutfit(outfit);
    if (isDisconnected()) return;
    creature->setSpeed(speed);
    if (isDisconnected()) return;
    creature->setSkull(skull);
    if (isDisconnected()) return;
    creature->setShield(shield);
    if (isDisconnected()) return;
    creature->setLight(light);
    creature->setPassable(!unpassable);
    if (emblem >= 0 && emblem != kUnchanged) creature->setEmblem(static_cast<uint8>(emblem));
    if (isDisconnected()) return;
    if (type >= 0 && type != kUnchanged) creature->setType(static_cast<uint8>(type));
    if (isDisconnected()) return;
    if (icon >= 0 && icon != kUnchanged) creature->setIcon(static_cast<uint8>(icon));
    // Comes last, so the local player becomes known only once its first record has been applied; a
    // return above skips it.
    if (m_localPlayer && creature == m_localPlayer && !m_localPlayer->isKnown()) m_localPlayer->setKnown(true);
}

// Reports whether there is a local player. The flag keeps the log to one line however often
// records arrive without one, and the argument only names the caller in that line.
bool ProtocolGame::checkLocalPlayer(const char* parser)
{
    if (m_localPlayer) return true;
    if (!m_noLocalPlayerLogged) logError("no local player", parser);
    m_noLocalPlayerLogged = true;
    return false;
}
