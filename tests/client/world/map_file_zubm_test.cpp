// The ZUBM map file through the write directory: a saved world loads back the same (tiles, items with
// their attributes and contents, house tiles, flags, towns, waypoints, file names), hand-built node
// trees for the reading rules, the derived names and layout of a save, and every failure message.
#include <client/data/House.h>
#include <client/data/HouseManager.h>
#include <client/data/Town.h>
#include <client/data/TownManager.h>
#include <client/world/Tile.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <support/FileSizeLimit.h>
#include <support/LogLines.h>
#include <support/MapFiles.h>
#include <support/MapWorld.h>

using namespace worldtiles;
using namespace mapworld;
using standin::getLE;
using standin::le;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

// Client and server ids differ by 100, so a test that mixes them up fails visibly: Plain is 106 as
// a client id and 206 as a server id, and both numbers turn up in the expected texts below.
constexpr int sid(int clientId)
{
    return clientId + 100;
}

// Each test starts with a maps folder in the sandbox and an item file of version 3.57. Tests that
// need map version 2 on save call loadZub again with major 10, since the writer picks the map
// version from the loaded item file.
class MapFileZubmTest : public MapTest
{
protected:
    void SetUp() override
    {
        MapTest::SetUp();
        std::filesystem::create_directories(m_sandbox.writeDir() / "maps"); // the writers make no folder
        loadZub(3, 57);
    }

    // The world's item types by server id (client id + 100), with the item file's versions.
    void loadZub(uint32_t major, uint32_t minor)
    {
        std::vector<std::string> items;
        for (int id = Ground; id <= Last; ++id)
            items.push_back(zubfile::item(1, zubfile::serverId(sid(id)) + zubfile::clientId(id)));
        put("world.zub", zubfile::file(zubfile::versionAttr(major, minor), items));
        g_things.loadZub("/world.zub");
        // An ASSERT leaves only this helper, not the test that called it, but the failure is still
        // recorded.
        ASSERT_TRUE(g_things.isZubLoaded());
    }
    void put(const std::string& name, const std::string& bytes) { writeFile(m_sandbox.writeDir() / name, bytes); }
    std::string read(const std::string& name) { return readFile(m_sandbox.writeDir() / name); }

    // Every tile as "x,y,z" with its flags and house id when set, then its items by server id (with
    // their contents in brackets).
    static std::vector<std::string> describe()
    {
        std::vector<std::string> out;
        for (const TilePtr& tile : g_map.getTiles(-1)) {
            std::string line = text(tile->getPosition());
            if (tile->getFlags()) line += " flags " + std::to_string(tile->getFlags());
            if (tile->getHouseId()) line += " house " + std::to_string(tile->getHouseId());
            line += ":";
            for (const ItemPtr& item : tile->getItems())
                line += " " + itemText(item);
            out.push_back(line);
        }
        return out;
    }
    // Calls itself for contents and ends each inner item with a semicolon, so nesting stays
    // readable in a flat string. A 206 holding a 207 grows from "206" to "206 [", then "206 [207;"
    // and finally "206 [207;]".
    static std::string itemText(const ItemPtr& item)
    {
        std::string out = std::to_string(item->getServerId());
        if (item->getActionId()) out += " aid " + std::to_string(item->getActionId());
        if (!item->getContainerItems().empty()) {
            out += " [";
            for (const ItemPtr& inside : item->getContainerItems())
                out += itemText(inside) + ";";
            out += "]";
        }
        return out;
    }
    static std::vector<std::string> townList()
    {
        std::vector<std::string> out;
        for (const TownPtr& town : g_towns.getTowns())
            out.push_back(std::to_string(town->getId()) + " " + town->getName() + " " + text(town->getPos()));
        return out;
    }
    // Copies into an ordered map, so two tables compare by position whatever order the map's own
    // table has, and the copy outlives a later clean.
    static std::map<Position, std::string> waypointTable()
    {
        const auto& table = g_map.getWaypoints();
        return {table.begin(), table.end()};
    }
    // The warnings and errors logged while loading the file, without their level's prefix.
    std::vector<std::string> loadErrors(const std::string& file)
    {
        LogLines log;
        g_map.loadZubm(file);
        std::vector<std::string> errors;
        for (const LogMessage& message : log.messages())
            if (message.level >= Fw::LogWarning) errors.push_back(message.message.substr(message.message.find(": ") + 2));
        return errors;
    }

