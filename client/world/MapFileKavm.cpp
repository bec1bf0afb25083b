// The KAVM map file, the client's own compact map: a header, then one record per tile (its position
// and its items by client id and count byte), then an end record. No houses, flags or attributes.
#include <client/data/ThingTypeManager.h>
#include <client/session/Game.h>
#include <client/world/ItemBatch.h>
#include <client/world/Map.h>
#include <client/world/Tile.h>
#include <client/world/TilePrefetch.h>
#include <cstring>
#include <framework/resources/FileReplacement.h>
#include <framework/resources/FileStream.h>
#include <framework/resources/ResourceManager.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/Stats.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>
#include <framework/stdext/prefetch.h>
#include <memory>
#include <vector>

namespace {

constexpr char kMagic[4] = {'K', 'A', 'V', 'M'};
constexpr uint16 kVersion = 1;
constexpr uint16 kDataStartOffset = 4;
constexpr uint16 kEndX = 0xFFFF, kEndY = 0xFFFF;
constexpr uint8 kEndZ = 0xFF;
constexpr uint16 kItemListEnd = 0xFFFF;

// Little-endian, as the file streams write: the machines we build for are little-endian.
template<class T> void put(std::string& out, T value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template<class T> uint8* write(uint8* out, T value)
{
    std::memcpy(out, &value, sizeof value);
    return out + sizeof value;
}

void putString(std::string& out, const std::string& text)
{
    if (text.size() > 0xFFFF) stdext::throw_exception("too long string");
    put(out, uint16(text.size()));
    out += text;
}

void readHeader(FileStream& fin)
{
    char magic[4];
    const uint32 read = fin.getU32();
    std::memcpy(magic, &read, sizeof magic);
    if (std::memcmp(magic, kMagic, sizeof magic) != 0) stdext::throw_exception("invalid kavm file");
    const uint16 dataStart = fin.getU16();
    const uint16 version = fin.getU16();
    fin.getU32(); // reserved
    if (version != kVersion) stdext::throw_exception("kavm version not supported");
    fin.getString(); // description
    const uint32 signature = fin.getU32();
    fin.getU16();    // client version
    fin.getString(); // world name
    if (signature != g_things.getDatSignature())
        g_logger.warning("kavm map loaded was created with a different dat signature");
    fin.seek(dataStart);
}

// What each client id of the records stands for, worked out once for a map's million items: its server
// id (the low 16 bits) and whether an item is made of it, has a type (a kept item may be made over into
// it) and is translucent.
class ItemKinds
{
public:
    static constexpr uint32 kMade = 1u << 16, kTyped = 1u << 17, kTranslucent = 1u << 18;

    explicit ItemKinds(const ThingTypeList& types)
        : m_types(types), m_kinds(types.size(), kUnknown), m_looks(ThingType::lookGeneration())
    {
    }

    // Worked out again after the thing types changed (true then): a script run by an item's arrival
    // may load another thing-type file, with fewer item types.
    bool follow()
    {
        if (ThingType::lookGeneration() == m_looks) return false;
        m_looks = ThingType::lookGeneration();
        m_kinds.assign(m_types.size(), kUnknown);
        return true;
    }

    uint32 of(uint16 clientId)
    {
        if (clientId >= m_kinds.size()) return 0; // beyond the item types: no item
        uint32& kind = m_kinds[clientId];
        if (kind == kUnknown) kind = resolve(clientId);
        return kind;
    }

private:
    static constexpr uint32 kUnknown = 1u << 31;

    [[gnu::noinline]] uint32 resolve(uint16 clientId) const
    {
        if (clientId == 0) return 0;
        uint32 kind = kMade | Item::serverIdOf(clientId);
        if (const ThingTypePtr& type = m_types[clientId]) kind |= kTyped | (type->isTranslucent() ? kTranslucent : 0);
        return kind;
    }

    const ThingTypeList& m_types;
    std::vector<uint32> m_kinds;
    uint32 m_looks;
};

// A record's item: one the clean before kept, renewed and already placed on the record's square, while
// any is left (the memory of those taken next asked for ahead), else a new one.
ItemPtr loadedItem(std::vector<ItemPtr>& spares, uint16 clientId, uint16 serverId, uint8 count, const Position& pos)
{
    if (spares.empty()) return Item::createResolved(clientId, serverId, count);
    constexpr size_t kAhead = 8;
    if (spares.size() > kAhead) stdext::prefetch(spares[spares.size() - 1 - kAhead].get());
    ItemPtr item = std::move(spares.back());
    spares.pop_back();
    item->renewAt(clientId, serverId, count, pos);
    g_stats.addThing();
    return item;
}

// An item as a record lists it, with what its id stands for (ItemKinds).
struct ItemRecord
{
    uint16 id;
    uint8 count;
    uint32 kind;
};

// Kept tiles, their thing lists and their items lie where the clean found them: a reload asks for each
// a few records ahead.
constexpr size_t kTileAhead = 16, kListAhead = 8, kItemsAhead = 4;

// A record's items join its tile together, in the file's order. The tile is held only while scripts
// hear of tile things (they could drop it from its square meanwhile): otherwise its slot's hold will do,
// and a counted hold on each of a million new tiles costs more than the rest of the record.
struct RecordItems
{
    Tile* tile = nullptr;
    TilePtr held;
    int stackPos = 0;
    ItemBatch batch;

    void start(const TilePtr& newTile)
    {
        tile = newTile.get();
        if (g_game.isTileThingLuaCallbackEnabled())
            held = newTile;
        else if (held)
            held = nullptr;
        stackPos = 0;
    }

    void flush()
    {
        stackPos += int(batch.flush([this](ItemPtr* items, size_t count) {
            if (tile) addInFileOrder(items, count);
        }));
    }

private:
    // A tile places a thing given stack position 255 by its priority: a record's 256th item asks for the
    // position after it instead, which puts it on top of the items before it, where the file has it (and
    // past the tenth, without feature 121, drops it as it drops the others there).
    static constexpr int kPlacedByPriority = 255;

    void addInFileOrder(ItemPtr* items, size_t count)
    {
        if (stackPos > kPlacedByPriority || stackPos + int(count) <= kPlacedByPriority) {
            tile->addNewItems(items, count, stackPos);
            return;
        }
        const size_t at = size_t(kPlacedByPriority - stackPos);
        tile->addNewItems(items, at, stackPos);
        tile->addNewItems(items + at, 1, kPlacedByPriority + 1);
        tile->addNewItems(items + at + 1, count - at - 1, kPlacedByPriority + 1);
    }
};

// The records' bytes as the loader reads them: in place when the stream holds the file in memory,
// otherwise in pieces through a buffer that stays in the cache (no copy of the whole file to fault in).
// A file that ends inside a field fails with the stream's own read error, as reading it field by field
// through the stream would.
constexpr size_t kInChunk = 256 * 1024;

class KavmInput
{
public:
    // Reading starts at the stream's position.
    explicit KavmInput(FileStream& fin) : m_fin(fin)
    {
        if (fin.isMemory()) {
            const std::string& data = fin.memoryData();
            m_begin = reinterpret_cast<const uint8*>(data.data());
            m_cur = m_begin + fin.tell();
            m_end = m_begin + data.size();
        } else {
            m_buffer.reset(new uint8[kInChunk]);
            m_begin = m_cur = m_end = m_buffer.get();
        }
    }

    uint8 u8() { return take<uint8>(); }
    uint16 u16() { return take<uint16>(); }
    // A record's head: its position, its end record when the file ends there.
    Position head()
    {
        if (!ready(kHeadBytes)) {
            const uint16 x = u16(), y = u16();
            return Position(x, y, u8());
        }
        const uint16 x = unchecked<uint16>(), y = unchecked<uint16>();
        return Position(x, y, unchecked<uint8>());
    }
    // An item's count, and the id after it (the next item's or the list end) when that lies in the
    // bytes at hand too: one test for both. False when only the count was read: the item then counts
    // before a read of the next id may fail.
    bool countThenId(uint8& count, uint16& next)
    {
        if (!ready(kItemTailBytes)) {
            count = u8();
            return false;
        }
        count = unchecked<uint8>();
        next = unchecked<uint16>();
        return true;
    }

private:
    static constexpr size_t kHeadBytes = 5, kItemTailBytes = 3;

    bool ready(size_t bytes) const { return size_t(m_end - m_cur) >= bytes; }
    template<class T> T unchecked()
    {
        T value;
        std::memcpy(&value, m_cur, sizeof value); // little-endian, as the stream reads
        m_cur += sizeof value;
        return value;
    }
    template<class T> T take()
    {
        if (!ready(sizeof(T))) refill(sizeof(T));
        return unchecked<T>();
    }

    [[gnu::noinline]] void refill(size_t needed)
    {
        if (m_buffer) {
            size_t left = size_t(m_end - m_cur);
            std::memmove(m_buffer.get(), m_cur, left);
            m_begin = m_cur = m_buffer.get();
            for (uint32 got = 1; left < needed && got != 0; left += got)
                got = m_fin.read(m_buffer.get() + left, 1, uint32(kInChunk - left));
            m_end = m_cur + left;
            if (left >= needed) return;
            // At the file's end: the stream reads past it and throws its error.
        } else {
            m_fin.seek(uint32(m_cur - m_begin));
        }
        for (size_t i = 0; i < needed; ++i)
            m_fin.getU8();
        stdext::throw_exception("read failed"); // not reached: the stream has no more bytes
    }

    FileStream& m_fin;
    std::unique_ptr<uint8[]> m_buffer;
    const uint8* m_begin = nullptr;
    const uint8* m_cur = nullptr;
    const uint8* m_end = nullptr;
};

} // namespace

bool Map::loadKavm(const std::string& file)
{
    const ThingTypeList& types = g_things.getItemThingTypes();
    ItemKinds kinds(types);
    RecordItems record;
    std::vector<ItemRecord> items; // the record's, read before they are placed
    items.reserve(ItemBatch::kCapacity);
    // Kept items made over count as made again, all at once at the end: nothing reads the count meanwhile.
    size_t renewed = 0;

    // A reload meets, at each record, the tile the clean before kept for it with its stack (Map::clean
    // keeps them in the map's order): when the stack holds as many items as the record, they are made
    // over in place into the record's items, which is what making them anew would leave. Otherwise the
    // tile sheds its stack as it is taken (newTile) and its items are renewed one by one. kindsOfAll:
    // the kinds of the record's items and-ed together, kindsOfAny or-ed. Inline: a reload's every record.
    const auto renewKeptStack = [&](const Position& pos, uint32 kindsOfAll, uint32 kindsOfAny)
                                    __attribute__((always_inline)) {
        if (items.empty() || !(kindsOfAll & ItemKinds::kTyped) || m_spareTile || m_reusedTiles.empty() ||
            !pos.isMapPosition() || g_game.isTileThingLuaCallbackEnabled())
            return false;
        const size_t left = m_reusedTiles.size() - 1;
        if (left >= kTileAhead) stdext::prefetch(m_reusedTiles[left - kTileAhead].get());
        if (left >= kListAhead) tileprefetch::list(*m_reusedTiles[left - kListAhead]);
        if (left >= kItemsAhead) tileprefetch::things(*m_reusedTiles[left - kItemsAhead]);
        Tile& tile = *m_reusedTiles.back();
        const auto& things = tile.getThings();
        const size_t count = items.size();
        if (things.size() != count || (count > Tile::kMaxThings && !g_game.getFeature(Kav::GameUnlimitedTileThings)))
            return false;
        for (size_t i = 0; i < count; ++i)
            static_cast<Item&>(*things[i]).renewAt(items[i].id, uint16(items[i].kind), items[i].count, pos);
        renewed += count; // the clean counted them gone
        tile.renewAt(pos);
        placeReusedTile(pos);
        // What adding the items would do besides: the light below follows a translucent one.
        if (kindsOfAny & ItemKinds::kTranslucent) tile.keepDescribedAgain(true);
        return true;
    };
    // Every other record: a new tile (null outside the map: the record's items were still read past).
    const auto place = [&](const Position& pos) __attribute__((noinline)) {
        record.start(createTile(pos));
        for (ItemRecord& item : items) {
            // An invalid id makes an invalid item, dropped: none is made for it.
            if (record.tile && (item.kind & ItemKinds::kMade)) {
                record.batch.push(loadedItem(m_spareItems, item.id, uint16(item.kind), item.count, pos));
                if (record.batch.full()) {
                    record.flush();
                    // Only a held tile's items are told to scripts, which may load other thing types:
                    // the record's items still to come take them as they stand then.
                    if (record.held && kinds.follow())
                        for (ItemRecord* rest = &item + 1; rest != items.data() + items.size(); ++rest)
                            rest->kind = kinds.of(rest->id);
                }
            }
        }
        record.flush();
        if (record.held) kinds.follow();
    };

    try {
        const FileStreamPtr fin = g_resources.openFile(file, g_game.getFeature(Kav::GameStreamDataFiles));
        readHeader(*fin);
        KavmInput in(*fin);
        while (true) {
            const Position pos = in.head();
            if (pos.x == kEndX && pos.y == kEndY && pos.z == kEndZ) break;
            items.clear();
            uint32 kindsOfAll = ~0u, kindsOfAny = 0;
            try {
                for (uint16 id = in.u16(); id != kItemListEnd;) {
                    uint8 count;
                    uint16 next;
                    const bool nextRead = in.countThenId(count, next);
                    const uint32 kind = kinds.of(id);
                    kindsOfAll &= kind;
                    kindsOfAny |= kind;
                    items.push_back({id, count, kind});
                    id = nextRead ? next : in.u16();
                }
            } catch (const stdext::exception&) {
                // The items read before the fault stay on their tile, and the views hear of it: as the
                // first record, nothing else would make them look at the map again.
                if (!renewKeptStack(pos, kindsOfAll, kindsOfAny)) place(pos);
                if (!m_mapViews.empty()) notifyTileChanged(pos, false);
                throw;
            }
            if (!renewKeptStack(pos, kindsOfAll, kindsOfAny)) place(pos);
            // Views are told of each tile; without one (a map loaded before any is made) nobody is.
            if (!m_mapViews.empty()) notifyTileChanged(pos, false);
        }
        record.start(nullptr);
        fin->close();
    } catch (const stdext::exception& e) {
        record.flush();
        record.start(nullptr);
        g_stats.addThings(renewed);
        g_logger.error(stdext::format("failed to load KAVM map: %s", e.what()));
        releaseUnclaimed();
        return false;
    }
    g_stats.addThings(renewed);
    releaseUnclaimed();
    return true;
}

namespace {

// The records go out through a buffer of this size: it stays in the cache, and the file is written in
// a few large pieces without one allocation the size of the whole map.
constexpr size_t kOutChunk = 256 * 1024;
// A record: a position, three bytes an item and the list end. With feature 121 a tile may hold more
// items than the buffer takes: its record goes out item by item.
constexpr size_t kRecordHead = 5, kItemRecord = 3, kListEnd = 2;
// Tiles, their thing lists and their items lie scattered in the heap: the walk asks for each a few
// tiles ahead, so that the loads overlap instead of waiting in turn.
constexpr int kSaveTileAhead = 32, kSaveListAhead = 16, kSaveItemsAhead = 8;

class KavmWriter
{
public:
    explicit KavmWriter(FileStream& fout) : m_fout(fout), m_buffer(new uint8[kOutChunk]) {}

