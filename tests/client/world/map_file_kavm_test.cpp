// The KAVM map file through the write directory: a saved map loads back the same (less its creatures
// and the count's high byte), and hand-built files for the header's rules, the records' edge cases and
// the failures.
#include <algorithm>
#include <client/data/ThingTypeManager.h>
#include <client/session/Game.h>
#include <client/world/Creature.h>
#include <client/world/Effect.h>
#include <client/world/Tile.h>
#include <framework/stdext/Stats.h>
#include <framework/ui/UIWidget.h>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <support/FileSizeLimit.h>
#include <support/ItemFiles.h>
#include <support/LiveCounts.h>
#include <support/LogLines.h>
#include <support/LoopbackPeer.h>
#include <support/MapFiles.h>
#include <support/MapWorld.h>

using namespace worldtiles;
using namespace mapworld;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

constexpr uint32_t kDatSignature = 0x4343; // the signature of the world's thing-type file

class MapFileKavmTest : public MapTest
{
protected:
    void put(const std::string& name, const std::string& bytes) { writeFile(m_sandbox.writeDir() / name, bytes); }

    // Every tile as "x,y,z:" and its items as " id*count".
    static std::vector<std::string> describe()
    {
        std::vector<std::string> out;
        for (const TilePtr& tile : g_map.getTiles(-1)) {
            std::string line = text(tile->getPosition()) + ":";
            for (const ItemPtr& item : tile->getItems())
                line += " " + std::to_string(item->getId()) + "*" + std::to_string(item->getCountOrSubType());
            out.push_back(line);
        }
        return out;
    }
};

TEST_F(MapFileKavmTest, SavedMapLoadsBackWithoutCreaturesAndWithTheCountsLowByte)
{
    g_map.addThing(item(Ground), Position(100, 200, 7));
    g_map.addThing(Item::create(Plain, 300), Position(100, 200, 7));
    g_map.addThing(item(Table), Position(100, 200, 7));
    g_map.addThing(creature(), Position(101, 200, 7));
    g_map.addThing(item(Wall), Position(65534, 65534, 15));
    g_map.addThing(item(Ground), Position(5, 6, 0));
    g_map.getOrCreateTile(Position(7, 7, 7)); // no things: not saved
    std::vector<std::string> expected = describe();
    ASSERT_EQ(expected.size(), 5u);
    expected[2].replace(expected[2].find("*300"), 4, "*44");
    expected.erase(expected.begin() + 1); // the tile without things
    expected.insert(expected.begin() + 3, "300,300,7: 105*1");

    std::filesystem::create_directories(m_sandbox.writeDir() / "maps"); // the writer makes no folder
    g_map.saveKavm("/maps/world.kavm");
    const std::string file = readFile(m_sandbox.writeDir() / "maps/world.kavm");
    EXPECT_EQ(file.substr(0, 30), kavm::header(kDatSignature, 1, "")) << "data start 30 with an empty world name";
    EXPECT_EQ(file.substr(30, 10), kavm::tile(5, 6, 0, {{Ground, 1}})) << "floor 0 first";
    EXPECT_EQ(file.substr(file.size() - 5), kavm::end());

    g_map.clean();
    g_map.addThing(item(Top), Position(100, 200, 7));
    g_map.addThing(item(Top), Position(300, 300, 7));
    EXPECT_TRUE(g_map.loadKavm("/maps/world.kavm"));
    EXPECT_EQ(describe(), expected) << "the file's tiles replace those of the map, others stay";
}

TEST_F(MapFileKavmTest, RecordsOfHandBuiltFiles)
{
    LogLines log;
    g_map.addThing(item(Top), Position(10, 10, 7));
    // Data start beyond the header, with bytes between; a tile record at (65535, 100, 7) is no end
    // record and has no tile; invalid items (id 0, id past the item types) are dropped; a record with no
    // items empties its square.
    const std::string head = kavm::header(0x1234, 1, "Somewhere");
    put("gap.kavm", kavm::header(0x1234, 1, "Somewhere", int(head.size() + 3)) + "\xFF\xFF\xFF" +
                        kavm::tile(65535, 100, 7, {{Plain, 1}, {Ground, 1}}) +
                        kavm::tile(1, 2, 3, {{0, 1}, {Ground, 1}, {999, 1}, {Table, 9}}) + kavm::tile(10, 10, 7, {}) +
                        kavm::end() + "ignored");
    EXPECT_TRUE(g_map.loadKavm("/gap.kavm"));
    EXPECT_THAT(describe(), ElementsAre("1,2,3: 100*1 107*9", "10,10,7:"));
    EXPECT_EQ(g_map.getTile(Position(1, 2, 3))->getThingStackPos(g_map.getTile(Position(1, 2, 3))->getItems()[1]), 1);
    const auto lines = log.newLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("kavm map loaded was created with a different dat signature") !=
                                       std::string::npos;
                            }),
              1);
}