    static ItemPtr zubItem(int clientId) { return Item::createZub(sid(clientId)); }
};

TEST_F(MapFileZubmTest, SavedWorldLoadsBackTheSame)
{
    // Major 10 makes the save use map version 2, the one that carries waypoints. With the 3 from
    // SetUp the waypoints set below would be left out and the comparison would fail.
    loadZub(10, 57);
    g_map.setWidth(640);
    g_map.setHeight(480);
    g_map.setDescription("a test world");
    g_map.addThing(zubItem(Ground), Position(100, 200, 7));
    const ItemPtr box = zubItem(Plain);
    box->addContainerItem(zubItem(Top));
    const ItemPtr inner = zubItem(Plain);
    inner->addContainerItem(zubItem(Border));
    box->addContainerItem(inner);
    g_map.addThing(box, Position(100, 200, 7));
    g_map.addThing(zubItem(Crate), Position(100, 200, 7)); // common items keep their order
    g_map.addThing(zubItem(Wall), Position(100, 200, 7));
    g_map.addThing(zubItem(Ground), Position(300, 70, 6));
    g_map.getTile(Position(300, 70, 6))->setFlags(0x29);
    // The name is there to be lost: the map file holds only the house id of a tile, so after the
    // reload house 17 must have an empty name.
    const HousePtr house(new House(17, "Villa", Position(5, 5, 7)));
    g_houses.addHouse(house);
    const ItemPtr door = zubItem(Ground); // a ground holding an attribute, on a house tile
    door->setActionId(1234);
    // The far corner of what loads: 65534 is accepted here, while the hand-built tree below shows
    // a tile at x 65535 being refused.
    g_map.addThing(door, Position(65534, 65534, 15));
    g_map.addThing(zubItem(Table), Position(65534, 65534, 15));
    // The tile has to exist before the house can take it, so this follows both addThing calls.
    house->setTile(g_map.getTile(Position(65534, 65534, 15)));
    g_towns.addTown(TownPtr(new Town(2, "First", Position(1, 2, 3))));
    g_towns.addTown(TownPtr(new Town(1, "Second", Position(4, 5, 6))));
    g_map.getWaypoints()[Position(9, 9, 7)] = "well";
    g_map.getWaypoints()[Position(10, 9, 7)] = "gate";
    // Taken before the save and the clean, as everything after the reload is compared with these
    // copies.
    const auto tiles = describe(), towns = townList();
    const auto waypoints = waypointTable();
    // Guards against an empty comparison: the items above stand on three positions, so three lines
    // are expected.
    ASSERT_EQ(tiles.size(), 3u);

    g_map.saveZubm("/maps/world.zubm");
    const std::string file = read("maps/world.zubm");
    EXPECT_EQ(file.substr(0, 4), std::string(4, '\0'));
    // Offset 6 skips the four identifier bytes, the 0xFE that opens the root node and its type
    // byte 0. The four bytes after them are the map version, lowest byte first.
    EXPECT_EQ(getLE(file, 6, 4), 2u) << "map version 2 with items major 10";

    g_map.clean();
    EXPECT_THAT(loadErrors("/maps/world.zubm"), IsEmpty());
    EXPECT_EQ(describe(), tiles);
    EXPECT_EQ(townList(), towns);
    EXPECT_EQ(waypointTable(), waypoints);
    EXPECT_EQ(g_map.getSize(), Size(640, 480));
    EXPECT_THAT(g_map.getDescriptions(), ElementsAre("a test world"));
    // Nobody set a house or spawn file. The save derived "world-houses.xml" from its own name, and
    // the load put the map's folder in front.
    EXPECT_EQ(g_map.getHouseFile(), "/maps/world-houses.xml");
    EXPECT_EQ(g_map.getSpawnFile(), "/maps/world-spawns.xml");
    ASSERT_TRUE(g_houses.getHouse(17));
    EXPECT_EQ(g_houses.getHouse(17)->getName(), "") << "made by the map, not the houses file";
    EXPECT_EQ(g_houses.getHouse(17)->getTile(Position(65534, 65534, 15)), g_map.getTile(Position(65534, 65534, 15)));
}

