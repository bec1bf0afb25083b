// Map and tile messages: full map and floor descriptions, the slices that come into view as the centre
// moves a square, floor changes, and the messages that change one tile or move a creature. The centre
// is set before the tiles are read, so that what left the aware range goes first.
#include <algorithm>
#include <array>
#include <client/data/ThingTypeManager.h>
#include <client/session/GameCallbacks.h>
#include <client/session/ItemRecords.h>
#include <client/session/ParserLog.h>
#include <client/session/ProtocolGame.h>
#include <client/world/Creature.h>
#include <client/world/Item.h>
#include <client/world/ItemBatch.h>
#include <client/world/LocalPlayer.h>
#include <client/world/Map.h>
#include <client/world/MinimapSquareBuilder.h>
#include <client/world/Tile.h>
#include <cstddef>
#include <cstring>
#include <framework/core/EventDispatcher.h>
#include <framework/net/InputMessage.h>
#include <framework/stdext/cast.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/format.h>
#include <type_traits>
#include <utility>

namespace {

// A U16 at or above it ends a tile; its low byte counts the empty tiles after it.
constexpr uint16 kSkipMarker = 0xFF00;
constexpr int kMaxTileThings = 256;
// Beyond this stack position a tile is over its limit unless feature 121 is on.
constexpr int kTileThingLimit = 10;
constexpr int kFloorsBelowSeen = 2;
// Thing records of these kinds are a static text and the creature records; any other non-zero kind
// is an item's id.
constexpr uint16 kStaticTextKind = 0x60;
constexpr uint16 kCreatureTurnKind = 0x63;

using parserlog::logError;

// A script may put the centre anywhere in 32 bits, and only a coordinate's low 16 bits count for
// squares: summed unsigned, a centre at the integers' edge wraps instead of overflowing.
int shifted(int32 coordinate, int by)
{
    return int32(uint32(coordinate) + uint32(by));
}

// Where a thing that a tile message names lies: on the square named, though a script may have given it
// another position since it came; a creature named by id stands where it is.
Position squareOf(const ThingPtr& thing, const Position& named)
{
    return named.isValid() ? named : thing->getPosition();
}

int stackPosOn(const ThingPtr& thing, const Position& square)
{
    if (square == thing->getPosition()) return thing->getStackPos();
    const TilePtr& tile = g_map.getTile(square);
    return tile ? tile->getThingStackPos(thing) : -1;
}

// The map's hold on one square's minimap record while the square is read, released however the reading
// ends.
class SquareDescription
{
public:
    explicit SquareDescription(const Position& pos) { g_map.beginSquareDescription(pos); }
    ~SquareDescription() { g_map.endSquareDescription(); }
    SquareDescription(const SquareDescription&) = delete;
    SquareDescription& operator=(const SquareDescription&) = delete;
};

// A thing record of this kind is an item's.
bool isItemKind(uint16 kind)
{
    return kind != 0 && (kind < kStaticTextKind || kind > kCreatureTurnKind);
}

// A square's items read in a row, added to the map together (Map::addDescribedItems) before anything
// else joins the square and when the square's things end.
class PendingItems
{
public:
    explicit PendingItems(const Position& pos) : m_pos(pos) {}
    void add(ItemPtr&& item, int stackPos)
    {
        if (m_batch.empty()) m_firstStackPos = stackPos;
        m_batch.push(std::move(item));
        if (m_batch.full()) flush();
    }
    void flush()
    {
        m_batch.flush([this](ItemPtr* items, size_t count) {
            g_map.addDescribedItems(items, count, m_pos, m_firstStackPos);
        });
    }

private:
    ItemBatch m_batch;
    int m_firstStackPos = 0;
    const Position& m_pos;
};

// One plain item record of a square described again, read ahead. Trivial: a square makes room for ten.
struct ItemAhead
{
    uint16 id;
    uint16 serverId;
    uint16 countOrSubType;
    bool counted;
};

// What a square described again needs of an item type by client id.
struct ItemTypeFacts
{
    uint16 id = 0;
    uint16 serverId = 0;
    bool translucent = false;
    ItemRecordShape shape;
    ItemRecordPlan plan; // under the layout the facts were worked out with
    // The plan's size when its record holds nothing after the id but the rarity (and what is dropped):
    // most items' records. Else 0.
    uint8 rarityOnlySize = 0;
    // The largest: a mark, the rarity and an animation phase.
    static constexpr size_t kMaxRarityOnlySize = 6;
    MinimapSquareBuilder::Step step;
};

// What precedes a square's things, and the layout of its item records, under g_game's features now.
struct SquareReading
{
    bool speed = false;       // the server's ground speed and blocking
    bool environment = false; // a U16 of environment effect
    ItemRecordLayout layout;
    static SquareReading current()
    {
        SquareReading reading;
        reading.speed = g_game.getFeature(Kav::GameNewWalking);
        reading.environment =
            g_game.getFeature(Kav::GameEnvironmentEffect) && !g_game.getFeature(Kav::GameNewestGeneration);
        reading.layout = ItemRecordLayout::current();
        return reading;
    }
};

// The facts of the item types a floor's squares name, kept while nothing can change the thing or item
// types: no script runs between squares described again, and reading a square any other way, or a
// square skipped, forgets them when scripts may have run (TypesMayChange).
class ItemTypeCache
{
public:
    // The facts of a valid item id (an item kind within the list, with a type), else null. The layout is
    // reading()'s: the facts are kept under it.
    const ItemTypeFacts* find(uint16 id, const ThingTypeList& types, const ItemRecordLayout& layout)
    {
        // Only item kinds are kept, so a match needs no other test.
        const size_t slot = id % kEntries;
        if (m_ids[slot] == id) return &m_facts[slot];
        return learn(slot, id, types, layout);
    }
    // The ids go rather than an age joining each key: a forgotten cache is rare, a look-up is not.
    void forget()
    {
        ++m_age;
        m_ids.fill(kNoId);
    }
    // The features that shape a square's records: they change only by scripts, so they stand while the
    // facts do.
    const SquareReading& reading()
    {
        if (m_readingAge != m_age) {
            m_reading = SquareReading::current();
            m_readingAge = m_age;
        }
        return m_reading;
    }

private:
    // Out of line: a floor's squares name a few types over and over, and the loop reading them keeps
    // its registers.
    [[gnu::noinline]] const ItemTypeFacts* learn(size_t slot, uint16 id, const ThingTypeList& types,
                                                 const ItemRecordLayout& layout)
    {
        if (!isItemKind(id) || id >= types.size() || !types[id]) return nullptr;
        const ThingType& type = *types[id];
        const ItemRecordShape shape = ItemRecordShape::of(type);
        const ItemRecordPlan plan = ItemRecordPlan::of(shape, layout);
        const bool rarityOnly = plan.size != 0 && plan.size <= ItemTypeFacts::kMaxRarityOnlySize &&
                                plan.countSize == 0 && plan.attributesAt == 0;
        const uint8 rarityOnlySize = rarityOnly ? plan.size : 0;
        m_facts[slot] = {id, Item::serverIdOf(id), type.isTranslucent(), shape, plan, rarityOnlySize,
                         MinimapSquareBuilder::stepOf(type)};
        m_ids[slot] = id;
        return &m_facts[slot];
    }