// A registered view hears of each square a load gives a tile, in the file's order; a record outside the
// map gives none and is not told.
TEST_F(MapFileKavmTest, ViewsHearOfEachLoadedSquare)
{
    put("told.kavm", kavm::header(kDatSignature) + kavm::tile(3, 4, 7, {{Ground, 1}}) +
                         kavm::tile(65535, 100, 7, {{Ground, 1}}) + kavm::tile(5, 4, 6, {}) + kavm::end());
    std::vector<std::string> heard;
    RecordingView view("v", heard);
    g_map.addMapView(&view);
    EXPECT_TRUE(g_map.loadKavm("/told.kavm"));
    g_map.removeMapView(&view);
    EXPECT_THAT(heard, ElementsAre("v tile 3,4,7", "v tile 5,4,6"));
    g_map.clean();
    EXPECT_TRUE(g_map.loadKavm("/told.kavm"));
    EXPECT_THAT(describe(), ElementsAre("5,4,6:", "3,4,7: 100*1")) << "the same map without a view";

    // A record cut short in its items keeps those read, and its square is told too: as the first
    // record, no other would make the views look at the map again.
    put("cut.kavm", kavm::header(kDatSignature) + kavm::tile(3, 4, 7, {{Plain, 1}, {Table, 1}}).substr(0, 10));
    heard.clear();
    g_map.addMapView(&view);
    EXPECT_FALSE(g_map.loadKavm("/cut.kavm"));
    g_map.removeMapView(&view);
    EXPECT_THAT(heard, ElementsAre("v tile 3,4,7"));
    EXPECT_THAT(describe(), ElementsAre("5,4,6:", "3,4,7: 106*1"));
}

TEST_F(MapFileKavmTest, FailuresAreLoggedAndKeepWhatWasRead)
{
    const struct
    {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"version2.kavm", kavm::header(kDatSignature, 2) + kavm::tile(1, 1, 7, {{Ground, 1}}) + kavm::end(),
         "failed to load KAVM map: kavm version not supported"},
        {"magic.kavm", "KAVN" + kavm::header(kDatSignature).substr(4) + kavm::end(),
         "failed to load KAVM map: invalid kavm file"},
        {"cut.kavm",
         kavm::header(kDatSignature) + kavm::tile(4, 4, 7, {{Ground, 1}}) + kavm::tile(5, 5, 7, {}).substr(0, 6),
         "failed to load KAVM map: in file '/cut.kavm': read failed"},
        {"missing.kavm", "", "failed to load KAVM map: unable to open file '/none.kavm'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_map.clean();
        LogLines log;
        if (!c.bytes.empty()) put(c.name, c.bytes);
        EXPECT_FALSE(g_map.loadKavm(c.bytes.empty() ? "/none.kavm" : std::string("/") + c.name));
        EXPECT_THAT(log.firstLines(), ElementsAre(::testing::HasSubstr(c.message)));
    }
    EXPECT_THAT(describe(), IsEmpty());
    g_map.clean();
    put("cut.kavm", cases[2].bytes);
    g_map.loadKavm("/cut.kavm");
    EXPECT_THAT(describe(), ElementsAre("4,4,7: 100*1", "5,5,7:")) << "the tiles read before the failure stay";
    g_map.clean();
    put("items.kavm", kavm::header(kDatSignature) + kavm::tile(6, 6, 7, {{Ground, 1}, {Plain, 2}}).substr(0, 10));
    EXPECT_FALSE(g_map.loadKavm("/items.kavm"));
    EXPECT_THAT(describe(), ElementsAre("6,6,7: 100*1")) << "so do the items read before it";
}

TEST_F(MapFileKavmTest, ASaveThatFailsKeepsTheFileBeforeIt)
{
    put("kept.kavm", "kept");
    for (int x = 0; x < 100; ++x)
        g_map.addThing(item(Ground), Position(100 + x, 200, 7));
    LogLines log;
    {
        const FileSizeLimit fullDisk(64);
        g_map.saveKavm("/kept.kavm");
    }
    EXPECT_THAT(log.firstLines(),
                ElementsAre(StartsWith("ERROR: failed to save KAVM map: in file '/kept.kavm': write failed")));
    EXPECT_EQ(readFile(m_sandbox.writeDir() / "kept.kavm"), "kept");
    EXPECT_FALSE(std::filesystem::exists(m_sandbox.writeDir() / "kept.kavm.tmp"));

    g_map.saveKavm("/kept.kavm");
    EXPECT_EQ(readFile(m_sandbox.writeDir() / "kept.kavm").size(), 30 + 100 * 10 + 5)
        << "a save that works replaces it";
}

// The data start is two bytes: a world name that pushes the tiles past them is refused, and the file
// saved before stays as it was.
TEST_F(MapFileKavmTest, AWorldNameTheDataStartCannotReachPastIsRefused)
{
    g_map.addThing(item(Ground), Position(100, 200, 7));
    g_map.saveKavm("/long.kavm");
    const std::string before = readFile(m_sandbox.writeDir() / "long.kavm");

    const auto loginAs = [](const std::string& world) {
        LoopbackListener listener;
        g_game.loginWorld("a", "b", world, "127.0.0.1", listener.port(), "Knight", "", "", "");
        g_game.cancelLogin();
    };
    const int version = g_game.getProtocolVersion();
    g_game.setProtocolVersion(860);
    loginAs(std::string(65510, 'w')); // the header then takes 65,540 bytes
    LogLines log;
    g_map.saveKavm("/long.kavm");
    loginAs("");
    g_game.setProtocolVersion(version);

    EXPECT_THAT(log.lines(),
                ElementsAre("ERROR: failed to save KAVM map: the world name leaves no room for the data start"));
    EXPECT_TRUE(readFile(m_sandbox.writeDir() / "long.kavm") == before) << "the earlier file stays";
    g_map.clean();
    EXPECT_TRUE(g_map.loadKavm("/long.kavm"));
    EXPECT_THAT(describe(), ElementsAre("100,200,7: 100*1"));
}

