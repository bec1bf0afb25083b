// The ZUBM map file: a node tree of the whole map by server item id, with house tiles, tile flags,
// towns, waypoints and the names of the houses and spawns files that go with it. Loading adds to the
// map, the houses and the towns; nothing is undone when it fails part-way.
#include <client/data/House.h>
#include <client/data/HouseManager.h>
#include <client/data/ThingTypeManager.h>
#include <client/data/Town.h>
#include <client/data/TownManager.h>
#include <client/data/XmlFiles.h>
#include <client/session/Game.h>
#include <client/world/Item.h>
#include <client/world/Map.h>
#include <client/world/Minimap.h>
#include <client/world/Tile.h>
#include <cstring>
#include <framework/resources/BinaryTree.h>
#include <framework/resources/FileReplacement.h>
#include <framework/resources/FileStream.h>
#include <framework/resources/ResourceManager.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/cast.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>
#include <map>
#include <unordered_map>
#include <vector>

namespace {

enum NodeType : uint8
{
    RootNode = 0,
    MapDataNode = 2,
    TileAreaNode = 4,
    TileNode = 5,
    ItemNode = 6,
    TownsNode = 12,
    TownNode = 13,
    HouseTileNode = 14,
    WaypointsNode = 15,
    WaypointNode = 16,
};

enum TileAttribute : uint8
{
    TileFlagsAttr = 3,
    GroundAttr = 9,
};

constexpr char kIdentifier[4] = {'Z', 'U', 'B', 'M'};
constexpr char kZeroIdentifier[4] = {0, 0, 0, 0};
constexpr uint32 kNewestVersion = 3;
constexpr uint32 kFirstWaypointsVersion = 2;
// The item file's major version from which the map is saved with waypoints.
constexpr uint32 kWaypointsItemsMajor = 10;
constexpr int kAreaSide = 256;
// Of these zone bits a tile keeps the first one set; the other two bits are taken as they are.
constexpr tileflags_t kExclusiveZones[] = {0x01, 0x04, 0x10};
constexpr tileflags_t kFreeZones = 0x08 | 0x20;
// The stack priority of items that lie on top of the creatures, newest first.
constexpr int kCommonItemPriority = 5;

Position readPosition(BinaryTreeNode& node)
{
    const uint16 x = node.getU16();
    const uint16 y = node.getU16();
    const uint8 z = node.getU8();
    return Position(x, y, z);
}

// Scripts may give towns any position; one the record cannot hold would load back as another.
void writePosition(const OutputBinaryTreePtr& out, const Position& pos)
{
    if (!pos.fitsMapFile())
        stdext::throw_exception(stdext::format("position %s does not fit the map file", stdext::to_string(pos)));
    out->addPos(uint16(pos.x), uint16(pos.y), uint8(pos.z));
}

tileflags_t zoneFlags(uint32 read)
{
    tileflags_t flags = read & kFreeZones;
    for (const tileflags_t zone : kExclusiveZones) {
        if (read & zone) return flags | zone;
    }
    return flags;
}

// Everything up to and including the last '/'; empty when there is none.
std::string directoryOf(const std::string& file)
{
    const size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

std::string withoutDirectory(const std::string& file)
{
    return file.substr(directoryOf(file).size());
}

// One load: the map file's directory, its version, and the node walk. The tree is indexed once; each
// node is read in place.
class ZubmReader
{
public:
    // The house list is read once a load: a map has many houses, each of many tiles.
    ZubmReader(Map& map, const std::string& file)
        : m_map(map), m_directory(directoryOf(file)), m_houses(g_houses.housesById())
    {
    }

    void read(const FileStreamPtr& fin)
    {
        char identifier[4];
        if (fin->read(identifier, 1, sizeof identifier) != sizeof identifier)
            stdext::throw_exception("Could not read file identifier");
        if (std::memcmp(identifier, kIdentifier, 4) != 0 && std::memcmp(identifier, kZeroIdentifier, 4) != 0)
            stdext::throw_exception(
                stdext::format("Invalid file identifier detected: %s", std::string(identifier, sizeof identifier)));
        const BinaryTreeIndex tree(*fin);
        m_tree = &tree;
        BinaryTreeNode root = node(tree.root());
        if (root.getU8() != RootNode) stdext::throw_exception("could not read root property!");
        readHeader(root);

        const uint32 mapDataId = tree.firstChild(tree.root());
        if (mapDataId == BinaryTreeIndex::kNone) stdext::throw_exception("Could not read root data node");
        BinaryTreeNode mapData = node(mapDataId);
        if (mapData.getU8() != MapDataNode) stdext::throw_exception("Could not read root data node");
        readMapAttributes(mapData);
        for (uint32 id = tree.firstChild(mapDataId); id != BinaryTreeIndex::kNone; id = tree.nextSibling(id)) {
            BinaryTreeNode child = node(id);
            const uint8 type = child.getU8();
            if (type == TileAreaNode)
                readTileArea(child, id);
            else if (type == TownsNode)
                readTowns(id);
            else if (type == WaypointsNode && m_version >= kFirstWaypointsVersion)
                readWaypoints(id);
            else
                stdext::throw_exception(stdext::format("Unknown map data node %d", int(type)));
        }
    }

private:
    BinaryTreeNode node(uint32 id) const { return BinaryTreeNode(*m_tree, id); }
    uint32 firstChild(uint32 id) const { return m_tree->firstChild(id); }
    uint32 next(uint32 id) const { return m_tree->nextSibling(id); }
    static constexpr uint32 kNone = BinaryTreeIndex::kNone;

    void readHeader(BinaryTreeNode& root)
    {
        m_version = root.getU32();
        if (m_version > kNewestVersion)
            stdext::throw_exception(stdext::format("Unknown ZUBM version detected: %u.", m_version));
        m_map.setWidth(root.getU16());
        m_map.setHeight(root.getU16());
        // Only the low byte of the items major version counts.
        const uint8 major = root.getU8();
        if (major > g_things.getZubMajorVersion())
            stdext::throw_exception(
                stdext::format("This map was saved with different ZUB version. read %d what it's supposed to be: %d",
                               int(major), int(g_things.getZubMajorVersion())));
        root.skip(3);
        const uint32 minor = root.getU32();
        if (minor > g_things.getZubMinorVersion())
            g_logger.warning(
                stdext::format("This map needs an updated ZUB. read %d what it's supposed to be: %d or less",
                               int(minor), int(g_things.getZubMinorVersion())));
    }

    void readMapAttributes(BinaryTreeNode& mapData)
    {
        while (mapData.canRead()) {
            const uint8 id = mapData.getU8();
            const std::string value = mapData.getString();
            if (id == Map::AttrDescription)
                m_map.setDescription(value);
            else if (id == Map::AttrSpawnFile)
                m_map.setSpawnFile(m_directory + value);
            else if (id == Map::AttrHouseFile)
                m_map.setHouseFile(m_directory + value);
            else
                stdext::throw_exception(stdext::format("Invalid attribute '%d'", int(id)));
        }
    }

    void readTileArea(BinaryTreeNode& area, uint32 areaId)
    {
        const Position base = readPosition(area);
        for (uint32 id = firstChild(areaId); id != kNone; id = next(id)) {
            BinaryTreeNode tile = node(id);
            const uint8 type = tile.getU8();
            if (type != TileNode && type != HouseTileNode)
                stdext::throw_exception(stdext::format("invalid node tile type %d", int(type)));
            const uint8 dx = tile.getU8();
            const uint8 dy = tile.getU8();
            readTile(tile, id, type == HouseTileNode, Position(uint16(base.x + dx), uint16(base.y + dy), base.z));
        }
    }

    void readTile(BinaryTreeNode& node, uint32 nodeId, bool isHouseTile, const Position& pos)
    {
        // Null outside the map: the house is still made, and the tile's records still read.
        TilePtr tile;
        if (isHouseTile) {
            const uint32 houseId = node.getU32();
            tile = m_map.getOrCreateTile(pos);
            HousePtr& house = m_houses[houseId];
            if (!house) {
                house = HousePtr(new House(houseId, "", Position()));
                g_houses.addUnlistedHouse(house);
            }
            house->setTile(tile);
        }

        tileflags_t flags = 0;
        try {
            while (node.canRead()) {
                const uint8 attribute = node.getU8();
                if (attribute == TileFlagsAttr) {
                    flags |= zoneFlags(node.getU32());
                } else if (attribute == GroundAttr) {
                    place(tile, Item::createZub(node.getU16()), pos);
                } else {
                    stdext::throw_exception(
                        stdext::format("invalid tile attribute %d at pos %s", int(attribute), stdext::to_string(pos)));
                }
            }

            for (uint32 id = firstChild(nodeId); id != kNone; id = next(id)) {
                BinaryTreeNode child = this->node(id);
                if (child.getU8() != ItemNode) stdext::throw_exception("invalid item node");
                const ItemPtr item = readItem(child, id, 0);
                // A ground comes as an item node when it holds attributes; it belongs to the house.
                if (isHouseTile && item->isMoveable() && !item->isGround()) {
                    g_logger.warning(stdext::format("Moveable item found in house: %d at pos %s - escaping...",
                                                    int(item->getId()), stdext::to_string(pos)));
                    continue;
                }
                place(tile, item, pos);
            }
        } catch (const stdext::exception&) {
            // The items added before the bad record stay: the views and the minimap see them, as they
            // see the items of every tile read whole.
            if (tile) {
                m_map.notifyTileChanged(pos, false);
                g_minimap.updateTile(pos, tile);
            }
            throw;
        }

        // A plain tile that received no item does not exist, and its flags go with it.
        if (!tile) tile = m_map.getTile(pos);
        if (!tile) return;
        if (isHouseTile) tile->setFlag(Tile::kHouseFlag);
        tile->setFlag(flags);
        m_map.notifyTileChanged(pos, false);
        g_minimap.updateTile(pos, tile);
    }

    // Onto the tile at the position, made on the first item.
    void place(TilePtr& tile, const ItemPtr& item, const Position& pos)
    {
        if (!tile) tile = m_map.getOrCreateTile(pos);
        if (tile) tile->addThing(item, -1);
    }

    // The node's type byte is read. The items inside a container come back inside it, also those of
    // containers inside it.
    ItemPtr readItem(BinaryTreeNode& node, uint32 nodeId, int depth)
    {
        const ItemPtr item = Item::createZub(node.getU16());
        item->unserializeAttributes(node);
        if (!item->hasAttribute(Item::ContainerItems)) return item;
        if (depth >= Item::kMaxContainerDepth) stdext::throw_exception("container items nested too deep");
        for (uint32 id = firstChild(nodeId); id != kNone; id = next(id)) {
            BinaryTreeNode child = this->node(id);
            if (child.getU8() != ItemNode) stdext::throw_exception("invalid container item node");
            item->addContainerItem(readItem(child, id, depth + 1));
        }
        return item;
    }

    void readTowns(uint32 townsId)
    {
        for (uint32 id = firstChild(townsId); id != kNone; id = next(id)) {
            BinaryTreeNode town = node(id);
            if (town.getU8() != TownNode) stdext::throw_exception("invalid town node.");
            const uint32 townId = town.getU32();
            const std::string name = town.getString();
            const Position temple = readPosition(town);
            // A town already listed keeps what it has.
            g_towns.addTown(TownPtr(new Town(townId, name, temple)));
        }
        g_towns.sort();
    }

    void readWaypoints(uint32 waypointsId)
    {
        auto& table = m_map.getWaypoints();
        for (uint32 id = firstChild(waypointsId); id != kNone; id = next(id)) {
            BinaryTreeNode waypoint = node(id);
            if (waypoint.getU8() != WaypointNode) stdext::throw_exception("invalid waypoint node.");
            const std::string name = waypoint.getString();
            const Position pos = readPosition(waypoint);
            // The first name at a position stays.
            if (pos.isValid() && !name.empty()) table.emplace(pos, name);
        }
    }

    Map& m_map;
    const std::string m_directory;
    const BinaryTreeIndex* m_tree = nullptr;
    std::unordered_map<uint32, HousePtr> m_houses;
    uint32 m_version = 0;
};

// The name written for the houses or spawns file: the stored one, else one made from the map file's
// name, without its directory.
std::string savedName(const std::string& stored, const std::string& file, const char* suffix)
{
    if (!stored.empty()) {
        // Names read from a map are joined to its directory: one that climbs out of the data folder
        // is refused, as the houses and spawns writers refuse it. A map that named no file stored only
        // its directory, and names none again.
        const std::string name = withoutDirectory(stored);
        if (!name.empty()) xmlfiles::dataFilePath(stored.front() == '/' ? stored : "/" + stored);
        return name;
    }
    const std::string extension = ".zubm";
    std::string base;
    if (file.size() >= extension.size() &&
        file.compare(file.size() - extension.size(), std::string::npos, extension) == 0)
        base = file.substr(0, file.size() - extension.size());
    return withoutDirectory(base + suffix);
}

std::string nodeBytes(Item& item)
{
    const FileStreamPtr bytes(new FileStream("item", std::string()));
    item.serializeAttributes(OutputBinaryTreePtr(new OutputBinaryTree(bytes)));
    std::string out(bytes->size(), '\0');
    bytes->seek(0);
    bytes->read(out.data(), uint32(out.size()));
    return out;
}

// Whether the ground is written as a whole item node: whenever its node would hold more than the bare
// ground record keeps (attributes, contents, a count), so that nothing of it is lost.
bool needsItemNode(Item& ground)
{
    bool plain = ground.getCountOrSubType() == 1 && ground.getContainerItems().empty();
    for (const uint8 key : {Item::ActionId, Item::UniqueId, Item::Text, Item::Description, Item::TeleportDestination,
                            Item::KeptU16, Item::HouseDoorId})
        plain = plain && !ground.hasAttribute(key);
    if (plain) return false;
    // Some of those are not written (a zero id, an invalid destination): only what is written counts.
    return nodeBytes(ground) != nodeBytes(*Item::createZub(ground.getServerId()));
}

void writeTile(const OutputBinaryTreePtr& out, const Tile& tile)
{
    const Position& pos = tile.getPosition();
    const bool isHouseTile = tile.getHouseId() != 0 && (tile.getFlags() & Tile::kHouseFlag);
    out->startNode(isHouseTile ? HouseTileNode : TileNode);
    out->addU8(uint8(pos.x & 0xFF));
    out->addU8(uint8(pos.y & 0xFF));
    if (isHouseTile) out->addU32(tile.getHouseId());
    if (tile.getFlags() != 0) {
        out->addU8(TileFlagsAttr);
        out->addU32(tile.getFlags());
    }
    if (const ItemPtr ground = tile.getGround()) {
        if (needsItemNode(*ground)) {
            ground->serializeAttributes(out);
        } else {
            out->addU8(GroundAttr);
            out->addU16(ground->getServerId());
        }
    }
    // The loader puts each common item on top of those before it, so they are written from the bottom
    // of their pile up (the stack holds the top one first); the others keep their stack order.
    std::vector<Item*> common;
    for (const ThingPtr& thing : tile.getThings()) {
        if (!thing->isItem() || thing->isGround()) continue;
        auto* item = static_cast<Item*>(thing.get());
        if (item->getStackPriority() >= kCommonItemPriority)
            common.push_back(item);
        else
            item->serializeAttributes(out);
    }
    for (auto it = common.rbegin(); it != common.rend(); ++it)
        (*it)->serializeAttributes(out);
    out->endNode();
}

} // namespace

void Map::loadZubm(const std::string& file)
{
    // Its items are built by server id: the ones a clean kept go to the pool it builds them from.
    poolSpareItems();
    try {
        if (!g_things.isZubLoaded()) stdext::throw_exception("ZUB isn't loaded yet to load a map.");
        const FileStreamPtr fin = g_resources.openFile(file, g_game.getFeature(Kav::GameStreamDataFiles));
        ZubmReader(*this, file).read(fin);
        fin->close();
    } catch (const stdext::exception& e) {
        g_logger.error(stdext::format("Failed to load '%s': %s", file, e.what()));
    }
    releaseUnclaimed();
}

void Map::saveZubm(const std::string& file)
{
    try {
        const std::string houseFile = savedName(getHouseFile(), file, "-houses.xml");
        const std::string spawnFile = savedName(getSpawnFile(), file, "-spawns.xml");
        const uint32 version = g_things.getZubMajorVersion() >= kWaypointsItemsMajor ? 2 : 1;

        // Built in memory first: the file gets one write instead of several per tile, and a map that
        // cannot be written leaves the file as it was.
        const FileStreamPtr data(new FileStream(file, std::string()));
        data->addU32(0); // the identifier
        const OutputBinaryTreePtr out(new OutputBinaryTree(data));
        out->addU32(version);
        out->addU16(m_attributes.get<uint16>(AttrWidth));
        out->addU16(m_attributes.get<uint16>(AttrHeight));
        out->addU32(g_things.getZubMajorVersion());
        out->addU32(g_things.getZubMinorVersion());

        out->startNode(MapDataNode);
        out->addU8(AttrDescription);
        out->addString(m_attributes.get<std::string>(AttrDescription));
        out->addU8(AttrSpawnFile);
        out->addString(spawnFile);
        out->addU8(AttrHouseFile);
        out->addString(houseFile);

        bool areaOpen = false;
        Position base;
        for (int z = 0; z < kFloors; ++z) {
            for (const auto& [key, sector] : m_sectors[z]) {
                for (const TilePtr& tile : sector->tiles) {
                    if (!tile || tile->isEmpty()) continue;
                    const Position& pos = tile->getPosition();
                    if (!pos.isValid()) continue;
                    if (!areaOpen || pos.z != base.z || pos.x < base.x || pos.x >= base.x + kAreaSide ||
                        pos.y < base.y || pos.y >= base.y + kAreaSide) {
                        if (areaOpen) out->endNode();
                        base = Position(pos.x & 0xFF00, pos.y & 0xFF00, pos.z);
                        out->startNode(TileAreaNode);
                        writePosition(out, base);
                        areaOpen = true;
                    }
                    writeTile(out, *tile);
                }
            }
        }
        if (areaOpen) out->endNode();

        out->startNode(TownsNode);
        for (const TownPtr& town : g_towns.getTowns()) {
            out->startNode(TownNode);
            out->addU32(town->getId());
            out->addString(town->getName());
            writePosition(out, town->getPos());
            out->endNode();
        }
        out->endNode();

        if (version >= kFirstWaypointsVersion) {
            out->startNode(WaypointsNode);
            // By position: the same table always gives the same file.
            const std::map<Position, std::string> sorted(m_waypoints.begin(), m_waypoints.end());
            for (const auto& [pos, name] : sorted) {
                out->startNode(WaypointNode);
                out->addString(name);
                writePosition(out, pos);
                out->endNode();
            }
            out->endNode();
        }
        out->endNode(); // map data
        out->endNode(); // root

        FileReplacement fout(file);
        fout.write(data->memoryData());
        fout.commit();
    } catch (const stdext::exception& e) {
        g_logger.error(stdext::format("Failed to save '%s': %s", file, e.what()));
    }
}