TEST_F(MapFileZubmTest, ReadingRulesOfHandBuiltTrees)
{
    // Present before the load, so that the file's town 5 "New" meets an id already taken.
    g_towns.addTown(TownPtr(new Town(5, "Old", Position(1, 1, 7))));
    // A tile's position is its area's base plus a one-byte offset: 256 + 44 gives x 300, and
    // 0xFF00 + 0xFF gives 65535, which is outside the map. The last arguments are map version 3,
    // items major 0x0102, items minor 58 and the spelled-out identifier, which is accepted as well
    // as four zero bytes.
    put("maps/hand.zubm",
        zubm::file(
            {zubm::mapData(
                zubm::attr(1, "described") + zubm::attr(13, "houses/h.xml") + zubm::attr(11, "s.xml"),
                {zubm::area(256, 0, 7,
                            {zubm::tile(44, 70, zubm::flags(0x05), {zubm::item(sid(Plain))}),
                             zubm::tile(45, 70, zubm::flags(0x14) + zubm::ground(sid(Ground))),
                             zubm::tile(46, 70, zubm::flags(0x29) + zubm::flags(0x100) + zubm::ground(sid(Ground))),
                             zubm::tile(47, 70, zubm::flags(0x01)), // no items: no tile
                             zubm::houseTile(48, 70, 9, zubm::ground(sid(Ground)),
                                             {zubm::item(sid(Plain)), zubm::item(sid(Table))}),
                             zubm::houseTile(49, 70, 9, "")}),
                 zubm::area(0xFF00, 0xFF00, 7, {zubm::houseTile(0xFF, 0, 8, "", {zubm::item(sid(Table))})}), // x 65535
                 zubm::towns(
                     {zubm::town(5, "New", 1, 2, 7), zubm::town(3, "Cee", 7, 7, 7), zubm::town(3, "Again", 8, 8, 7)}),
                 zubm::waypoints({zubm::waypoint("a", 1, 1, 7), zubm::waypoint("b", 1, 1, 7),
                                  zubm::waypoint("", 2, 2, 7), zubm::waypoint("c", 65535, 65535, 255)})})},
            3, 0x0102, 58, "ZUBM"));
    // Both are warnings and the load goes on. A newer items minor, 58 against 57, is tolerated,
    // and a moveable item on a house tile is dropped while the rest of the tile is kept. The
    // warning gives the client id, 106, not the server id.
    EXPECT_THAT(loadErrors("/maps/hand.zubm"),
                ElementsAre("This map needs an updated ZUB. read 58 what it's supposed to be: 57 or less",
                            "Moveable item found in house: 106 at pos 304,70,7 - escaping..."))
        << "items major 0x0102 counts as 2";
    // Of the flags 0x01, 0x04 and 0x10 one is kept, the lower first: 0x05 becomes 1 and 0x14
    // becomes 4. In 0x29 the other bits stay, giving 41, and the second record's 0x100 adds
    // nothing. Tile 303 has flags but no items and is not made, whereas house tile 305 is made
    // even when empty, and house tiles get flag 64.
    EXPECT_THAT(describe(), ElementsAre("300,70,7 flags 1: 206", "301,70,7 flags 4: 200", "302,70,7 flags 41: 200",
                                        "304,70,7 flags 64 house 9: 200 207", "305,70,7 flags 64 house 9:"));
    EXPECT_EQ(g_map.getHouseFile(), "/maps/houses/h.xml");
    EXPECT_EQ(g_map.getSpawnFile(), "/maps/s.xml");
    EXPECT_THAT(g_map.getDescriptions(), ElementsAre("described"));
    EXPECT_THAT(townList(), ElementsAre("3 Cee 7,7,7", "5 Old 1,1,7")) << "the first of an id stays; sorted by name";
    // The first waypoint at a position wins, so "b" is dropped, as are the one without a name and
    // the one at 65535,65535,255.
    EXPECT_EQ(waypointTable(), (std::map<Position, std::string>{{Position(1, 1, 7), "a"}}));
    ASSERT_TRUE(g_houses.getHouse(8)) << "the house of a tile outside the map is made, without a tile";
    EXPECT_FALSE(g_houses.getHouse(8)->getTile(Position(65535, 65280, 7)));
}