    static constexpr size_t kEntries = 64;
    // No id a square's loop asks for: it stops at the marker ending the square.
    static constexpr uint16 kNoId = 0xFFFF;
    static_assert(kNoId >= kSkipMarker);
    std::array<uint16, kEntries> m_ids = makeEmptyIds();
    std::array<ItemTypeFacts, kEntries> m_facts{};
    uint64 m_age = 1;
    SquareReading m_reading;
    uint64 m_readingAge = 0;

    static constexpr std::array<uint16, kEntries> makeEmptyIds()
    {
        std::array<uint16, kEntries> ids{};
        ids.fill(kNoId);
        return ids;
    }
};

// One cache for every floor (nothing to clear when one starts), and how many floors are being read: a
// script may describe one square on its own, or a floor within another's. A square described on its
// own has its own cache, forgotten at each such square.
ItemTypeCache g_floorTypes;
ItemTypeCache g_squareTypes;
int g_floorsRead = 0;

// The floor's cache while it is read, empty when it starts and when it ends. Floors read one after
// another in one description share it: nothing runs between them, so their types stand.
class FloorTypes
{
public:
    FloorTypes()
    {
        if (g_floorsRead++ == 0) g_floorTypes.forget();
    }
    ~FloorTypes()
    {
        if (--g_floorsRead == 0) g_floorTypes.forget();
    }
    FloorTypes(const FloorTypes&) = delete;
    FloorTypes& operator=(const FloorTypes&) = delete;
};

// A square read in a way that may reach scripts: a square a script describes meanwhile does without the
// floor's cache, and the floor's types are forgotten after it (scripts may have changed them) unless
// the square turned out to reach none.
class TypesMayChange
{
public:
    TypesMayChange() : m_floorsRead(std::exchange(g_floorsRead, 0)) {}
    ~TypesMayChange()
    {
        g_floorsRead = m_floorsRead;
        if (!m_reachedNone) g_floorTypes.forget();
    }
    TypesMayChange(const TypesMayChange&) = delete;
    TypesMayChange& operator=(const TypesMayChange&) = delete;
    // The square was read to its end, its cleaning told no script, and its things were all items read
    // while no script hears of tile things. Not on a throw: the reading may have stopped anywhere.
    void reachedNone() { m_reachedNone = true; }

private:
    int m_floorsRead;
    bool m_reachedNone = false;
};

// Whether emptying the tile would hand each of its items from `first` on back to be made over
// (Map::renewDescribedItem), in stack order: nothing else holds them and they carry nothing a new item
// lacks. When `lensGoes`, also none of the stack is translucent: emptied, its light below would go.
bool stackRenewable(const std::vector<ThingPtr>& things, size_t first, bool lensGoes, const ThingTypeList& types)
{
    const size_t held = things.size();
    for (size_t i = first; i < held; ++i) {
        const auto& item = static_cast<const Item&>(*things[i]); // only items: describedAgainTile
        if (item.ref_count() != 1 || !item.isRenewable()) return false;
    }
    if (!lensGoes) return true;
    for (size_t i = 0; i < held; ++i) {
        // The type straight from the list the record ids were checked against; a stale id asks the item.
        const auto& item = static_cast<const Item&>(*things[i]);
        const uint32 id = item.Item::getId(); // named: no dispatch
        const bool translucent = id < types.size() && types[id] ? types[id]->isTranslucent() : item.isTranslucent();
        if (translucent) return false;
    }
    return true;
}

// The stack made over into the records' items as emptying and refilling it would: the old items renewed
// in place in turn (the general way renews them in that order), the surplus removed, the rest new. The
// first `kept` stay as they are: renewing them would leave them so.
void renewStack(Tile& tile, const ItemAhead* records, size_t kept, size_t count, const Position& pos)
{
    const auto& things = tile.getThings();
    const size_t renewed = std::min(count, things.size());
    for (size_t i = kept; i < renewed; ++i) {
        const ItemAhead& record = records[i];
        static_cast<Item&>(*things[i]).renewAt(record.id, record.serverId, record.counted ? record.countOrSubType : 1, pos);
    }
    while (things.size() > count)
        tile.removeThing(things.back());
    ItemBatch added;
    for (size_t i = renewed; i < count; ++i) {
        ItemPtr item = Item::createResolved(records[i].id, records[i].serverId, 1);
        if (records[i].counted) item->setCount(records[i].countOrSubType);
        added.push(std::move(item));
    }
    added.flush([&](ItemPtr* items, size_t n) { tile.addNewItems(items, n, int(renewed)); });
}

// A square described again whose tile holds only items (a view described anew, a walk back over squares
// just seen): its records are read ahead. When they name, in order, the items the tile holds, each as
// renewing it from its record would leave it, the tile and items stay as they are; when they are other
// plain items and emptying the tile would hand every old item back to be made over, the items are made
// over in place. Either way the square ends as emptying and refilling it would leave it. The closing
// marker's count, or -1 when the square goes the general way (read from where it was).
// Inline: the squares of a line are read in the line's frame.
[[gnu::always_inline]] inline int describeItemsAgain(InputMessage& in, const Position& square)
{
    const Position pos = square; // a copy the loop below may keep in registers
    Tile* const tile = g_map.describedAgainTile(pos);
    if (!tile) return -1;
    RecordsAhead ahead(in.getReadBuffer(), in.getUnreadSize());
    if (ahead.left() < 2 || ahead.peekU16() >= kSkipMarker) return -1; // emptied, or the general way's error
    ItemTypeCache& cache = g_floorsRead > 0 ? g_floorTypes : g_squareTypes;
    if (&cache == &g_squareTypes) cache.forget();
    const SquareReading& reading = cache.reading();
    const bool speed = reading.speed;
    const ItemRecordLayout& layout = reading.layout;
    uint16 groundSpeed = 0;
    uint8 blocking = 0;
    if (speed) {
        groundSpeed = ahead.u16();
        blocking = ahead.u8();
    }
    if (reading.environment) ahead.u16();

    const auto& things = tile->getThings();
    const ThingPtr* const stack = things.data();
    const size_t held = things.size();
    const ThingTypeList& types = g_things.getItemThingTypes();
    // Only the records after the leading ones that leave their items as they are need keeping, up to the
    // stack's limit: nothing is then logged or pushed off.
    std::array<ItemAhead, Tile::kMaxThings> records;
    size_t count = 0;
    // The leading items that may still be kept: all of them, until a record names another.
    size_t keepable = held;
    MinimapSquareBuilder sum;
    bool translucent = false;
    // A read past the end gives 0, which no record starts with: the loop ends only on a marker read whole.
    uint16 id = ahead.u16();
    // Up to here a record holding only a rarity and the next id are whole.
    const uintptr_t roomy = ahead.lastWith(ItemTypeFacts::kMaxRarityOnlySize + 2);
    while (id < kSkipMarker) {
        const ItemTypeFacts* const facts = cache.find(id, types, layout);
        if (!facts) return -1;
        // A record of fixed size and the next id, when whole, are read with one check of the bytes left.
        ItemRecordValues values;
        uint16 next;
        if (const size_t size = facts->rarityOnlySize; size != 0 && ahead.within(roomy)) {
            const uint8* const at = ahead.at();
            std::memcpy(&values.rarityId, at + facts->plan.rarityAt, 4);
            std::memcpy(&next, at + size, 2);
            ahead.skip(size + 2);
        } else if (const ItemRecordPlan& plan = facts->plan; plan.size != 0 && ahead.left() >= size_t(plan.size) + 2) {
            values = readPlannedRecordAhead(ahead, plan);
            std::memcpy(&next, ahead.at(), 2);
            ahead.skip(2);
        } else {
            values = readItemRecordAhead(ahead, facts->shape, layout);
            next = ahead.u16();
        }
        // Rarity, quick loot flags or attributes make an item that is not a renewed one.
        if (!values.plain || values.rarityId != 0 || values.quickLootFlags != 0) return -1;
        // The ids from the facts, side by side there: read as one word.
        const uint16 serverId = facts->serverId;
        const bool keeps = count < keepable && static_cast<const Item&>(*stack[count])
                                                   .isRenewedAs(facts->id, serverId, values.countOrSubType, 0, 0, pos);
        if (!keeps) {
            if (count >= records.size()) return -1;
            keepable = std::min(keepable, count);
            records[count] = {facts->id, serverId, values.countOrSubType, values.counted};
        }
        ++count;
        sum.addItem(facts->step);
        translucent |= facts->translucent;
        id = next;
    }
    if (!ahead.ok()) return -1;
    // Nothing after the square's head (its speed or environment effect): emptied, its tile goes unless
    // the speed makes a new one, which only the general way sees to.
    if (count == 0) return -1;
    // Without feature 121 a tile keeps ten things and a twelfth is logged on reading (a tile filled
    // while the feature was on may hold more); the general way does both.
    if (count > records.size() && (count >= size_t(kMaxTileThings) || !g_game.getFeature(Kav::GameUnlimitedTileThings)))
        return -1;
    // The tile's own state last: most squares that change fail on their items first.
    if (!tile->keepsWhenDescribedAgain(speed)) return -1;
    const size_t kept = std::min(keepable, count);
    if (kept != count || count != held) {
        // Emptied, a translucent stack's light below goes; with no translucent item to bring it back, a
        // lens among the new ones would not either. The general way keeps that order.
        // Only squares of floor 7 light the floor below (Tile::updateLowerFloorLight).
        const bool lensGoes = !translucent && pos.z == Map::kSeaFloor;
        if (!stackRenewable(things, kept, lensGoes, types)) return -1;
        renewStack(*tile, records.data(), kept, count, pos);
    }

    in.skipBytes(uint32(ahead.consumed()));
    // The record as the tile will stand: the server's ground speed, when sent, is set anew. Its word goes
    // in a register; the sum, never lent out, stays in registers while the items are read.
    const uint32 record =
        sum.recordWord(tile->getOverwrittenMinimapColor(), speed ? groundSpeed : tile->getServerGroundSpeed());
    g_map.keepDescribedSquare(*tile, translucent, record, speed ? &groundSpeed : nullptr, blocking);
    return id & 0xFF;
}

// The skip a square's reading answers when a script told of a creature ended the session: nothing more
// of the view is read.
constexpr int kSessionEnded = -1;

// A square read thing by thing, as scripts may hear of them, under a hold on its minimap record. Out of
// line: the squares described again, most of a view, go without its frame.
[[gnu::noinline]] int describeSquareAnew(ProtocolGame& protocol, const InputMessagePtr& msg, const Position& position)
{
    const SquareDescription described(position);
    TypesMayChange mayChange;
    bool quiet = g_map.cleanSquare(position);
    if (msg->peekU16() >= kSkipMarker) {
        if (quiet) mayChange.reachedNone();
        return msg->getU16() & 0xFF;
    }

    const SquareReading reading = SquareReading::current();
    if (reading.speed) {
        const uint16 speed = msg->getU16();
        const uint8 blocking = msg->getU8();
        g_map.setTileSpeed(position, speed, blocking);
    }
    if (reading.environment) msg->getU16();

    const bool unlimited = g_game.getFeature(Kav::GameUnlimitedTileThings);
    // While no script hears of tile things, reading an item reaches none either: the square's items may
    // wait to join the tile together, read under features taken once for the square.
    bool batched = !g_game.isTileThingLuaCallbackEnabled();
    ItemRecordLayout layout = reading.layout;
    InputMessage& in = *msg;
    PendingItems pending(position);
    try {
        for (int stackPos = 0; stackPos < kMaxTileThings; ++stackPos) {
            const uint16 kind = in.peekU16();
            if (kind >= kSkipMarker) {
                pending.flush();
                in.skipBytes(2);
                if (quiet) mayChange.reachedNone();
                return kind & 0xFF;
            }
            if (!unlimited && stackPos > kTileThingLimit)
                logError(stdext::format("too many things, pos=%s, stackpos=%d", stdext::to_string(position), stackPos),
                         "ProtocolGame::setTileDescription");
            if (batched && isItemKind(kind)) {
                in.skipBytes(2);
                pending.add(readItemRecord(in, kind, false, layout, true), stackPos);
                continue;
            }
            quiet = false;
            pending.flush();
            // A script told of the creature's record or of its place may end the session.
            const ThingPtr thing = protocol.getThing(msg);
            if (protocol.isDisconnected()) return kSessionEnded;
            g_map.addThing(thing, position, stackPos);
            if (protocol.isDisconnected()) return kSessionEnded;
            // Scripts told of a creature may have changed what a square's items take.
            batched = !g_game.isTileThingLuaCallbackEnabled();
            layout = ItemRecordLayout::current();
        }
        pending.flush();
    } catch (...) {
        pending.flush(); // what was read before the fault stays, as when each thing joins on its own
        throw;
    }
    return 0;
}

// Cleans the skipped square at pos, when it is not one of a run of bare ones (Map::cleanKnownBareRun).
// Out of line: the description's loop keeps its registers for the squares it reads.
[[gnu::noinline]] void cleanSkippedSquare(const Position& pos)
{
    TypesMayChange mayChange;
    if (g_map.cleanSquare(pos)) mayChange.reachedNone();
}

// One square, the marker's count after it. A square kept or made over in place needs no hold on its
// minimap record: it is made once anyway.
inline int describeSquare(ProtocolGame& protocol, const InputMessagePtr& msg, const Position& position)
{
    if (const int skip = describeItemsAgain(*msg, position); skip >= 0) return skip;
    return describeSquareAnew(protocol, msg, position);
}

// Reads count squares in a line from first on, along x or else y (the next ones wrapping at 65536 as
// positions do), with the skip carried in and returned: the skipped squares that follow one another go
// together. The squares of a line go in one frame: most of them are described again, and cheap.
int describeLine(ProtocolGame& protocol, const InputMessagePtr& msg, const Position& first, int count, bool alongX,
                 int skip)
{
    Position square = first;
    for (int i = 0; i < count;) {
        int done = 1;
        if (skip > 0) {
            done = g_map.cleanKnownBareRun(square, std::min(skip, count - i), alongX);
            if (done == 0) {
                cleanSkippedSquare(square);
                done = 1;
            }
            skip -= done;
        } else if (skip == 0) {
            skip = describeSquare(protocol, msg, square);
        } else {
            break; // the session ended: the rest of the view has none to join
        }
        i += done;
        // x and y stored as one word: the square's readers copy them as one, and a narrower store just
        // before would hold that read up.
        const uint32 x = alongX ? (uint32(square.x) + uint32(done)) & 0xFFFF : uint32(square.x);
        const uint32 y = alongX ? uint32(square.y) : (uint32(square.y) + uint32(done)) & 0xFFFF;
        const uint64 xy = uint64(y) << 32 | x;
        static_assert(std::is_trivially_copyable_v<Position> && offsetof(Position, x) == 0 &&
                      offsetof(Position, y) == 4);
        std::memcpy(static_cast<void*>(&square), &xy, sizeof xy);
    }
    return skip;
}

// Both run after the whole server message has been read, and only while its session lasts: one that
// ended meanwhile (and a login a script started at its end) has no map to tell of.
void queueMapNotice(const char* parser, const char* callback, ProtocolGame* protocol)
{
    g_dispatcher.addEvent(parser, [callback, protocol = ProtocolGamePtr(protocol)] {
        if (g_game.getProtocolGame() == protocol) g_game.raiseCallback(callback);
    });
}
void queueMapKnown(const char* parser, ProtocolGame* protocol)
{
    queueMapNotice(parser, "onMapKnown", protocol);
}
void queueMapDescription(const char* parser, ProtocolGame* protocol)
{
    queueMapNotice(parser, "onMapDescription", protocol);
}

} // namespace