    // Room for `needed` more bytes, the buffer written out first when it would not hold them.
    uint8* room(size_t needed)
    {
        if (kOutChunk - m_used < needed) flush();
        return m_buffer.get() + m_used;
    }
    void commit(const uint8* end) { m_used = size_t(end - m_buffer.get()); }
    void flush()
    {
        if (m_used) m_fout.write(m_buffer.get(), uint32(m_used));
        m_used = 0;
    }

    // One tile's record: its position, then its items from the bottom of the stack.
    void putTile(const Tile& tile)
    {
        const auto& things = tile.getThings();
        uint8* out = room(kRecordHead + kListEnd);
        const Position& pos = tile.getPosition();
        out = write(out, uint16(pos.x));
        out = write(out, uint16(pos.y));
        out = write(out, uint8(pos.z));
        if (kOutChunk - m_used < kRecordHead + kItemRecord * things.size() + kListEnd) {
            commit(out);
            if (kItemRecord * things.size() + kListEnd > kOutChunk) return putLongList(things);
            out = room(kItemRecord * things.size() + kListEnd);
        }
        // Creatures, effects and texts are the server's to send again.
        for (const ThingPtr& thing : things) {
            if (thing->isItem()) out = putItem(out, static_cast<const Item&>(*thing));
        }
        out = write(out, kItemListEnd);
        commit(out);
    }

private:
    static uint8* putItem(uint8* out, const Item& item)
    {
        // A thing-type file of 65,535 items gives its last one the id that ends a tile's items.
        if (item.Item::getId() == kItemListEnd) [[unlikely]]
            refuseItem(item);
        out = write(out, uint16(item.Item::getId()));
        return write(out, uint8(item.getCountOrSubType())); // the low byte only: 300 is saved as 44
    }