TEST_F(MapFileZubmTest, ContainersNestedBeyondTheLimitAndDeepTreesFailCleanly)
{
    // Every level a container holding the next: refused past the nesting limit. Nodes nested as deep
    // under an item that is no container are passed over.
    std::string containers, plainNodes;
    // Each container level is an opening 0xFE, item type 6, a two-byte id and attribute 23 with a
    // count of 1, so it announces exactly the item that follows. The plain nodes carry nothing but
    // their type. At this depth a reader that called itself once per node without a limit could
    // exhaust the stack.
    for (int level = 0; level < 100000; ++level) {
        containers += "\xFE\x06" + le(sid(Plain), 2) + le(23, 1) + le(1, 4);
        plainNodes += "\xFE\x06";
    }
    const std::string ends(100000, '\xFF');
    // The root (map version 2, items 3.57), the map data, a tile area and the tile (1, 1, 7), left open.
    const std::string head = std::string(4, '\0') + "\xFE" + std::string("\0", 1) + le(2, 4) + le(1, 2) + le(1, 2) +
                             le(3, 4) + le(57, 4) + "\xFE\x02" + "\xFE\x04" + zubm::pos(0, 0, 7) + "\xFE\x05\x01\x01";
    // One 0xFF closes one node: the tile, the area, the map data and the root.
    const std::string tail = "\xFF\xFF\xFF\xFF";
    put("deep.zubm", head + containers + ends + tail);
    EXPECT_THAT(loadErrors("/deep.zubm"), ElementsAre("Failed to load '/deep.zubm': container items nested too deep"));
    g_map.clean();
    // The outer item has no attribute 23, so it is no container and what is nested in it is
    // skipped. It is one node more than the loop built, hence the extra 0xFF before the tail.
    put("deep_plain.zubm", head + "\xFE\x06" + le(sid(Plain), 2) + plainNodes + ends + "\xFF" + tail);
    EXPECT_THAT(loadErrors("/deep_plain.zubm"), IsEmpty());
    EXPECT_THAT(describe(), ElementsAre("1,1,7: 206"));

    // The writer stops where the reader does: a chain whose item 64 levels down still holds one is not
    // saved; one level less saves and loads back whole.
    loadZub(10, 57);
    // The refused length comes first: its check that no chain.zubm exists would fail if the length
    // that saves had already written the file.
    for (const int levels : {65, 64}) {
        SCOPED_TRACE(levels);
        g_map.clean();
        const ItemPtr top = zubItem(Plain);
        ItemPtr at = top;
        // Adds this many items below the top one, each inside the last. With 65 the item 64 levels
        // down still holds another, which is one past the limit.
        for (int level = 0; level < levels; ++level) {
            const ItemPtr inner = zubItem(Plain);
            at->addContainerItem(inner);
            at = inner;
        }
        g_map.addThing(top, Position(1, 1, 7));
        LogLines log;
        g_map.saveZubm("/chain.zubm");
        if (levels > Item::kMaxContainerDepth) {
            EXPECT_THAT(log.firstLines(),
                        ElementsAre("ERROR: Failed to save '/chain.zubm': container items nested too deep"));
            EXPECT_FALSE(std::filesystem::exists(m_sandbox.writeDir() / "chain.zubm"));
            continue;
        }
        g_map.clean();
        EXPECT_THAT(loadErrors("/chain.zubm"), IsEmpty());
        int depth = 0;
        // Follows the first item of each container until one is empty, so the count is the number
        // of levels below the top item.
        for (ItemPtr item = g_map.getTile(Position(1, 1, 7))->getItems().front(); !item->getContainerItems().empty();
             item = item->getContainerItems().front())
            ++depth;
        EXPECT_EQ(depth, levels);
    }
}