void ProtocolGame::addMapParsers(ParserTable& table)
{
    addRows(table, {
                       {0x4B, &ProtocolGame::parseFloorDescription},
                       {0x64, &ProtocolGame::parseMapDescription},
                       {0x65, &ProtocolGame::parseMapMoveNorth},
                       {0x66, &ProtocolGame::parseMapMoveEast},
                       {0x67, &ProtocolGame::parseMapMoveSouth},
                       {0x68, &ProtocolGame::parseMapMoveWest},
                       {0x69, &ProtocolGame::parseUpdateTile},
                       {0x6A, &ProtocolGame::parseTileAddThing},
                       {0x6B, &ProtocolGame::parseTileTransformThing},
                       {0x6C, &ProtocolGame::parseTileRemoveThing},
                       {0x6D, &ProtocolGame::parseCreatureMove},
                       {0xBE, &ProtocolGame::parseFloorChangeUp},
                       {0xBF, &ProtocolGame::parseFloorChangeDown},
                   });
}

// ---------------------------------------------------------------- descriptions

int ProtocolGame::setTileDescription(const InputMessagePtr& msg, const Position& position)
{
    if (!msg) stdext::throw_exception("no message to read"); // scripts may pass nil
    return describeLine(*this, msg, position, 1, true, 0); // the square as it is given
}