// A tile's items end at the client id 0xFFFF, which a thing-type file of 65,535 items also gives its
// last item: a map holding that item is refused, and the file saved before stays.
TEST_F(MapFileKavmTest, AnItemWhoseIdEndsTheItemListIsRefused)
{
    g_map.addThing(item(Ground), Position(100, 200, 7));
    g_map.saveKavm("/full.kavm");
    const std::string before = readFile(m_sandbox.writeDir() / "full.kavm");

    put("full.dat", datfile::file(kDatSignature, {.items = 0xFFFF},
                                  std::vector<std::string>(0xFFFF - 99, datfile::plain("", 1))));
    ASSERT_TRUE(g_things.loadDat("/full.dat"));
    g_map.addThing(item(0xFFFF), Position(100, 200, 7));
    g_map.addThing(item(Ground), Position(101, 200, 7));
    LogLines log;
    g_map.saveKavm("/full.kavm");
    EXPECT_THAT(log.lines(), ElementsAre("ERROR: failed to save KAVM map: item 65535 at 100,200,7 has the id that "
                                         "ends a tile's items in the file"));
    EXPECT_TRUE(readFile(m_sandbox.writeDir() / "full.kavm") == before) << "the earlier file stays";
}

// A record's items keep the file's order whatever their number: beyond ten without feature 121 the
// rest are dropped, with it all stay.
TEST_F(MapFileKavmTest, RecordsOfManyItemsKeepTheFilesOrder)
{
    std::vector<kavm::ItemRecord> records;
    std::string all, firstTen;
    for (int i = 0; i < 20; ++i) {
        records.push_back({i % 2 ? Plain : Ground, i + 1});
        const std::string entry = " " + std::to_string(i % 2 ? Plain : Ground) + "*" + std::to_string(i + 1);
        all += entry;
        if (i < 10) firstTen += entry;
    }
    put("many.kavm", kavm::header(kDatSignature) + kavm::tile(8, 8, 7, records) + kavm::end());
    for (const bool unlimited : {false, true}) {
        SCOPED_TRACE(unlimited);
        g_game.setFeature(Kav::GameUnlimitedTileThings, unlimited);
        g_map.clean();
        ASSERT_TRUE(g_map.loadKavm("/many.kavm"));
        EXPECT_THAT(describe(), ElementsAre("8,8,7:" + (unlimited ? all : firstTen)));
        const TilePtr& tile = g_map.getTile(Position(8, 8, 7));
        for (const ThingPtr& thing : tile->getThings())
            EXPECT_EQ(thing->getPosition(), Position(8, 8, 7));
    }
    g_game.setFeature(Kav::GameUnlimitedTileThings, false);
}

// A record's 256th item takes stack position 255, which a tile reads as "place by priority": it stays
// where the file puts it all the same, on top of the others with feature 121 and dropped past the tenth
// without it, as every item after the tenth is.
TEST_F(MapFileKavmTest, ARecordsTwoHundredFiftySixthItemKeepsItsPlace)
{
    std::vector<kavm::ItemRecord> records(300, {Plain, 1});
    records.front() = {Ground, 1};
    std::string all, firstTen;
    for (size_t i = 0; i < records.size(); ++i) {
        if (i == 255 || i == 299) records[i] = {Table, 2};
        const std::string entry = " " + std::to_string(records[i].id) + "*" + std::to_string(records[i].count);
        all += entry;
        if (i < 10) firstTen += entry;
    }
    put("tall.kavm", kavm::header(kDatSignature) + kavm::tile(8, 8, 7, records) + kavm::end());
    for (const bool unlimited : {true, false}) {
        SCOPED_TRACE(unlimited);
        g_game.setFeature(Kav::GameUnlimitedTileThings, unlimited);
        g_map.clean();
        ASSERT_TRUE(g_map.loadKavm("/tall.kavm"));
        EXPECT_THAT(describe(), ElementsAre("8,8,7:" + (unlimited ? all : firstTen)));
    }
    g_game.setFeature(Kav::GameUnlimitedTileThings, false);
}

// With feature 121 a tile's record may be longer than the writer's buffer (256 KiB: 87,381 items); a
// write past the buffer shows for sure in the sanitizer build.
TEST_F(MapFileKavmTest, ATileOfMoreItemsThanTheSaveBufferHoldsLoadsBackWhole)
{
    g_game.setFeature(Kav::GameUnlimitedTileThings, true);
    std::vector<kavm::ItemRecord> records(100000, {Plain, 1});
    records.front() = {Ground, 1};
    const std::string file = kavm::header(kDatSignature, 1, "") + kavm::tile(9, 9, 7, {{Ground, 1}}) +
                             kavm::tile(8, 8, 7, records) + kavm::end();
    put("long.kavm", file);
    ASSERT_TRUE(g_map.loadKavm("/long.kavm"));
    const std::vector<std::string> loaded = describe();
    g_map.saveKavm("/saved.kavm");
    g_map.clean();
    ASSERT_TRUE(g_map.loadKavm("/saved.kavm"));
    EXPECT_EQ(describe(), loaded);
    EXPECT_EQ(readFile(m_sandbox.writeDir() / "saved.kavm").size(), file.size());
    g_game.setFeature(Kav::GameUnlimitedTileThings, false);
}