TEST_F(MapFileZubmTest, EveryFailureIsLoggedWithItsMessage)
{
    const auto inData = [](const std::vector<std::string>& children, uint32_t version = 2) {
        return zubm::file({zubm::mapData("", children)}, version);
    };
    // Puts the records on the tile at offset 1,2 of area 0,0,7, which is why the messages name
    // position 1,2,7.
    const auto inTile = [&](const std::string& records, const std::vector<std::string>& items = {}) {
        return inData({zubm::area(0, 0, 7, {zubm::tile(1, 2, records, items)})});
    };
    // A valid root property. The one case that uses it swaps the leading type byte 0 for 1, so
    // only the type is wrong.
    const std::string header = le(0, 1) + le(2, 4) + le(1, 2) + le(1, 2) + le(3, 4) + le(57, 4);
    // Each input breaks one thing in an otherwise readable tree. A string announces 9 bytes and
    // holds 3, a flags record loses its last two bytes, and the final case is cut at 30 bytes with
    // its nodes still open. Map version 4 is refused although 3 loads, items major 4 is above the
    // loaded 3, and waypoints (node 15) are unknown in map version 1.
    const struct
    {
        std::string bytes;
        std::string message;
    } cases[] = {
        {"ZU", "Could not read file identifier"},
        {"ABCD" + inData({}).substr(4), "Invalid file identifier detected: ABCD"},
        {std::string(4, '\0') + zubm::node(le(1, 1) + header.substr(1)), "could not read root property!"},
        {zubm::file({}, 4), "Unknown ZUBM version detected: 4."},
        {zubm::file({}, 2, 4), "This map was saved with different ZUB version. read 4 what it's supposed to be: 3"},
        {zubm::file({}), "Could not read root data node"},
        {zubm::file({zubm::towns({})}), "Could not read root data node"},
        {zubm::file({zubm::mapData(zubm::attr(2, "x"), {})}), "Invalid attribute '2'"},
        {zubm::file({zubm::mapData(le(1, 1) + le(9, 2) + "abc", {})}),
         "BinaryTree: getString failed: string length exceeded buffer size."},
        {inData({zubm::node(le(7, 1))}), "Unknown map data node 7"},
        {inData({zubm::waypoints({})}, 1), "Unknown map data node 15"},
        {inData({zubm::area(0, 0, 7, {zubm::item(sid(Plain))})}), "invalid node tile type 6"},
        {inTile(le(7, 1)), "invalid tile attribute 7 at pos 1,2,7"},
        {inTile(zubm::flags(1).substr(0, 3)), "BinaryTree: getU32 failed"},
        {inTile("", {zubm::town(1, "x", 1, 1, 1)}), "invalid item node"},
        {inTile("", {zubm::item(sid(Plain), le(23, 1) + le(1, 4), {zubm::town(1, "x", 1, 1, 1)})}),
         "invalid container item node"},
        {inTile("", {zubm::item(sid(Plain), le(99, 1))}), "invalid item attribute 99"},
        {inData({zubm::towns({zubm::waypoint("x", 1, 1, 1)})}), "invalid town node."},
        {inData({zubm::waypoints({zubm::town(1, "x", 1, 1, 1)})}), "invalid waypoint node."},
        {inData({zubm::area(0, 0, 7, {zubm::tile(1, 2, "")})}).substr(0, 30), "in file '/bad.zubm': read failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        put("bad.zubm", c.bytes);
        // ElementsAre with one entry also demands that a failure is reported once, with no further
        // warnings. The map is not cleaned between cases, so leftovers from one must not add
        // messages to the next.
        EXPECT_THAT(loadErrors("/bad.zubm"), ElementsAre(HasSubstr("Failed to load '/bad.zubm': " + c.message)));
    }
    EXPECT_THAT(loadErrors("/missing.zubm"), ElementsAre(HasSubstr("Failed to load '/missing.zubm': ")));
    // Drops the loaded item file, so this has to stay last: the cases above need it to get past
    // this check.
    g_things.terminate();
    g_things.init();
    put("good.zubm", inData({}));
    EXPECT_THAT(loadErrors("/good.zubm"),
                ElementsAre("Failed to load '/good.zubm': ZUB isn't loaded yet to load a map."));
}

TEST_F(MapFileZubmTest, FailureKeepsWhatWasReadBeforeIt)
{
    // Map version 1 has no waypoints node, so the load stops there, after the area and the town
    // have already been taken in.
    put("v1.zubm", zubm::file({zubm::mapData("", {zubm::area(0, 0, 7, {zubm::tile(1, 2, zubm::ground(sid(Ground)))}),
                                                  zubm::towns({zubm::town(1, "T", 1, 1, 7)}),
                                                  zubm::waypoints({zubm::waypoint("w", 1, 1, 7)})})},
                              1));
    EXPECT_THAT(loadErrors("/v1.zubm"), ElementsAre("Failed to load '/v1.zubm': Unknown map data node 15"));
    EXPECT_THAT(describe(), ElementsAre("1,2,7: 200"));
    EXPECT_THAT(townList(), ElementsAre("1 T 1,1,7"));
    EXPECT_TRUE(g_map.getWaypoints().empty());
}

// A tile whose items stop at a bad node keeps the items read before it; the views and the minimap see
// them as they see every item a load adds, here the first and only tile.
TEST_F(MapFileZubmTest, ATileCutShortByABadNodeIsShownAsItStands)
{
    const Position at(1, 2, 7);
    put("good.zubm",
        zubm::file({zubm::mapData("", {zubm::area(0, 0, 7, {zubm::tile(1, 2, zubm::ground(sid(Ground)))})})}));
    // A clean load of the same ground first, to learn what the minimap should show.
    g_map.loadZubm("/good.zubm");
    const MinimapTile shown = g_minimap.getTile(at);
    // Without this, a minimap left blank in both loads would pass the final comparison.
    ASSERT_NE(shown, MinimapTile());
    g_map.clean();
    // The minimap is cleaned too, or the colour from the good load could stand in for the one the
    // failing load has to set.
    g_minimap.clean();

    put("bad.zubm",
        zubm::file({zubm::mapData(
            "", {zubm::area(0, 0, 7, {zubm::tile(1, 2, zubm::ground(sid(Ground)), {zubm::town(1, "T", 1, 1, 7)})})})}));
    std::vector<std::string> heard;
    RecordingView view("v", heard);
    g_map.addMapView(&view);
    EXPECT_THAT(loadErrors("/bad.zubm"), ElementsAre("Failed to load '/bad.zubm': invalid item node"));
    // The map was given the address of a local view, so it is taken off again before the view goes
    // out of scope.
    g_map.removeMapView(&view);
    EXPECT_THAT(describe(), ElementsAre("1,2,7: 200"));
    EXPECT_THAT(heard, testing::Contains("v tile 1,2,7"));
    EXPECT_EQ(g_minimap.getTile(at), shown);
}

TEST_F(MapFileZubmTest, SaveLayoutAndFileNames)
{
    // Tiles are grouped in blocks of 256 by 256: 300,70 and 301,70 fall in block 256,0 at offsets
    // 44 and 45, and 40,300 falls in block 0,256. That makes the two areas checked below.
    g_map.addThing(zubItem(Ground), Position(300, 70, 7));
    g_map.addThing(zubItem(Top), Position(301, 70, 7));
    g_map.addThing(zubItem(Top), Position(40, 300, 7));
    g_map.getWaypoints()[Position(1, 1, 7)] = "not saved with items major 3";
    // Saves through the script binding. Getting "done" back shows that the call returned to the
    // script.
    EXPECT_EQ(eval("g_map.saveZubm('/maps/new.zubm') return 'done'"), "done");
    const std::string bytes = read("maps/new.zubm");
    EXPECT_EQ(bytes.substr(0, 4), std::string(4, '\0'));
    const zubm::Node root = zubm::parseFile(bytes);
    ASSERT_EQ(root.type, 0);
    EXPECT_EQ(getLE(root.content, 0, 4), 1u) << "map version 1 below items major 10";
    ASSERT_EQ(root.children.size(), 1u);
    const zubm::Node& data = root.children[0];
    // Compared byte for byte, so the order of the attributes counts: description, spawn file,
    // house file. The names are written without their folder.
    EXPECT_EQ(data.content, zubm::attr(1, "") + zubm::attr(11, "new-spawns.xml") + zubm::attr(13, "new-houses.xml"));
    ASSERT_EQ(data.children.size(), 3u) << "two tile areas and the towns, no waypoints";
    EXPECT_EQ(data.children[0].content, zubm::pos(256, 0, 7)) << "the tiles' block order";
    ASSERT_EQ(data.children[0].children.size(), 2u);
    // A ground without attributes of its own is written as a record in the tile's content, not as
    // a child node, and no flags record appears when there are none.
    EXPECT_EQ(data.children[0].children[0].content, le(44, 1) + le(70, 1) + zubm::ground(sid(Ground)));
    EXPECT_EQ(data.children[1].content, zubm::pos(0, 256, 7));
    // The towns node is written even though this test adds no town.
    EXPECT_EQ(data.children[2].type, 12);

    // Only a lower-case .zubm gives a stem for derived names, so new.map and plain.ZUBM both end
    // up with a bare "-houses.xml". Names that are set win over derived ones and lose their
    // folder: "spawns/s.xml" is written as "s.xml".
    const struct
    {
        std::string house, spawn, saveAs, houseWritten, spawnWritten;
    } names[] = {
        {"", "", "/maps/new.map", "-houses.xml", "-spawns.xml"},
        {"/maps/world-house.xml", "spawns/s.xml", "new.zubm", "world-house.xml", "s.xml"},
        {"", "", "plain.ZUBM", "-houses.xml", "-spawns.xml"},
    };
    for (const auto& n : names) {
        SCOPED_TRACE(n.saveAs);
        g_map.setHouseFile(n.house);
        g_map.setSpawnFile(n.spawn);
        g_map.saveZubm(n.saveAs);
        // The comparison yields 1 or 0, which strips a leading slash if there is one, because read
        // joins the name to the write folder.
        const zubm::Node saved = zubm::parseFile(read(n.saveAs.substr(n.saveAs.front() == '/')));
        ASSERT_EQ(saved.children.size(), 1u);
        EXPECT_EQ(saved.children[0].content,
                  zubm::attr(1, "") + zubm::attr(11, n.spawnWritten) + zubm::attr(13, n.houseWritten));
    }

    loadZub(10, 57);
    g_map.saveZubm("/v2.zubm");
    const zubm::Node v2 = zubm::parseFile(read("v2.zubm"));
    EXPECT_EQ(getLE(v2.content, 0, 4), 2u);
    ASSERT_EQ(v2.children.size(), 1u);
    // The same map as before, now with items major 10: two areas, the towns and, as the fourth
    // child, the waypoints with the single entry set at the top.
    ASSERT_EQ(v2.children[0].children.size(), 4u);
    EXPECT_EQ(v2.children[0].children[3].type, 15);
    EXPECT_EQ(v2.children[0].children[3].children.size(), 1u);
}

// Its names are stored as the map's directory alone.
TEST_F(MapFileZubmTest, AMapThatNamesNoFilesSavesNamingNone)
{
    put("maps/unnamed.zubm", zubm::file({zubm::mapData(zubm::attr(11, "") + zubm::attr(13, ""), {})}));
    g_map.loadZubm("/maps/unnamed.zubm");
    // The folder is put in front of an empty name too, so the stored name is not empty. The save
    // therefore derives nothing from its own name and writes the part after the last slash, which
    // is empty.
    EXPECT_EQ(g_map.getHouseFile(), "/maps/");
    g_map.saveZubm("/unnamed.zubm");
    const zubm::Node saved = zubm::parseFile(read("unnamed.zubm"));
    ASSERT_EQ(saved.children.size(), 1u);
    EXPECT_EQ(saved.children[0].content, zubm::attr(1, "") + zubm::attr(11, "") + zubm::attr(13, ""));
}

// Positions a script gave that the record cannot hold fail the save, and the file saved before stays.
TEST_F(MapFileZubmTest, PositionsPastTheRecordFailTheSaveAndKeepTheFile)
{
    loadZub(10, 57);
    const ItemPtr portal = zubItem(Plain);
    g_map.addThing(portal, Position(100, 200, 7));
    g_map.saveZubm("/kept.zubm");
    const std::string saved = read("kept.zubm");
    ASSERT_FALSE(saved.empty());

    LogLines log;
    // 70000 is more than the 65535 a two-byte coordinate can hold.
    portal->setTeleportDestination(Position(70000, 5, 7));
    g_map.saveZubm("/kept.zubm");
    // Back in range, so the second save gets past the item and fails on the town alone. Its x of
    // -1 is below zero and its floor 300 is more than one byte holds.
    portal->setTeleportDestination(Position(1, 5, 7));
    g_towns.addTown(TownPtr(new Town(3, "Far", Position(-1, 100, 300))));
    g_map.saveZubm("/kept.zubm");
    EXPECT_THAT(log.firstLines(),
                ElementsAre("ERROR: Failed to save '/kept.zubm': item 206: teleport destination 70000,5,7 does not "
                            "fit the map file",
                            "ERROR: Failed to save '/kept.zubm': position -1,100,300 does not fit the map file"));
    EXPECT_EQ(read("kept.zubm"), saved);

    // Removes the last position that does not fit, so the next save gets as far as writing and can
    // run into the size limit.
    g_towns.clear();
    LogLines fullDiskLog;
    {
        // The inner scope lifts the limit again before the log and the kept file are checked.
        const FileSizeLimit fullDisk(16);
        g_map.saveZubm("/kept.zubm");
    }
    EXPECT_THAT(fullDiskLog.firstLines(),
                ElementsAre(StartsWith("ERROR: Failed to save '/kept.zubm': in file '/kept.zubm': write failed")));
    EXPECT_EQ(read("kept.zubm"), saved) << "so does a disk that fills up while the file is written";
}

TEST_F(MapFileZubmTest, NamesLeavingTheDataFolderAreRefusedOnSave)
{
    put("maps/climb.zubm", zubm::file({zubm::mapData(zubm::attr(13, "../../../etc/h.xml"), {})}));
    g_map.loadZubm("/maps/climb.zubm");
    // The load keeps the climbing name as it is, joined to the map's folder. The check comes on
    // save, which refuses the name and leaves no file behind.
    EXPECT_EQ(g_map.getHouseFile(), "/maps/../../../etc/h.xml");
    LogLines log;
    g_map.saveZubm("/out.zubm");
    EXPECT_THAT(log.firstLines(),
                ElementsAre(HasSubstr("Failed to save '/out.zubm': '/maps/../../../etc/h.xml' is no file name "
                                      "inside the data folder")));
    EXPECT_FALSE(std::filesystem::exists(m_sandbox.writeDir() / "out.zubm"));
}

} // namespace