int ProtocolGame::setFloorDescription(const InputMessagePtr& msg, int x, int y, int z, int width, int height,
                                      int offset, int skip)
{
    if (!msg) stdext::throw_exception("no message to read");
    const FloorTypes types;
    const int16 floor = static_cast<int16>(z);
    // A skip below 0 carries an ended session from the floor before; from a script it counts as none.
    if (skip < 0 && !isDisconnected()) skip = 0;
    // Only the low 16 bits of a coordinate count: summed unsigned, a script's values at the integers'
    // edge wrap as positions do instead of overflowing.
    const uint32 left = uint32(x) + uint32(offset);
    const int32 top = int32((uint32(y) + uint32(offset)) & 0xFFFF);
    // Column by column; a description one square high is one row, its squares following along x.
    if (height == 1) return describeLine(*this, msg, Position(int32(left & 0xFFFF), top, floor), width, true, skip);
    for (int nx = 0; nx < width; ++nx)
        skip = describeLine(*this, msg, Position(int32((left + uint32(nx)) & 0xFFFF), top, floor), height, false,
                            skip);
    return skip;
}

void ProtocolGame::setMapDescription(const InputMessagePtr& msg, int x, int y, int z, int width, int height)
{
    if (!msg) stdext::throw_exception("no message to read");
    int startz, endz, zstep;
    if (z > Map::kSeaFloor) {
        startz = z - Map::kAwareUndergroundFloorRange;
        // Compared before adding: a script's z may be near the integers' top.
        endz = z < Map::kFloors - 1 - Map::kAwareUndergroundFloorRange ? z + Map::kAwareUndergroundFloorRange
                                                                       : Map::kFloors - 1;
        zstep = 1;
    } else {
        startz = Map::kSeaFloor;
        endz = 0;
        zstep = -1;
    }
    const FloorTypes types;
    int skip = 0;
    // Bounded both ways: a centre below the deepest floor plus two (z from the server or a script) has
    // no floor to read. The offset wraps like the coordinates it shifts: a script's z far below 0 would
    // overflow it.
    for (int nz = startz; zstep > 0 ? nz <= endz : nz >= endz; nz += zstep)
        skip = setFloorDescription(msg, x, y, nz, width, height, int(uint32(z) - uint32(nz)), skip);
    skipTrailingMarkers(msg);
}