// A file larger than the pieces a streamed load reads, its records crossing their edges at every offset:
// read whole or streamed, the same tiles and items, and a file cut short past the first piece fails with
// the same read error after keeping the tiles before the cut.
TEST_F(MapFileKavmTest, StreamedAndWholeReadsGiveTheSameMap)
{
    constexpr int kTiles = 40000; // about 400 kB
    const uint16_t kinds[] = {Ground, Plain, Table, Wall};
    std::string body;
    std::vector<std::string> expected;
    for (int i = 0; i < kTiles; ++i) {
        const int x = 100 + i % 250, y = 100 + i / 250;
        std::vector<kavm::ItemRecord> records;
        std::string line = std::to_string(x) + "," + std::to_string(y) + ",7:";
        for (int k = 0; k < i % 5; ++k) {
            records.push_back({kinds[(i + k) % 4], 1 + (i * 7 + k) % 100});
            line += " " + std::to_string(records.back().id) + "*" + std::to_string(records.back().count);
        }
        body += kavm::tile(x, y, 7, records);
        expected.push_back(line);
    }
    std::sort(expected.begin(), expected.end());
    const std::string head = kavm::header(kDatSignature);
    put("big.kavm", head + body + kavm::end());
    const size_t cut = 300 * 1024 + 3;
    put("bigcut.kavm", head + body.substr(0, cut));
    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed);
        g_game.setFeature(Kav::GameStreamDataFiles, streamed);
        g_map.clean();
        ASSERT_TRUE(g_map.loadKavm("/big.kavm"));
        std::vector<std::string> got = describe();
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected);

        g_map.clean();
        LogLines log;
        EXPECT_FALSE(g_map.loadKavm("/bigcut.kavm"));
        EXPECT_THAT(log.firstLines(),
                    ElementsAre(::testing::HasSubstr("failed to load KAVM map: in file '/bigcut.kavm': read failed")));
        EXPECT_GT(g_map.getTiles(7).size(), size_t(cut / 20)) << "the tiles before the cut stay";
    }
    g_game.setFeature(Kav::GameStreamDataFiles, false);
}

TEST_F(MapFileKavmTest, LuaNamesLoadAndSave)
{
    g_map.addThing(item(Ground), Position(3, 4, 5));
    EXPECT_EQ(eval("g_map.saveKavm('/lua.kavm') g_map.clean() return g_map.loadKavm('/lua.kavm')"), "true");
    EXPECT_THAT(describe(), ElementsAre("3,4,5: 100*1"));
    EXPECT_EQ(eval("return g_map.loadKavm('/nothing.kavm')"), "false");
}

// A clean keeps the tiles that nobody else holds and that carry nothing a new tile lacks for the load
// that follows: what the load makes of them cannot be told from new ones, whatever the old tiles and items
// carried, and the statistics count the things destroyed and made as before.
TEST_F(MapFileKavmTest, ALoadAfterACleanMakesNewTilesAndItemsWhateverTheOldOnesCarried)
{
    const Position square(100, 200, 7);
    struct Case
    {
        const char* name;
        // Prepares the square's tile and its plain item; returns what the test holds over the clean.
        std::function<LuaObjectPtr(const TilePtr&, const ItemPtr&)> prepare;
        int thingsGone; // by the clean: the map's three items, and a tile's text
    };
    const Case cases[] = {
        {"nothing special", [](const TilePtr&, const ItemPtr&) { return LuaObjectPtr(); }, 3},
        {"action id", [](const TilePtr&, const ItemPtr& i) { return i->setActionId(7), LuaObjectPtr(); }, 3},
        {"marked", [](const TilePtr&, const ItemPtr& i) { return i->setMarked("red"), LuaObjectPtr(); }, 3},
        {"hidden", [](const TilePtr&, const ItemPtr& i) { return i->hide(), LuaObjectPtr(); }, 3},
        {"quick loot flags", [](const TilePtr&, const ItemPtr& i) { return i->setQuickLootFlags(3), LuaObjectPtr(); },
         3},
        {"tile flag", [](const TilePtr& t, const ItemPtr&) { return t->setFlag(1), LuaObjectPtr(); }, 3},
        {"tile text", [](const TilePtr& t, const ItemPtr&) { return t->setText("x", Color::white), LuaObjectPtr(); },
         4},
        {"item held", [](const TilePtr&, const ItemPtr& i) { return LuaObjectPtr(i); }, 2},
        {"tile held", [](const TilePtr& t, const ItemPtr&) { return LuaObjectPtr(t); }, 1},
    };
    put("next.kavm", kavm::header(kDatSignature) + kavm::tile(100, 200, 7, {{Ground, 1}, {Plain, 5}}) +
                         kavm::tile(101, 200, 7, {{Table, 2}}) + kavm::end());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_map.clean();
        g_map.addThing(item(Ground), square);
        ItemPtr plain = Item::create(Plain, 9);
        g_map.addThing(plain, square);
        g_map.addThing(item(Top), Position(102, 200, 7));
        const LuaObjectPtr held = c.prepare(g_map.getTile(square), plain);
        plain = nullptr;
        const int alive = liveCount("Things");

        g_map.clean();
        EXPECT_EQ(liveCount("Things"), alive - c.thingsGone);
        EXPECT_TRUE(g_map.loadKavm("/next.kavm"));
        EXPECT_EQ(liveCount("Things"), alive - c.thingsGone + 3);
        EXPECT_THAT(describe(), ElementsAre("100,200,7: 100*1 106*5", "101,200,7: 107*2"));
        for (const TilePtr& tile : g_map.getTiles(7)) {
            EXPECT_EQ(tile->getFlags(), 0u);
            EXPECT_EQ(tile->getText(), "");
            for (const ItemPtr& loaded : tile->getItems()) {
                EXPECT_EQ(loaded->getPosition(), tile->getPosition());
                EXPECT_EQ(loaded->getActionId(), 0);
                EXPECT_FALSE(loaded->isMarked());
                EXPECT_FALSE(loaded->isHidden());
                EXPECT_EQ(loaded->getQuickLootFlags(), 0u);
            }
        }
    }
}