    [[noreturn, gnu::cold, gnu::noinline]] static void refuseItem(const Item& item)
    {
        stdext::throw_exception(stdext::format("item %d at %s has the id that ends a tile's items in the file",
                                               int(item.Item::getId()), stdext::to_string(item.getPosition())));
    }

    [[gnu::noinline]] void putLongList(const std::vector<ThingPtr>& things)
    {
        for (const ThingPtr& thing : things) {
            if (thing->isItem()) commit(putItem(room(kItemRecord), static_cast<const Item&>(*thing)));
        }
        commit(write(room(kListEnd), kItemListEnd));
    }

    FileStream& m_fout;
    std::unique_ptr<uint8[]> m_buffer;
    size_t m_used = 0;
};

// The tile lines a record's writing reads first: its list of things and its position.
void prefetchTile(const Tile* tile)
{
    stdext::prefetch(&tile->getThings());
    stdext::prefetch(&tile->getPosition());
}

} // namespace

void Map::saveKavm(const std::string& file)
{
    try {
        FileReplacement saved(file);
        std::string header;
        header.append(kMagic, sizeof kMagic);
        put(header, uint16(0)); // the data start, known once the world name is written
        put(header, kVersion);
        put(header, uint32(0)); // reserved
        putString(header, "KAVM 1.0");
        put(header, g_things.getDatSignature());
        put(header, uint16(g_game.getClientVersion()));
        putString(header, g_game.getWorldName());
        // The tiles must start where the two-byte data start can point.
        if (header.size() > 0xFFFF) stdext::throw_exception("the world name leaves no room for the data start");
        const uint16 dataStart = uint16(header.size());
        std::memcpy(header.data() + kDataStartOffset, &dataStart, sizeof dataStart);
        saved.write(header);

        KavmWriter writer(saved.stream());
        std::vector<const Tile*> tiles;
        tiles.reserve(kSectorSide * kSectorSide);
        for (int z = 0; z < kFloors; ++z) {
            for (const auto& [key, sector] : m_sectors[z]) {
                tiles.clear();
                for (const TilePtr& tile : sector->tiles)
                    if (tile) tiles.push_back(tile.get());
                const int count = int(tiles.size());
                for (int i = 0; i < count; ++i) {
                    if (i + kSaveTileAhead < count) prefetchTile(tiles[i + kSaveTileAhead]);
                    if (i + kSaveListAhead < count) tileprefetch::list(*tiles[i + kSaveListAhead]);
                    if (i + kSaveItemsAhead < count) tileprefetch::things(*tiles[i + kSaveItemsAhead]);
                    if (!tiles[i]->isEmpty()) writer.putTile(*tiles[i]);
                }
            }
        }
        uint8* out = writer.room(5);
        out = write(out, kEndX);
        out = write(out, kEndY);
        out = write(out, kEndZ);
        writer.commit(out);
        writer.flush();
        saved.commit();
    } catch (const stdext::exception& e) {
        g_logger.error(stdext::format("failed to save KAVM map: %s", e.what()));
    }
}