// A U16 whose low byte is an opcode with a parser starts the next message instead: a creature move by
// id reads 6D FF FF, and a position of x 255 after most opcodes also has FF as its second byte.
void ProtocolGame::skipTrailingMarkers(const InputMessagePtr& msg)
{
    while (msg->canRead(2) && msg->peekU16() >= kSkipMarker && !parsers()[msg->peekU16() & 0xFF])
        msg->getU16();
}

// ---------------------------------------------------------------- whole views

void ProtocolGame::parseMapDescription(const InputMessagePtr& msg)
{
    const Position pos = getPosition(msg);
    const bool player = checkLocalPlayer("ProtocolGame::parseMapDescription");
    const Position oldPos = player ? m_localPlayer->getPosition() : Position();
    if (!m_mapKnown && player) m_localPlayer->setPosition(pos);
    if (isDisconnected()) return; // a script told of the player's place ended the session

    g_map.setCentralPosition(pos);
    if (isDisconnected()) return; // a script told of a creature the move left behind ended it
    const AwareRange& range = g_map.awareRange();
    setMapDescription(msg, pos.x - range.left, pos.y - range.top, pos.z, range.horizontal(), range.vertical());
    if (isDisconnected()) return; // a script told of a creature ended it

    if (m_mapKnown) {
        if (player) g_game.raiseCallback("onTeleport", m_localPlayer, pos, oldPos);
    } else {
        queueMapKnown("parseMapDescription", this);
        m_mapKnown = true;
    }
    queueMapDescription("parseMapDescription", this);
}