// Each thing a tile may carry that a new tile lacks keeps it from being reused for the load that follows a
// clean, so the loaded tiles never carry it; undone where it can be, the tile is plain again and reused
// (a reused tile carries its stack stamp on, past a fresh one's).
TEST_F(MapFileKavmTest, ATileCarryingWhatANewOneLacksIsNotReusedUntilItIsUndone)
{
    const Position square(100, 200, 7);
    using Change = std::function<void(Tile&)>;
    struct Case
    {
        const char* name;
        Change set;
        Change undo; // none when it cannot be undone
    };
    const CreaturePtr walker = creature();
    const EffectPtr effect(new Effect);
    const Case cases[] = {
        {"walking creature", [&](Tile& t) { t.addWalkingCreature(walker); },
         [&](Tile& t) { t.removeWalkingCreature(walker); }},
        {"effect", [&](Tile& t) { t.addThing(effect, -1); }, [&](Tile& t) { t.removeThing(effect); }},
        {"minimap colour", [](Tile& t) { t.overwriteMinimapColor(5); }, [](Tile& t) { t.overwriteMinimapColor(0); }},
        {"house", [](Tile& t) { t.setHouseId(3); }, [](Tile& t) { t.setHouseId(0); }},
        {"ground speed", [](Tile& t) { t.setServerGroundSpeed(150, false); },
         [](Tile& t) { t.setServerGroundSpeed(0, false); }},
        {"blocking", [](Tile& t) { t.setServerGroundSpeed(0, true); },
         [](Tile& t) { t.setServerGroundSpeed(0, false); }},
        {"selected", [](Tile& t) { t.select(); }, [](Tile& t) { t.unselect(); }},
        {"fill", [](Tile& t) { t.setFill(Color::red); }, [](Tile& t) { t.setFill(Color::alpha); }},
        {"widget", [](Tile& t) { t.setWidget(UIWidgetPtr(new UIWidget)); }, [](Tile& t) { t.removeWidget(); }},
        {"text", [](Tile& t) { t.setText("x", Color::white); }, nullptr},
        {"timer", [](Tile& t) { t.setTimer(1000, Color::white); }, nullptr},
    };
    put("next.kavm", kavm::header(kDatSignature) + kavm::tile(100, 200, 7, {{Ground, 1}, {Plain, 5}}) +
                         kavm::tile(101, 200, 7, {{Table, 2}}) + kavm::end());
    // The highest stack stamp of the loaded tiles.
    const auto loadedStamp = [] {
        EXPECT_TRUE(g_map.loadKavm("/next.kavm"));
        uint32 stamp = 0;
        for (const TilePtr& tile : g_map.getTiles(7))
            stamp = std::max(stamp, tile->getStackStamp());
        return stamp;
    };
    // terminate leaves no tile for reuse: the load's tiles are fresh, but the case's own.
    const uint32 freshStamp = loadedStamp();
    for (const Case& c : cases) {
        for (const bool undone : {false, true}) {
            if (undone && !c.undo) continue;
            SCOPED_TRACE(std::string(c.name) + (undone ? " undone" : ""));
            g_map.terminate();
            g_map.addThing(item(Ground), square);
            Tile& tile = *g_map.getTile(square);
            c.set(tile);
            if (undone) c.undo(tile);

            g_map.clean();
            const uint32 stamp = loadedStamp();
            EXPECT_EQ(stamp > freshStamp, undone) << "reused";
            EXPECT_THAT(describe(), ElementsAre("100,200,7: 100*1 106*5", "101,200,7: 107*2"));
            for (const TilePtr& loaded : g_map.getTiles(7)) {
                EXPECT_THAT(loaded->getWalkingCreatures(), IsEmpty());
                EXPECT_THAT(loaded->getEffects(), IsEmpty());
                EXPECT_EQ(loaded->getOverwrittenMinimapColor(), 0);
                EXPECT_EQ(loaded->getHouseId(), 0u);
                EXPECT_EQ(loaded->getServerGroundSpeed(), 0);
                EXPECT_FALSE(loaded->isBlocking());
                EXPECT_FALSE(loaded->isSelected());
                EXPECT_EQ(loaded->getFill(), Color::alpha);
                EXPECT_EQ(loaded->getWidget(), nullptr);
                EXPECT_EQ(loaded->getText(), "");
                EXPECT_EQ(loaded->getTimer(), 0);
            }
        }
    }
}

