// The KAVM map file, the client's own compact map: a header, then one record per tile (its position
// and its items by client id and count byte), then an end record. No houses, flags or attributes.
#include <client/data/ThingTypeManager.h>
#include <client/session/Game.h>
#include <client/world/Item.h>
#include <client/world/Map.h>
#include <client/world/Tile.h>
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
        // Built in memory first: the file gets one write instead of several per tile.
        const FileStreamPtr data(new FileStream(file, std::string()));
        data->write(kMagic, sizeof kMagic);
        data->addU16(0); // the data start, known once the world name is written
        data->addU16(kVersion);
        data->addU32(0); // reserved
        data->addString("KAVM 1.0");
        data->addU32(g_things.getDatSignature());
        data->addU16(uint16(g_game.getClientVersion()));
        data->addString(g_game.getWorldName());
        const uint32 dataStart = data->tell();
        data->seek(kDataStartOffset);
        data->addU16(uint16(dataStart));
        data->seek(dataStart);

        for (int z = 0; z < kFloors; ++z) {
            for (const auto& [key, sector] : m_sectors[z]) {
                for (const TilePtr& tile : sector->tiles) {
                    if (!tile || tile->isEmpty()) continue;
                    const Position& pos = tile->getPosition();
                    data->addU16(uint16(pos.x));
                    data->addU16(uint16(pos.y));
                    data->addU8(uint8(pos.z));
                    // Creatures, effects and texts are the server's to send again.
                    for (const ThingPtr& thing : tile->getThings()) {
                        if (!thing->isItem()) continue;
                        const auto* item = static_cast<const Item*>(thing.get());
                        data->addU16(uint16(item->getId()));
                        data->addU8(uint8(item->getCountOrSubType())); // the low byte only: 300 is saved as 44
                    }
                    data->addU16(kItemListEnd);
                }
            }
        }
        data->addU16(kEndX);
        data->addU16(kEndY);
        data->addU8(kEndZ);

        std::string bytes(data->size(), '\0');
        data->seek(0);
        data->read(bytes.data(), uint32(bytes.size()));
        fout->write(bytes.data(), uint32(bytes.size()));
        fout->flush();
        fout->close();
    } catch (const stdext::exception& e) {
        g_logger.error(stdext::format("failed to save KAVM map: %s", e.what()));
    }
}