void ProtocolGame::parseFloorDescription(const InputMessagePtr& msg)
{
    const Position pos = getPosition(msg);
    const int floor = msg->getU8();
    const bool player = checkLocalPlayer("ProtocolGame::parseFloorDescription");
    const Position oldPos = player ? m_localPlayer->getPosition() : Position();

    if (pos.z == floor) {
        if (!m_mapKnown && player) m_localPlayer->setPosition(pos);
        if (isDisconnected()) return; // a script told of the player's place ended the session
        g_map.setCentralPosition(pos);
        if (isDisconnected()) return; // a script told of a creature the move left behind ended the session
        if (!m_mapKnown) {
            queueMapKnown("parseFloorDescription", this);
            m_mapKnown = true;
        }
        queueMapDescription("parseFloorDescription", this);
        if (player) g_game.raiseCallback("onTeleport", m_localPlayer, pos, oldPos);
        if (isDisconnected()) return; // the handler ended the session: its floors have no session to join
    }
    const AwareRange& range = g_map.awareRange();
    setFloorDescription(msg, pos.x - range.left, pos.y - range.top, floor, range.horizontal(), range.vertical(),
                        pos.z - floor, 0);
}

Position ProtocolGame::getMovePosition(const InputMessagePtr& msg)
{
    if (g_game.getFeature(Kav::GameMapMovePosition)) return getPosition(msg);
    return g_map.getCentralPosition();
}