// A clean keeps the plain items of its tiles for the load that follows, which renews them: whether the
// load needs more items than the clean kept or fewer, the map, its items' positions and the things alive
// are what the same file gives loaded after a terminate (nothing kept), for KAVM and ZUBM alike.
TEST_F(MapFileKavmTest, ALoadAfterACleanGivesWhatALoadIntoNothingGives)
{
    struct Case
    {
        const char* name;
        int keptTiles; // squares of the map cleaned, each a ground and a plain item of count 9
        bool zubm;
    };
    const Case cases[] = {
        {"fewer kept than loaded", 1, false}, {"as many", 3, false}, {"more kept", 40, false}, {"none kept", 0, false},
        {"zubm after a clean", 40, true},
    };
    std::string records;
    for (int x = 0; x < 4; ++x)
        records += kavm::tile(50 + x, 60, 7, {{Ground, 1}, {Plain, 1 + 100 * x}, {Table, 1}});
    put("next.kavm", kavm::header(kDatSignature) + records + kavm::end());
    // ZUBM items by server id: client id + 100.
    std::vector<std::string> zubItems;
    for (int id = Ground; id <= Last; ++id)
        zubItems.push_back(zubfile::item(1, zubfile::serverId(id + 100) + zubfile::clientId(id)));
    put("world.zub", zubfile::file(zubfile::versionAttr(3, 57), zubItems));
    g_things.loadZub("/world.zub");
    ASSERT_TRUE(g_things.isZubLoaded());
    g_map.terminate();
    ASSERT_TRUE(g_map.loadKavm("/next.kavm"));
    g_map.saveZubm("/next.zubm");
    const std::vector<std::string> expected = describe();
    ASSERT_EQ(expected.size(), 4u);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_map.terminate();
        const int aliveBefore = liveCount("Things");
        c.zubm ? g_map.loadZubm("/next.zubm") : (void)g_map.loadKavm("/next.kavm");
        const int loaded = liveCount("Things") - aliveBefore;

        g_map.terminate();
        for (int x = 0; x < c.keptTiles; ++x) {
            g_map.addThing(item(Ground), Position(200 + x, 60, 7));
            g_map.addThing(Item::create(Plain, 9), Position(200 + x, 60, 7));
        }
        g_map.clean();
        EXPECT_EQ(liveCount("Things"), aliveBefore) << "the kept items count as gone";
        c.zubm ? g_map.loadZubm("/next.zubm") : (void)g_map.loadKavm("/next.kavm");
        EXPECT_EQ(describe(), expected);
        EXPECT_EQ(liveCount("Things") - aliveBefore, loaded);
        for (const TilePtr& tile : g_map.getTiles(7))
            for (const ItemPtr& loadedItem : tile->getItems()) {
                EXPECT_EQ(loadedItem->getPosition(), tile->getPosition());
                EXPECT_EQ(loadedItem->getUseCount(), 2) << "the tile's and this test's";
            }
    }
    g_map.terminate();
}

