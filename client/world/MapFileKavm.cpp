// The KAVM map file, the client's own compact map: a header, then one record per tile (its position
// and its items by client id and count byte), then an end record. No houses, flags or attributes.
#include <client/data/ThingTypeManager.h>
#include <client/session/Game.h>
#include <client/world/Item.h>
#include <client/world/Map.h>
#include <client/world/Tile.h>
#include <algorithm>
#include <cstring>
#include <framework/resources/FileStream.h>
#include <framework/resources/ResourceManager.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>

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

} // namespace

bool Map::loadKavm(const std::string& file)
{
    try {
        const FileStreamPtr fin = g_resources.openFile(file, g_game.getFeature(Kav::GameStreamDataFiles));
        readHeader(*fin);
        while (true) {
            const uint16 x = fin->getU16();
            const uint16 y = fin->getU16();
            const uint8 z = fin->getU8();
            if (x == kEndX && y == kEndY && z == kEndZ) break;

            const Position pos(x, y, z);
            // Null outside the map: the record's items are still read past.
            const TilePtr tile = createTile(pos);
            int stackPos = 0;
            for (uint16 id = fin->getU16(); id != kItemListEnd; id = fin->getU16()) {
                const ItemPtr item = Item::create(id, 1);
                item->setCount(fin->getU8());
                if (tile && item->isValid()) tile->addThing(item, stackPos++);
            }
            notifyTileChanged(pos, false);
        }
        fin->close();
    } catch (const stdext::exception& e) {
        g_logger.error(stdext::format("failed to load KAVM map: %s", e.what()));
        return false;
    }
    return true;
}

void Map::saveKavm(const std::string& file)
{
    try {
        const FileStreamPtr fout = g_resources.createFile(file);
        std::string data;
        data.append(kMagic, sizeof kMagic);
        put(data, uint16(0)); // the data start, known once the world name is written
        put(data, kVersion);
        put(data, uint32(0)); // reserved
        putString(data, "KAVM 1.0");
        put(data, g_things.getDatSignature());
        put(data, uint16(g_game.getClientVersion()));
        putString(data, g_game.getWorldName());
        const uint16 dataStart = uint16(data.size());
        std::memcpy(data.data() + kDataStartOffset, &dataStart, sizeof dataStart);

        // Built in memory first: the file gets one write instead of several per tile. The records go
        // through a cursor into room made ahead (sized from the sectors' tile counts, so the tiles are
        // visited once), not through an append per field.
        size_t used = data.size();
        const auto room = [&data, &used](size_t needed) {
            if (data.size() - used < needed) data.resize(std::max(data.size() * 2, used + needed));
            return reinterpret_cast<uint8*>(data.data()) + used;
        };
        size_t tiles = 0;
        for (int z = 0; z < kFloors; ++z)
            for (const auto& [key, sector] : m_sectors[z])
                tiles += size_t(sector->tileCount);
        data.resize(used + tiles * 16 + 5);

        for (int z = 0; z < kFloors; ++z) {
            for (const auto& [key, sector] : m_sectors[z]) {
                for (const TilePtr& tile : sector->tiles) {
                    if (!tile || tile->isEmpty()) continue;
                    const auto& things = tile->getThings();
                    uint8* out = room(7 + 3 * things.size() + 2);
                    uint8* const start = out;
                    const Position& pos = tile->getPosition();
                    out = write(out, uint16(pos.x));
                    out = write(out, uint16(pos.y));
                    out = write(out, uint8(pos.z));
                    // Creatures, effects and texts are the server's to send again.
                    for (const ThingPtr& thing : things) {
                        if (!thing->isItem()) continue;
                        const auto* item = static_cast<const Item*>(thing.get());
                        out = write(out, uint16(item->getId()));
                        out = write(out, uint8(item->getCountOrSubType())); // the low byte only: 300 is saved as 44
                    }
                    out = write(out, kItemListEnd);
                    used += size_t(out - start);
                }
            }
        }
        uint8* out = room(5);
        out = write(out, kEndX);
        out = write(out, kEndY);
        write(out, kEndZ);
        used += 5;
        data.resize(used);

        fout->write(data.data(), uint32(data.size()));
        fout->flush();
        fout->close();
    } catch (const stdext::exception& e) {
        g_logger.error(stdext::format("failed to save KAVM map: %s", e.what()));
    }
}