void ProtocolGame::parseMapSlice(const InputMessagePtr& msg, int dx, int dy)
{
    const Position pos = getMovePosition(msg).translated(dx, dy);
    g_map.setCentralPosition(pos);
    if (isDisconnected()) return; // as in parseMapDescription
    const AwareRange& range = g_map.awareRange();
    // A row enters at the edge the centre moved toward, a column likewise.
    const int x = dx > 0 ? shifted(pos.x, range.right) : shifted(pos.x, -range.left);
    const int y = dy > 0 ? shifted(pos.y, range.bottom) : shifted(pos.y, -range.top);
    const int width = dx != 0 ? 1 : range.horizontal();
    const int height = dy != 0 ? 1 : range.vertical();
    setMapDescription(msg, x, y, pos.z, width, height);
}

void ProtocolGame::parseMapMoveNorth(const InputMessagePtr& msg)
{
    parseMapSlice(msg, 0, -1);
}

void ProtocolGame::parseMapMoveEast(const InputMessagePtr& msg)
{
    parseMapSlice(msg, 1, 0);
}

void ProtocolGame::parseMapMoveSouth(const InputMessagePtr& msg)
{
    parseMapSlice(msg, 0, 1);
}

void ProtocolGame::parseMapMoveWest(const InputMessagePtr& msg)
{
    parseMapSlice(msg, -1, 0);
}

void ProtocolGame::parseFloorChangeUp(const InputMessagePtr& msg)
{
    Position pos = getMovePosition(msg);
    pos.z -= 1;
    const Position centre = pos.translated(1, 1);
    g_map.setCentralPosition(centre);
    if (isDisconnected()) return; // a script told of a creature the move left behind ended the session
    if (checkLocalPlayer("ProtocolGame::parseFloorChangeUp"))
        g_game.raiseCallback("onTeleport", m_localPlayer, centre, pos);
    if (isDisconnected()) return; // the handler ended the session

    const AwareRange& range = g_map.awareRange();
    const int x = shifted(pos.x, -range.left), y = shifted(pos.y, -range.top);
    if (pos.z == Map::kSeaFloor) {
        const FloorTypes types;
        int skip = 0;
        for (int floor = Map::kSeaFloor - kFloorsBelowSeen; floor >= 0; --floor)
            skip = setFloorDescription(msg, x, y, floor, range.horizontal(), range.vertical(), 8 - floor, skip);
    } else if (pos.z > Map::kSeaFloor) {
        setFloorDescription(msg, x, y, pos.z - kFloorsBelowSeen, range.horizontal(), range.vertical(), 3, 0);
    }
    skipTrailingMarkers(msg);
}