// A reload after a clean meets each kept stack at its own record and makes its items over in place when
// the record lists as many: whatever the records hold then (other ids and counts, a translucent item, an
// invalid id), and whatever the clean could not keep, the map, its flags, server ids, positions and the
// things alive are what the same file gives loaded after a terminate (nothing kept).
TEST_F(MapFileKavmTest, AReloadAfterACleanGivesWhatALoadIntoNothingGives)
{
    using Records = std::vector<std::vector<kavm::ItemRecord>>;
    struct Case
    {
        const char* name;
        Records records; // of the squares (50 + i, 60, 7)
        bool holdOne;    // the test holds the first square's top item over the clean
    };
    const Records map = {{{Ground, 1}, {Plain, 3}}, {{Ground, 1}}, {{Ground, 1}, {Table, 2}, {Top, 1}}, {{Wall, 1}}};
    const Case cases[] = {
        {"the same map", map, false},
        {"other ids and counts",
         {{{Wall, 1}, {Plain, 200}}, {{Top, 1}}, {{Plain, 4}, {Ground, 1}, {Table, 9}}, {{Ground, 1}}},
         false},
        {"a translucent item",
         {{{Ground, 1}, {Glass, 1}}, {{Ground, 1}}, {{Ground, 1}, {Table, 2}, {Top, 1}}, {{Wall, 1}}},
         false},
        {"an invalid id", {{{Ground, 1}, {999, 1}}, {{0, 1}}, {{Ground, 1}, {Table, 2}, {Top, 1}}, {{Wall, 1}}}, false},
        {"sizes that differ", {{{Ground, 1}}, {{Ground, 1}, {Plain, 2}}, {}, {{Wall, 1}, {Top, 1}}}, false},
        {"an item held", map, true},
    };
    // Every tile with its flags, and its items with their ids, counts and positions.
    const auto snapshot = [] {
        std::vector<std::string> out;
        for (const TilePtr& tile : g_map.getTiles(-1)) {
            std::string line = text(tile->getPosition()) + " flags " + std::to_string(tile->getFlags()) + ":";
            for (const ItemPtr& item : tile->getItems())
                line += " " + std::to_string(item->getId()) + "/" + std::to_string(item->getServerId()) + "*" +
                        std::to_string(item->getCountOrSubType()) +
                        (item->getPosition() == tile->getPosition() ? "" : "!");
            out.push_back(line);
        }
        return out;
    };
    const auto file = [](const Records& records) {
        std::string bytes = kavm::header(kDatSignature);
        for (size_t i = 0; i < records.size(); ++i)
            bytes += kavm::tile(50 + int(i), 60, 7, records[i]);
        return bytes + kavm::end();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put("next.kavm", file(c.records));
        g_map.terminate();
        const int aliveBefore = liveCount("Things");
        ASSERT_TRUE(g_map.loadKavm("/next.kavm"));
        const std::vector<std::string> expected = snapshot();
        const Map::TilesRect expectedRect = g_map.getTilesRect();
        const int loaded = liveCount("Things") - aliveBefore;

        g_map.terminate();
        for (size_t i = 0; i < map.size(); ++i)
            for (const auto& [id, count] : map[i])
                g_map.addThing(Item::create(id, count), Position(50 + int(i), 60, 7));
        const ItemPtr held = c.holdOne ? g_map.getTile(Position(50, 60, 7))->getItems().back() : nullptr;
        g_map.clean();
        EXPECT_EQ(liveCount("Things"), aliveBefore + (held ? 1 : 0)) << "the kept items count as gone";
        ASSERT_TRUE(g_map.loadKavm("/next.kavm"));
        EXPECT_EQ(snapshot(), expected);
        EXPECT_EQ(g_map.getTilesRect(), expectedRect);
        EXPECT_EQ(liveCount("Things") - aliveBefore, loaded + (held ? 1 : 0));
        for (const TilePtr& tile : g_map.getTiles(-1))
            for (const ItemPtr& item : tile->getItems()) {
                EXPECT_NE(item, held);
                EXPECT_EQ(item->getUseCount(), 2) << "the tile's and this test's";
            }
        if (held) {
            EXPECT_EQ(held->getId(), Plain);
            EXPECT_EQ(held->getCountOrSubType(), 3);
            EXPECT_EQ(held->getUseCount(), 1);
        }
    }
    g_map.terminate();
}