void ProtocolGame::parseFloorChangeDown(const InputMessagePtr& msg)
{
    Position pos = getMovePosition(msg);
    pos.z += 1;
    const Position centre = pos.translated(-1, -1);
    g_map.setCentralPosition(centre);
    if (isDisconnected()) return; // a script told of a creature the move left behind ended the session
    if (checkLocalPlayer("ProtocolGame::parseFloorChangeDown"))
        g_game.raiseCallback("onTeleport", m_localPlayer, centre, pos);
    if (isDisconnected()) return; // the handler ended the session

    const AwareRange& range = g_map.awareRange();
    const int x = shifted(pos.x, -range.left), y = shifted(pos.y, -range.top);
    if (pos.z == Map::kSeaFloor + 1) {
        const FloorTypes types;
        int skip = 0;
        for (int floor = pos.z, offset = -1; floor <= pos.z + kFloorsBelowSeen; ++floor, --offset)
            skip = setFloorDescription(msg, x, y, floor, range.horizontal(), range.vertical(), offset, skip);
    } else if (pos.z > Map::kSeaFloor + 1 && pos.z < Map::kFloors - kFloorsBelowSeen) {
        setFloorDescription(msg, x, y, pos.z + kFloorsBelowSeen, range.horizontal(), range.vertical(), -3, 0);
    }
    skipTrailingMarkers(msg);
}

// ---------------------------------------------------------------- single tiles

void ProtocolGame::parseUpdateTile(const InputMessagePtr& msg)
{
    const Position pos = getPosition(msg);
    setTileDescription(msg, pos);
}

void ProtocolGame::parseTileAddThing(const InputMessagePtr& msg)
{
    const Position pos = getPosition(msg);
    const int stackPos = g_game.getFeature(Kav::GameTileAddStackPos) ? msg->getU8() : -1;
    const ThingPtr thing = getThing(msg);
    if (isDisconnected()) return; // a script told of the creature's record ended the session
    g_map.addThing(thing, pos, stackPos);
}

void ProtocolGame::parseTileTransformThing(const InputMessagePtr& msg)
{
    Position named;
    const ThingPtr thing = getMappedThing(msg, &named);
    const ThingPtr newThing = getThing(msg);
    if (isDisconnected()) return; // a script told of the creature's record ended the session
    if (!thing) {
        logError("no thing", "ProtocolGame::parseTileTransformThing");
        return;
    }
    const Position pos = squareOf(thing, named);
    const int stackPos = stackPosOn(thing, pos);
    if (!g_map.removeThingFrom(thing, pos)) {
        logError("unable to remove thing", "ProtocolGame::parseTileTransformThing");
        return;
    }
    if (isDisconnected()) return; // a script told of the removal ended the session
    g_map.addThing(newThing, pos, stackPos);
}

void ProtocolGame::parseTileRemoveThing(const InputMessagePtr& msg)
{
    Position named;
    const ThingPtr thing = getMappedThing(msg, &named);
    if (!thing) {
        logError("no thing", "ProtocolGame::parseTileRemoveThing");
        return;
    }
    if (!g_map.removeThingFrom(thing, squareOf(thing, named)))
        logError("unable to remove thing", "ProtocolGame::parseTileRemoveThing");
}

void ProtocolGame::parseCreatureMove(const InputMessagePtr& msg)
{
    Position named;
    const ThingPtr thing = getMappedThing(msg, &named);
    const Position newPos = getPosition(msg);
    const uint16 stepDuration = g_game.getFeature(Kav::GameNewWalking) ? msg->getU16() : 0;
    if (!thing || !thing->isCreature()) {
        logError("no creature found to move", "ProtocolGame::parseCreatureMove");
        return;
    }
    if (!g_map.removeThingFrom(thing, squareOf(thing, named))) {
        logError("unable to remove creature", "ProtocolGame::parseCreatureMove");
        return;
    }
    if (isDisconnected()) return; // a script told of the removal ended the session
    const auto creature = stdext::static_pointer_cast<Creature>(thing);
    creature->allowAppearWalk();
    creature->setServerStepDuration(stepDuration);
    g_map.addThing(creature, newPos, -1);
}