// A reload of a file cut short keeps what was read before the cut as a load into nothing does, whether
// the cut record's items renew a kept stack (all of them read) or go to a new tile (some of them).
TEST_F(MapFileKavmTest, AReloadOfAFileCutShortKeepsWhatALoadIntoNothingKeeps)
{
    const std::vector<kavm::ItemRecord> stack = {{Ground, 1}, {Plain, 2}};
    std::string whole = kavm::header(kDatSignature);
    for (int x = 50; x < 54; ++x)
        whole += kavm::tile(x, 60, 7, stack);
    whole += kavm::end();
    const size_t third = kavm::header(kDatSignature).size() + 2 * kavm::tile(0, 0, 7, stack).size();
    const struct
    {
        const char* name;
        size_t length; // of the file, cut inside the third record
    } cases[] = {
        {"in the head", third + 3},
        {"after the first item", third + 5 + 3},
        {"in the second item's count", third + 5 + 3 + 2},
        {"before the list end", third + 5 + 2 * 3},
        {"in the list end", third + 5 + 2 * 3 + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put("whole.kavm", whole);
        put("cut.kavm", whole.substr(0, c.length));
        g_map.terminate();
        const int aliveBefore = liveCount("Things");
        {
            LogLines log;
            EXPECT_FALSE(g_map.loadKavm("/cut.kavm"));
            EXPECT_THAT(log.firstLines(), ElementsAre(::testing::HasSubstr("read failed")));
        }
        const std::vector<std::string> expected = describe();
        const int loaded = liveCount("Things") - aliveBefore;

        g_map.terminate();
        ASSERT_TRUE(g_map.loadKavm("/whole.kavm"));
        g_map.clean(); // the tiles wait with their stacks for the reload
        {
            LogLines log;
            EXPECT_FALSE(g_map.loadKavm("/cut.kavm"));
            EXPECT_THAT(log.firstLines(), ElementsAre(::testing::HasSubstr("read failed")));
        }
        EXPECT_EQ(describe(), expected);
        EXPECT_EQ(liveCount("Things") - aliveBefore, loaded);
        for (const TilePtr& tile : g_map.getTiles(-1))
            for (const ItemPtr& item : tile->getItems())
                EXPECT_EQ(item->getPosition(), tile->getPosition());
        g_map.clean();
        EXPECT_THAT(g_map.getTiles(-1), IsEmpty());
    }
    g_map.terminate();
}

// A reload puts each kept tile back into its slot as the records cross sectors, rows and floors: the map,
// its rectangle and each floor's tiles are what the same file gives loaded after a terminate, and every
// square is found and cleaned away again (its sector counted it).
TEST_F(MapFileKavmTest, AReloadAcrossSectorsAndFloorsGivesWhatALoadIntoNothingGives)
{
    struct Case
    {
        const char* name;
        std::vector<Position> squares; // in the file's order, each a ground and a plain item
    };
    const Case cases[] = {
        {"along a row across a sector edge", {{30, 60, 7}, {31, 60, 7}, {32, 60, 7}, {33, 60, 7}}},
        {"down a column across a sector edge", {{40, 30, 7}, {40, 31, 7}, {40, 32, 7}, {40, 33, 7}}},
        {"back and forth between sectors", {{31, 0, 7}, {32, 0, 7}, {31, 1, 7}, {32, 1, 7}}},
        {"across floors", {{40, 40, 6}, {40, 40, 7}, {41, 40, 8}}},
        {"the map's corners", {{0, 0, 0}, {65533, 65534, 15}, {65534, 65534, 15}}},
    };
    const auto snapshot = [] {
        std::vector<std::string> out;
        for (const TilePtr& tile : g_map.getTiles(-1)) {
            std::string line = text(tile->getPosition()) + ":";
            for (const ItemPtr& item : tile->getItems())
                line += " " + std::to_string(item->getId()) + "*" + std::to_string(item->getCountOrSubType()) +
                        (item->getPosition() == tile->getPosition() ? "" : "!");
            out.push_back(line);
        }
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = kavm::header(kDatSignature);
        for (size_t i = 0; i < c.squares.size(); ++i) {
            const Position& pos = c.squares[i];
            bytes += kavm::tile(pos.x, pos.y, pos.z, {{Ground, 1}, {Plain, int(i) + 1}});
        }
        put("next.kavm", bytes + kavm::end());
        g_map.terminate();
        ASSERT_TRUE(g_map.loadKavm("/next.kavm"));
        const std::vector<std::string> expected = snapshot();
        const Map::TilesRect expectedRect = g_map.getTilesRect();
        std::vector<size_t> expectedFloors;
        for (int z = 0; z < Map::kFloors; ++z)
            expectedFloors.push_back(g_map.getTiles(z).size());

        g_map.clean(); // the tiles wait with their stacks for the reload
        ASSERT_TRUE(g_map.loadKavm("/next.kavm"));
        EXPECT_EQ(snapshot(), expected);
        EXPECT_EQ(g_map.getTilesRect(), expectedRect);
        for (int z = 0; z < Map::kFloors; ++z)
            EXPECT_EQ(g_map.getTiles(z).size(), expectedFloors[size_t(z)]) << "floor " << z;
        for (const Position& pos : c.squares) {
            ASSERT_TRUE(g_map.getTile(pos)) << text(pos);
            EXPECT_EQ(g_map.getTile(pos)->getPosition(), pos);
            g_map.cleanTile(pos);
        }
        EXPECT_THAT(g_map.getTiles(-1), IsEmpty());
    }
    g_map.terminate();
}

// A script told of each tile's items may load a thing-type file with fewer item types while the map
// loads: the records after it take the item types as they stand then.
TEST_F(MapFileKavmTest, ARecordAfterAScriptLoadedFewerItemTypesTakesThemAsTheyStand)
{
    // A script told of a tile's items loads a file of fewer item types: the items read after that, in
    // the next record or later in the same one (past a batch of 16 items), take the item types as they
    // stand then. Item 112 is past them: dropped, as any record's item past them is.
    put("small.dat", datfile::file(0x4343, {.items = 100}, {datfile::plain("", 1)}));
    std::vector<kavm::ItemRecord> many(16, {Ground, 1});
    many.push_back({Glass, 1});
    std::string manyShown = "10,10,7:";
    for (int i = 0; i < 16; ++i)
        manyShown += " 100*1";
    const struct
    {
        const char* name;
        std::string records;
        std::vector<std::string> shown;
    } cases[] = {
        {"the next record", kavm::tile(10, 10, 7, {{Ground, 1}}) + kavm::tile(11, 10, 7, {{Glass, 1}}),
         {"10,10,7: 100*1", "11,10,7:"}},
        {"the same record", kavm::tile(10, 10, 7, many), {manyShown}},
    };
    g_game.setFeature(Kav::GameUnlimitedTileThings, true);
    g_game.enableTileThingLuaCallback(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(g_things.loadDat("/world.dat"));
        g_map.clean();
        put("told.kavm", kavm::header(kDatSignature) + c.records + kavm::end());
        g_lua.executeBuffer("Tile.onAddThing = function() Tile.onAddThing = nil g_things.loadDat('/small.dat') end",
                            "=test");
        EXPECT_TRUE(g_map.loadKavm("/told.kavm"));
        EXPECT_EQ(g_things.getItemThingTypes().size(), 101u);
        EXPECT_EQ(describe(), c.shown);
    }
    g_game.setFeature(Kav::GameUnlimitedTileThings, false);
}

} // namespace
