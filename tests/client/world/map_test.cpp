// The map's storage over the small world of thing types: sector keys, the tiles rectangle and the
// refusal of positions outside the map, the order of getTiles, cleaning a square, placing and removing
// things of every kind with the views' and the minimap's notices, the merging and stacking of texts
// with the scripts' callbacks, known creatures apart from tiles, clearing, and colouring.
#include <client/data/TownManager.h>
#include <client/world/AnimatedText.h>
#include <client/world/Effect.h>
#include <client/world/Missile.h>
#include <client/world/StaticText.h>
#include <client/world/Tile.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>
#include <support/MapWorld.h>

using namespace worldtiles;
using namespace mapworld;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

const Position kHere(100, 100, 7);
// Speech made here carries mode 1 to stay distinct from a tile's own text, whose mode is 0;
// cleaning a square and merging texts treat the two differently.
constexpr auto Say = Kav::MessageMode(1);

CreaturePtr withId(uint32 id)
{
    const CreaturePtr c(new Creature);
    c->setId(id);
    return c;
}

// Two numbers of the same colour can be merged into one text. Tests that want a merge rely on the
// shared default of 10; the stacking test passes 10 and 20 so that its texts stay apart.
AnimatedTextPtr number(const std::string& text, int color = 10)
{
    const AnimatedTextPtr t(new AnimatedText);
    t->setText(text);
    t->setColor(color);
    return t;
}

StaticTextPtr speech(const std::string& name, const std::string& text)
{
    const StaticTextPtr s(new StaticText);
    s->addMessage(name, Say, text);
    return s;
}

// A tile's own text: message mode 0.
StaticTextPtr sign(const std::string& text)
{
    const StaticTextPtr s(new StaticText);
    s->setText(text);
    return s;
}

// The lists hold smart pointers, so this looks for the very same object; another text with equal
// words does not count.
template<class List, class T> bool holds(const List& list, const T& thing)
{
    return std::find(list.begin(), list.end(), thing) != list.end();
}

// Keeps the order of the list, since that order is what the callers check.
std::vector<std::string> positionsOf(const std::vector<TilePtr>& tiles)
{
    std::vector<std::string> out;
    for (const TilePtr& tile : tiles)
        out.push_back(text(tile->getPosition()));
    return out;
}

class MapStorageTest : public MapTest
{
protected:
    // The scripts' callbacks, each written down as "<field> <text>".
    void listenFromScripts()
    {
        // `heard` is a Lua global so that a later eval can still read it. `gsub` returns the text
        // and a count, of which the concatenation takes only the text. Line breaks become '|' to
        // keep the expected strings on one line. The missile callback answers to the field spelt
        // onMissle.
        run(R"lua(
            heard = {}
            g_map.onMissle = function(m) heard[#heard + 1] = 'missile ' .. m:getId() end
            g_map.onAnimatedText = function(t, s) heard[#heard + 1] = 'animated ' .. s end
            g_map.onStaticText = function(t, s) heard[#heard + 1] = 'static ' .. s:gsub('\n', '|') end
        )lua");
    }
    std::string scriptsHeard() { return eval("return table.concat(heard, '; ')"); }
};

TEST_F(MapStorageTest, SectorKeysTheTilesRectangleAndPositionsOutsideTheMap)
{
    // Sectors are 32 by 32 squares and the key is (y / 32) * 2048 + x / 32, without the floor.
    // (64, 32) gives 1 * 2048 + 2 = 2050, while (63, 63) still lies in the sector of (32, 32),
    // 2049. The last row is the highest valid square: 65534 / 32 is 2047 both ways.
    const struct
    {
        Position pos;
        uint32 key;
    } keys[] = {{{32, 32, 7}, 2049},
                {{63, 63, 7}, 2049},
                {{64, 32, 7}, 2050},
                {{31, 31, 0}, 0},
                {{65534, 65534, 15}, 2047 * 2048 + 2047}};
    for (const auto& k : keys)
        EXPECT_EQ(Map::sectorKey(k.pos), k.key) << k.pos;

    // Without tiles the rectangle is inverted, its x1 of 65534 lying past its x2 of 65533, so no
    // square is inside it.
    EXPECT_EQ(g_map.getTilesRect(), (Map::TilesRect{65534, 65534, 65533, 65533}));
    const TilePtr a = g_map.createTile(Position(100, 200, 7));
    g_map.createTile(Position(50, 300, 7));
    // Each side comes from whichever tile reaches furthest: x from 50 to 100, y from 200 to 300.
    // The corners themselves need not hold a tile.
    EXPECT_EQ(g_map.getTilesRect(), (Map::TilesRect{50, 200, 100, 300}));
    EXPECT_EQ(g_map.getOrCreateTile(Position(100, 200, 7)), a);
    EXPECT_NE(g_map.createTile(Position(100, 200, 7)), a) << "a new tile replaces the old";

    // Each position breaks one bound, except the default one, which is invalid as a whole. Columns
    // and rows end at 65534 and floors at 15, so 65535 and 16 are the first values refused. The
    // calls that return nothing are judged afterwards, by the unchanged rectangle and tile count.
    for (const Position& outside : {Position(65535, 0, 7), Position(0, 65535, 7), Position(0, 0, 16),
                                    Position(-1, 5, 7), Position(5, 5, -1), Position()}) {
        EXPECT_EQ(g_map.createTile(outside), nullptr) << outside;
        EXPECT_EQ(g_map.getOrCreateTile(outside), nullptr) << outside;
        EXPECT_EQ(g_map.getTile(outside), nullptr) << outside;
        g_map.addThing(item(Plain), outside);
        g_map.setTileSpeed(outside, 100, 1);
        g_map.cleanTile(outside);
    }
    EXPECT_EQ(g_map.getTilesRect(), (Map::TilesRect{50, 200, 100, 300}));
    // A floor of -1 asks for all floors. Two tiles remain because the one created again at (100,
    // 200, 7) took the place of the first.
    EXPECT_EQ(g_map.getTiles(-1).size(), 2u);

    g_map.clean();
    EXPECT_EQ(g_map.getTile(Position(100, 200, 7)), nullptr);
    EXPECT_EQ(g_map.getTilesRect(), (Map::TilesRect{65534, 65534, 65533, 65533}));
}

// A square inside its floor's box of tiles leaves the box and the tiles rectangle as they are; one
// outside widens both. Whatever the order the tiles come in, by createTile or getOrCreateTile, the
// rectangle holds every one, and a centre far away still finds and drops every one of them.
TEST_F(MapStorageTest, TheTilesRectangleHoldsTheTilesMadeInAnyOrder)
{
    // In the second case (10, 10) and (20, 20) set the box to 10..20 both ways; (15, 15) and (10,
    // 20) change nothing, and (21, 9) then widens it to x 10..21 and y 9..20. A shortcut for
    // squares already inside the box must not swallow that last step.
    const struct
    {
        const char* name;
        std::vector<Position> squares;
    } cases[] = {
        {"a row, then the square before it", {{10, 10, 7}, {11, 10, 7}, {12, 10, 7}, {9, 10, 7}}},
        {"inside the box once its corners stand", {{10, 10, 7}, {20, 20, 7}, {15, 15, 7}, {10, 20, 7}, {21, 9, 7}}},
        {"above, then below", {{50, 50, 7}, {50, 40, 7}, {50, 60, 7}}},
        {"another floor inside the first one's box", {{10, 10, 7}, {30, 30, 7}, {20, 20, 6}, {5, 25, 6}}},
        {"the same square twice", {{10, 10, 7}, {10, 10, 7}, {12, 8, 7}, {11, 9, 7}}},
    };
    for (const auto& c : cases) {
        for (const bool getOrCreate : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (getOrCreate ? ", getOrCreateTile" : ", createTile"));
            g_map.clean();
            g_map.setCentralPosition(Position(20, 20, 7));
            // Starts inverted at the extremes, so that the first square sets all four sides and
            // needs no case of its own.
            Map::TilesRect expected{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
            for (const Position& pos : c.squares) {
                ASSERT_NE(getOrCreate ? g_map.getOrCreateTile(pos) : g_map.createTile(pos), nullptr);
                expected = {std::min(expected.x1, pos.x), std::min(expected.y1, pos.y), std::max(expected.x2, pos.x),
                            std::max(expected.y2, pos.y)};
                // Checked after each square, not just at the end, because a later square could
                // widen the rectangle and hide a step that had left it too small.
                EXPECT_EQ(g_map.getTilesRect(), expected) << pos;
            }
            // Moving the centre far away makes the map drop the tiles it is no longer aware of,
            // and it looks for them within each floor's box. A tile outside its box would be
            // missed and stay behind in getTiles.
            g_map.setCentralPosition(Position(5000, 5000, 7));
            EXPECT_THAT(g_map.getTiles(-1), IsEmpty()) << "every tile lay in its floor's box";
        }
    }
}

TEST_F(MapStorageTest, TilesComeByFloorThenSectorThenSlot)
{
    for (const Position& pos :
         {Position(40, 0, 7), Position(0, 33, 7), Position(33, 0, 7), Position(5, 5, 7), Position(3, 3, 2)})
        g_map.createTile(pos);
    // Floor 2 comes first. On floor 7 the sector keys are 0 for (5, 5), 1 for both (33, 0) and
    // (40, 0), and 2048 for (0, 33), which decides their order; inside sector 1 the slot puts 33
    // before 40.
    EXPECT_THAT(positionsOf(g_map.getTiles(-1)), ElementsAre("3,3,2", "5,5,7", "33,0,7", "40,0,7", "0,33,7"));
    EXPECT_THAT(positionsOf(g_map.getTiles(7)), ElementsAre("5,5,7", "33,0,7", "40,0,7", "0,33,7"));
    // A floor outside the map is answered like floor 3, which merely has no tiles: with an empty
    // list.
    EXPECT_THAT(g_map.getTiles(16), IsEmpty());
    EXPECT_THAT(g_map.getTiles(3), IsEmpty());
}

// Sectors wait empty for reuse: one that went with its last tile is not found again through the sector
// its memory comes back as.
TEST_F(MapStorageTest, ASectorThatWentIsNotFoundThroughTheNextOneInItsMemory)
{
    // 1000 / 32 is 31 and 1032 / 32 is 32, so the sectors differ, but the remainder is 8 in both.
    // A link left from the old key to the reused memory would therefore return the tile of `next`
    // for `gone`.
    const Position gone(1000, 1000, 7), next(1032, 1000, 7); // the same slot of neighbouring sectors
    g_map.addThing(item(Ground), gone);
    // This takes the only tile of its sector, so the sector goes too and its memory is free for
    // the next one.
    g_map.cleanTile(gone);
    g_map.addThing(item(Ground), next);
    EXPECT_EQ(g_map.getTile(gone), nullptr);
    EXPECT_NE(g_map.getTile(next), nullptr);
    EXPECT_EQ(g_map.getTiles(-1).size(), 1u);
}

TEST_F(MapStorageTest, CleaningTheMapLetsGoOfEveryTileWhateverTheirNumber)
{
    // Tiles go in a pipeline a few tiles long: fewer than one stage, a few stages, and many across
    // sectors and floors, each tile then holding no item any more.
    for (const int count : {1, 3, 9, 13, 70}) {
        // Keeps one reference of its own to each plain item. After the clean a count of 1
        // therefore means that the tile has let go, and a higher one that something still holds
        // the item.
        std::vector<ItemPtr> items;
        for (int i = 0; i < count; ++i) {
            // A step of 3 in x gives each tile its own square, and the floor alternates between 6
            // and 7. With 70 tiles x runs to 217 and y to 89, which crosses several sectors in
            // both directions.
            const Position pos(10 + i * 3, 20 + i, 6 + i % 2);
            items.push_back(item(Plain));
            g_map.addThing(items.back(), pos);
            g_map.addThing(item(Ground), pos);
        }
        g_map.clean();
        EXPECT_THAT(g_map.getTiles(-1), IsEmpty()) << count;
        for (const ItemPtr& held : items)
            EXPECT_EQ(held->ref_count(), 1) << count << " tiles: the tile's hold remains";
    }
}

TEST_F(MapStorageTest, CleaningASquareDropsATileThatOnlyHeldThingsAndTellsTheMinimap)
{
    std::vector<std::string> heard;
    RecordingView view("v", heard);
    // The map is given the address of a local object, so the view has to be removed before the
    // test ends, as the last line does.
    g_map.addMapView(&view);
    g_map.setCentralPosition(kHere);

    const Position plain(100, 100, 7), flagged(101, 100, 7), coloured(102, 100, 7), bare(103, 100, 7);
    for (const Position& pos : {plain, flagged, coloured}) {
        g_map.getOrCreateTile(pos)->addThing(item(Ground), -1);
        g_map.getOrCreateTile(pos)->addThing(item(Plain), -1);
    }
    // A flag or a minimap colour of its own is more than a tile's things. Either one keeps the
    // tile on the map, emptied, when the square is cleaned, whereas `plain` has neither and loses
    // its tile.
    g_map.getTile(flagged)->setFlag(4);
    g_map.getTile(coloured)->overwriteMinimapColor(5);
    const StaticTextPtr tileText = sign("Depot"), said = speech("Bob", "hi");
    // The speech first: a text without messages would take it in.
    g_map.addThing(said, plain);
    g_map.addThing(tileText, plain);
    // Placing the texts has already told the view; only the notices of the cleaning are compared
    // below.
    heard.clear();

    for (const Position& pos : {plain, flagged, coloured, bare})
        g_map.cleanTile(pos);
    EXPECT_EQ(g_map.getTile(plain), nullptr);
    for (const Position& pos : {flagged, coloured}) {
        ASSERT_NE(g_map.getTile(pos), nullptr) << pos;
        EXPECT_TRUE(g_map.getTile(pos)->isEmpty()) << pos;
    }
    // `bare` had no tile, so the view hears nothing of it, yet its minimap record is written as
    // empty all the same.
    EXPECT_THAT(heard, ElementsAre("v tile 100,100,7", "v tile 101,100,7", "v tile 102,100,7"));
    EXPECT_FALSE(holds(g_map.getStaticTexts(), tileText));
    EXPECT_TRUE(holds(g_map.getStaticTexts(), said)) << "speech stays";
    for (const Position& pos : {plain, bare})
        EXPECT_EQ(g_minimap.getTile(pos), Minimap::makeRecord(nullptr)) << "recorded as empty: " << pos;

    // Feature 81: only the centre's floor reaches the minimap.
    g_game.enableFeature(Kav::GameMinimapCurrentFloor);
    // The centre is on floor 7, so this square on floor 6 keeps the default record. The next one
    // has no tile either, but lies on the centre's floor and is recorded as empty.
    g_map.cleanTile(Position(100, 100, 6));
    EXPECT_EQ(g_minimap.getTile(Position(100, 100, 6)), MinimapTile()) << "left alone";
    g_map.cleanTile(Position(104, 100, 7));
    EXPECT_EQ(g_minimap.getTile(Position(104, 100, 7)), Minimap::makeRecord(nullptr));
    g_map.removeMapView(&view);
}

// A square without a tile cleans alike whether its sector was the one found last (the quick way a
// description's bare squares take) or not, and whether that sector exists at all.
TEST_F(MapStorageTest, ABareSquareCleansAlikeWhateverSectorWasFoundLast)
{
    // `neighbour` shares the sector of `bare`, since 100 to 103 all divide by 32 to 3, while `far`
    // lies in sector 9 both ways. Looking up one or the other decides which sector was found last.
    const Position bare(103, 100, 7), neighbour(101, 101, 7), far(300, 300, 7);
    // Colour 7 marks a record nobody has touched; a square recorded as empty reads 255 instead.
    const MinimapTile seen{Kav::MinimapTileWasSeen, 7, 3};
    const struct
    {
        const char* name;
        bool sectorExists, sign, speech, described, currentFloorOnly;
        Position centre;
    } cases[] = {
        {"plain", true, false, false, false, false, kHere},
        {"in a missing sector", false, false, false, false, false, kHere},
        {"with a sign and a speech", true, true, true, false, false, kHere},
        {"while described", true, true, false, true, false, kHere},
        {"feature 81 on the centre's floor", true, false, false, false, true, kHere},
        {"feature 81 on another floor", true, false, false, false, true, Position(100, 100, 6)},
        {"feature 81 while described elsewhere", true, false, false, true, true, Position(100, 100, 6)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One outcome for each way to the square, indexed by the bool of the loop below. All
        // observations go into one string, so that a single comparison covers them and a failure
        // prints both in full.
        std::string outcomes[2];
        for (const bool sectorFoundLast : {false, true}) {
            g_map.clean();
            g_minimap.clean();
            g_game.setFeature(Kav::GameMinimapCurrentFloor, c.currentFloorOnly);
            g_map.setCentralPosition(c.centre);
            g_map.addThing(item(Ground), far);
            if (c.sectorExists) g_map.addThing(item(Ground), neighbour);
            g_minimap.updateRecord(bare, seen);
            // The speech goes in ahead of the sign, as a text without messages would be taken into
            // the sign's place on the square.
            if (c.speech) g_map.addThing(speech("Bob", "hi"), bare);
            if (c.sign) g_map.addThing(sign("Depot"), bare);
            std::vector<std::string> heard;
            RecordingView view("v", heard);
            g_map.addMapView(&view);
            // The result is not needed: the lookup itself sets which sector was found last. It has
            // to come after all the placing above, which does lookups of its own.
            g_map.getTile(sectorFoundLast ? neighbour : far);
            if (c.described) g_map.beginSquareDescription(bare);

            std::ostringstream out;
            out << "quiet " << g_map.cleanSquare(bare);
            // Read once before the description ends and once after. While a square is being
            // described its record is held back, so a described square shows 7 here and 255 only
            // after endSquareDescription.
            out << ", record " << int(g_minimap.getTile(bare).color);
            g_map.endSquareDescription();
            out << " then " << int(g_minimap.getTile(bare).color) << ", tile " << (g_map.getTile(bare) != nullptr);
            out << ", texts " << g_map.getStaticTexts().size() << ", heard " << heard.size();
            g_map.removeMapView(&view);
            outcomes[sectorFoundLast] = out.str();
        }
        EXPECT_EQ(outcomes[true], outcomes[false]);
        // With feature 81 on, a square off the centre's floor keeps its old record. A centre on
        // floor 6 and the square on floor 7 give 7 in both readings, described or not.
        const bool recorded = !c.currentFloorOnly || c.centre.z == bare.z;
        const std::string record = recorded ? "255" : "7";
        // The sign goes with the square and the speech stays, so the number of texts is 1 only in
        // cases with a speech. Nothing is heard because there was no tile to change.
        EXPECT_EQ(outcomes[true], "quiet 1, record " + std::string(c.described ? "7" : record) + " then " + record +
                                      ", tile 0, texts " + (c.speech ? "1" : "0") + ", heard 0");
    }
    // The last case leaves feature 81 on in the global game object, so it is turned off again
    // here.
    g_game.setFeature(Kav::GameMinimapCurrentFloor, false);
}

// A dropped tile may come back as the square's next tile only when nobody could tell it from a new one.
TEST_F(MapStorageTest, ASquareFilledAgainAfterCleaningGetsATileLikeANewOne)
{
    g_map.setCentralPosition(kHere);
    // Each square gives its tile one trait that a new tile lacks: a reference held outside the
    // map, a house id, a text, and a field set by scripts.
    const Position held(100, 100, 7), house(101, 100, 7), texted(102, 100, 7), fielded(103, 100, 7);
    for (const Position& pos : {held, house, texted, fielded})
        g_map.addThing(item(Ground), pos);
    // Holding this reference also keeps the old object alive, so its address cannot be given to a
    // new tile and the comparison below means what it says.
    const TilePtr kept = g_map.getTile(held);
    g_map.getTile(house)->setHouseId(7);
    g_map.getTile(texted)->setText("sign", Color::white);
    // setField takes its value from the top of the Lua stack, so the value has to be pushed first.
    g_lua.pushInteger(1);
    g_map.getTile(fielded)->setField("mark");
    for (const Position& pos : {held, house, texted, fielded}) {
        g_map.cleanTile(pos);
        ASSERT_EQ(g_map.getTile(pos), nullptr) << pos;
        // Refilled straight after the cleaning, when a dropped tile would be the next one at hand
        // for reuse.
        g_map.addThing(item(Plain), pos);
    }
    EXPECT_NE(g_map.getTile(held), kept);
    EXPECT_TRUE(kept->isEmpty()) << "the held tile stays as it was left";
    EXPECT_EQ(g_map.getTile(house)->getHouseId(), 0u);
    EXPECT_EQ(g_map.getTile(texted)->getText(), "");
    EXPECT_FALSE(g_map.getTile(fielded)->hasField("mark"));
}

// A described square's cleaning is quiet when no script can hear of it, and tells every removal
// otherwise (as with the tile-thing callbacks on). Described again, emptied or refilled, the square ends
// the same either way.
TEST_F(MapStorageTest, ADescribedSquareEndsTheSameWhetherItsCleaningIsQuietOrTold)
{
    const Position below(100, 100, 8);
    struct Case
    {
        const char* name;
        std::vector<uint16> items;
        bool creature;
        tileflags_t flags;
        const char* script; // run on the filled square (`here`); `held` is shown afterwards
        const char* show;
    };
    // Each case is one reason why the quiet way might end differently: light cast on the floor
    // below, a creature in the stack, a script holding an item or the tile, a listener on the
    // tile, or a flag that outlives the things.
    const Case cases[] = {
        {"items only", {Ground, Plain}, false, 0, "", "return 'nil'"},
        {"a translucent item lighting the square below", {Ground, Glass}, false, 0, "", "return 'nil'"},
        {"a creature among the items", {Ground, Plain}, true, 0, "", "return 'nil'"},
        {"an item held by a script", {Ground, Plain}, false, 0, "held = g_map.getTile(here):getThings()[2]",
         "return held:getId() .. ' ' .. tostring(held:getTile() ~= nil)"},
        {"the tile held by a script", {Ground, Plain}, false, 0, "held = g_map.getTile(here)",
         "return held:getThingCount()"},
        {"a script listening on the tile", {Ground, Plain}, false, 0,
         "g_map.getTile(here).onRemoveThing = function(t, thing) heard[#heard + 1] = thing:getId() end",
         "return 'nil'"},
        {"a flagged tile", {Ground}, false, 4, "", "return 'nil'"},
    };
    // Hides the fixture's method of that name. Here it is a string that each describeAgain call
    // overwrites, so it has to be checked before the next call.
    std::string scriptsHeard;
    // Builds the square from nothing, cleans it inside a description and puts the final state into
    // one string. `told` switches the tile-thing callbacks on, which forces the telling way;
    // `refill` adds an item before the description ends.
    const auto describeAgain = [&](const Case& c, bool refill, bool told) {
        g_map.clean();
        g_minimap.clean();
        // Off while the square is filled, whatever `told` says, so that both runs start from the
        // same state and scripts write down nothing but the cleaning.
        g_game.enableTileThingLuaCallback(false);
        run("here = {x = 100, y = 100, z = 7}; held = nil; heard = {}");
        for (const uint16 id : c.items)
            g_map.addThing(item(id), kHere);
        if (c.creature) g_map.getTile(kHere)->addThing(withId(5), -1);
        g_map.getTile(kHere)->setFlags(c.flags);
        // Has to run before the cleaning: the script takes its hold on the item or tile, or sets
        // its listener, while the square is still filled.
        run(c.script);
        g_game.enableTileThingLuaCallback(told);
        std::vector<std::string> views;
        RecordingView view("v", views);
        // Attached only now, so that the notices of filling the square stay out of the result.
        g_map.addMapView(&view);
        g_map.beginSquareDescription(kHere);
        g_map.cleanTile(kHere);
        if (refill) g_map.addThing(item(Plain), kHere, 0);
        g_map.endSquareDescription();
        g_map.removeMapView(&view);
        g_game.enableTileThingLuaCallback(false);

        std::ostringstream out;
        const TilePtr& tile = g_map.getTile(kHere);
        out << "stack:";
        if (tile)
            for (const ThingPtr& thing : tile->getThings())
                out << ' ' << (thing->isCreature() ? std::string("creature") : std::to_string(thing->getId()));
        else
            out << " no tile";
        const MinimapTile record = g_minimap.getTile(kHere);
        const TilePtr& under = g_map.getTile(below);
        out << "; minimap " << int(record.flags) << '/' << int(record.color) << '/' << int(record.speed)
            << "; lit below " << (under && under->hasFlag(Tile::kLowerFloorLightFlag)) << "; held " << eval(c.show)
            << "; views " << testing::PrintToString(views);
        // Kept out of the returned string, as this is the one thing in which the quiet and the
        // told run may differ.
        scriptsHeard = eval("return table.concat(heard, ' ')");
        return out.str();
    };
    for (const Case& c : cases)
        for (const bool refill : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (refill ? ", refilled" : ", emptied"));
            const std::string quiet = describeAgain(c, refill, false);
            EXPECT_EQ(scriptsHeard, "");
            EXPECT_EQ(quiet, describeAgain(c, refill, true));
            if (std::string(c.name) == "a script listening on the tile") {
                // describeAgain has by now run with the callbacks on, so the string holds that
                // run: the ground, 100, was removed first and the plain item, 106, after it.
                EXPECT_EQ(scriptsHeard, "100 106");
            }
            if (std::string(c.name) == "items only") {
                // The part up to the first ';' is the stack. Pinning it down shows that the two
                // runs agree on the right result and not merely with each other.
                EXPECT_EQ(quiet.substr(0, quiet.find(';')), refill ? "stack: 106" : "stack: no tile");
            }
        }
}

TEST_F(MapStorageTest, EachKindGoesToItsPlaceAndOutsideTheMapNowhere)
{
    const ItemPtr plain = item(Plain);
    const CreaturePtr bob = withId(5);
    const EffectPtr effect(new Effect);
    effect->setId(FourPhases);
    const MissilePtr arrow(new Missile), deep(new Missile);
    arrow->setId(Arrow);
    deep->setId(Arrow);
    g_map.addThing(plain, kHere);
    g_map.addThing(bob, kHere);
    g_map.addThing(effect, kHere);
    g_map.addThing(arrow, kHere);
    g_map.addThing(deep, Position(100, 100, 20));

    const TilePtr tile = g_map.getTile(kHere);
    ASSERT_NE(tile, nullptr);
    // The creature was added after the item but stands before it in the stack, which makes it
    // index 0 and the item index 1 in the calls below. The effect is not in this list.
    EXPECT_EQ(tile->getThings(), (std::vector<ThingPtr>{bob, plain}));
    EXPECT_EQ(tile->getEffect(FourPhases), effect);
    EXPECT_EQ(g_map.getFloorMissiles(7), std::vector<MissilePtr>{arrow});
    EXPECT_EQ(arrow->getPosition(), kHere);
    EXPECT_THAT(g_map.getFloorMissiles(20), IsEmpty());
    EXPECT_FALSE(g_map.removeThing(deep)) << "neither listed nor found";

    EXPECT_EQ(g_map.getThing(kHere, 1), plain);
    EXPECT_EQ(g_map.getThing(Position(1, 1, 7), 0), nullptr);
    EXPECT_TRUE(g_map.removeThingByPos(kHere, 0));
    EXPECT_FALSE(tile->hasThing(bob));
    EXPECT_FALSE(g_map.removeThingByPos(kHere, 5));
    EXPECT_FALSE(g_map.removeThingByPos(Position(1, 1, 7), 0));
    // A thing a script gave another position leaves the square it lies on.
    const ItemPtr moved = item(Plain);
    g_map.addThing(moved, kHere);
    moved->setPosition(Position(1, 1, 7));
    // The stack position is asked of the tile itself, as the item's own position now names a
    // square without a tile.
    EXPECT_TRUE(g_map.removeThingByPos(kHere, tile->getThingStackPos(moved)));
    EXPECT_FALSE(tile->hasThing(moved));
    EXPECT_TRUE(g_map.removeThing(arrow));
    EXPECT_FALSE(g_map.removeThing(arrow));
    EXPECT_TRUE(g_map.removeThing(plain));
    EXPECT_EQ(plain->getPosition(), kHere) << "a removed thing keeps its position";
    EXPECT_FALSE(g_map.removeThing(nullptr));
    // The count includes effects, although getThings() left the effect out above. Items, creature
    // and arrow are gone, so 1 is the effect alone.
    EXPECT_EQ(tile->getThingCount(), 1) << "the effect";
}

TEST_F(MapStorageTest, ViewsHearEveryChangeInOrderAndOnlyItemsReachTheMinimap)
{
    std::vector<std::string> heard;
    RecordingView first("a", heard), second("b", heard);
    g_map.addMapView(&first);
    g_map.addMapView(&second);

    const Position creatureSquare(101, 100, 7);
    const ItemPtr plain = item(Ground);
    g_map.addThing(plain, kHere);
    g_map.addThing(withId(5), creatureSquare);
    // Column 65535 is outside the map, so this adds no notice to the four expected below.
    g_map.addThing(item(Plain), Position(65535, 100, 7));
    // One change reaches both views, in the order they were added, before the next change is told.
    EXPECT_THAT(heard, ElementsAre("a tile 100,100,7", "b tile 100,100,7", "a tile 101,100,7", "b tile 101,100,7"));
    EXPECT_TRUE(g_minimap.getTile(kHere).hasFlag(Kav::MinimapTileWasSeen));
    EXPECT_EQ(g_minimap.getTile(kHere).color, g_map.getTile(kHere)->getMinimapColorByte());
    EXPECT_EQ(g_minimap.getTile(creatureSquare), MinimapTile()) << "creatures leave the minimap alone";

    heard.clear();
    g_map.removeMapView(&first);
    EXPECT_FALSE(g_map.removeThing(item(Plain))) << "on no tile, and no square to tell of";
    // If the ground's colour were 255 already, the check after the removal would pass without
    // showing anything.
    ASSERT_NE(g_minimap.getTile(kHere).color, 255);
    g_map.removeThing(plain);
    EXPECT_EQ(g_minimap.getTile(kHere).color, 255) << "the ground's colour went with it";
    g_map.refreshMapViews();
    g_map.setCentralPosition(kHere);
    EXPECT_THAT(heard, ElementsAre("b tile 100,100,7", "b refresh", "b centre 100,100,7"));
    g_map.removeMapView(&second);
}

TEST_F(MapStorageTest, StackedAnimatedTextsClimbByTheAgeOfTheOneBelow)
{
    // The rows fit a gap of 12 - 48 * age / 1000 in whole numbers, down to 0 at 250 ms. At 20 ms
    // the quotient is 0, so 10 + 12 = 22; at 21 ms it is 1, so 21; at 100 ms it is 4, so 0 + 8.
    // The third row shows the ceiling: 20 + 12 would be 32, but the text stops at 24.
    const struct
    {
        int belowOffset;
        ticks_t age;
        int offset;
    } cases[] = {{0, 100, 8}, {0, 2000, 0}, {20, 0, 24}, {4, 250, 4}, {10, 20, 22}, {10, 21, 21}};
    for (const auto& c : cases) {
        // Two colours keep these numbers from being merged, which at such small ages would leave
        // no second text to stack.
        const AnimatedTextPtr below = number("1", 10), above = number("2", 20);
        g_map.addThing(below, kHere);
        // The 3 in x shows that the new text takes over the whole offset of the one below, not
        // just its height.
        below->setOffset(Point(3, c.belowOffset));
        // The clock only: the text below must not run out of its life here.
        g_clock.updateTo((g_clock.millis() + c.age) * 1000);
        g_map.addThing(above, kHere);
        EXPECT_EQ(above->getOffset(), Point(3, c.offset)) << c.belowOffset << " at " << c.age << " ms";
        EXPECT_EQ(below->getOffset(), Point(3, c.belowOffset));
        // Otherwise the next row would find these texts on the square and stack on them as well.
        g_map.cleanTexts();
    }
    const AnimatedTextPtr alone = number("3");
    g_map.addThing(alone, Position(1, 1, 7));
    EXPECT_EQ(alone->getOffset(), Point());
}

TEST_F(MapStorageTest, ARecentNumberTakesTheNewOneInWhichStillAppearsAndIsTold)
{
    listenFromScripts();
    std::vector<std::string> heard;
    RecordingView view("v", heard);
    g_map.addMapView(&view);

    const AnimatedTextPtr first = number("5"), added = number("7");
    g_map.addThing(first, kHere);
    g_map.addThing(added, kHere);
    // 5 + 7: the text already shown takes the sum, and the new one is not listed.
    EXPECT_EQ(first->getText(), "12");
    EXPECT_EQ(g_map.getAnimatedTexts(), std::vector<AnimatedTextPtr>{first});
    // A merged number still gets its position and its callback, and scripts hear its own 7, not
    // the sum of 12.
    EXPECT_EQ(added->getPosition(), kHere);

    // Not two numbers: a text of its own instead of an error in the middle of a server message.
    const AnimatedTextPtr word = number("miss"), signed_ = number("+5");
    g_map.addThing(word, kHere);
    g_map.addThing(signed_, kHere);
    EXPECT_EQ(first->getText(), "12");
    EXPECT_TRUE(holds(g_map.getAnimatedTexts(), word));
    EXPECT_TRUE(holds(g_map.getAnimatedTexts(), signed_));

    // Feature 124: never merged.
    g_game.enableFeature(Kav::GameSeparateAnimatedText);
    // Same square and colour as `first`, so only the feature can keep it apart.
    const AnimatedTextPtr separate = number("1");
    g_map.addThing(separate, kHere);
    EXPECT_TRUE(holds(g_map.getAnimatedTexts(), separate));
    EXPECT_EQ(first->getText(), "12");

    EXPECT_EQ(scriptsHeard(), "animated 5; animated 7; animated miss; animated +5; animated 1");
    EXPECT_EQ(heard.size(), 5u) << "every one, merged or not";
    g_map.removeMapView(&view);
}

// A square's own text never held a message: speech said on its square is a bubble of its own, and the
// text is still there when the bubble has gone.
TEST_F(MapStorageTest, SpeechOnASquareWithItsOwnTextLeavesTheTextAlone)
{
    const StaticTextPtr tileText = sign("Depot"), said = speech("Bob", "hi");
    g_map.addThing(tileText, kHere);
    g_map.addThing(said, kHere);
    EXPECT_EQ(tileText->getText(), "Depot");
    EXPECT_EQ(g_map.getStaticTexts(), (std::vector<StaticTextPtr>{tileText, said}));
    // A bubble with one message has run out after 3000 ms, but it is the poll on the next line
    // that lets its removal run. The sign has no such end.
    advance(3000);
    g_dispatcher.poll();
    EXPECT_EQ(g_map.getStaticTexts(), (std::vector<StaticTextPtr>{tileText}));
    EXPECT_EQ(tileText->getText(), "Depot");
}

TEST_F(MapStorageTest, AStaticTextMergedIntoABubbleStopsThere)
{
    listenFromScripts();
    std::vector<std::string> heard;
    RecordingView view("v", heard);
    g_map.addMapView(&view);

    // The first two share a speaker, so the second joins the first's bubble; Ann's text gets a
    // bubble of its own on the same square.
    const StaticTextPtr bubble = speech("Bob", "hi"), more = speech("Bob", "again"), other = speech("Ann", "yo");
    g_map.addThing(bubble, kHere);
    g_map.addThing(more, kHere);
    g_map.addThing(other, kHere);
    EXPECT_EQ(bubble->getMessageCount(), 2u);
    EXPECT_EQ(g_map.getStaticTexts(), (std::vector<StaticTextPtr>{bubble, other}));
    // Unlike a merged number, a merged speech gets no position, no callback and no notice to the
    // views. Three texts therefore give two callbacks and two notices.
    EXPECT_FALSE(more->getPosition().isValid()) << "nothing more happened to it";
    EXPECT_EQ(scriptsHeard(), "static Bob says:|hi; static Ann says:|yo");
    EXPECT_THAT(heard, ElementsAre("v tile 100,100,7", "v tile 100,100,7"));

    const MissilePtr arrow(new Missile);
    arrow->setId(Arrow);
    g_map.addThing(arrow, kHere);
    EXPECT_EQ(scriptsHeard(), "static Bob says:|hi; static Ann says:|yo; missile 1");
    g_map.removeMapView(&view);
}

TEST_F(MapStorageTest, KnownCreaturesAreIndependentOfTheirSquares)
{
    const CreaturePtr bob = withId(7);
    g_map.addCreature(bob);
    g_map.addThing(bob, kHere);
    // Taking the creature off its tile leaves the list of known creatures alone; the steps below
    // show the reverse, where forgetting it leaves it standing on its square.
    EXPECT_TRUE(g_map.removeThing(bob));
    EXPECT_EQ(g_map.getCreatureById(7), bob) << "still known";

    g_map.addThing(bob, kHere);
    g_map.removeCreatureById(0);
    EXPECT_EQ(g_map.getCreatureById(7), bob);
    g_map.removeCreatureById(7);
    EXPECT_EQ(g_map.getCreatureById(7), nullptr);
    EXPECT_TRUE(g_map.getTile(kHere)->hasThing(bob)) << "still on its square";

    const CreaturePtr again = withId(7);
    // Two creatures with the same id: the later one replaces the earlier, so the list still has
    // one entry.
    g_map.addCreature(bob);
    g_map.addCreature(again);
    EXPECT_EQ(g_map.getCreatureById(7), again);
    EXPECT_EQ(g_map.getKnownCreatures().size(), 1u);
}

TEST_F(MapStorageTest, TheVolatileClearKeepsTilesAndTheCleanEmptiesEverything)
{
    const CreaturePtr bob = withId(3), ann = withId(9);
    for (const CreaturePtr& c : {ann, bob}) {
        g_map.addCreature(c);
        g_map.addThing(c, kHere);
    }
    const ItemPtr plain = item(Plain);
    g_map.addThing(plain, kHere);
    const MissilePtr arrow(new Missile);
    arrow->setId(Arrow);
    g_map.addThing(arrow, kHere);
    g_map.addThing(number("1"), kHere);
    g_map.addThing(speech("Bob", "hi"), kHere);
    g_map.getWaypoints()[kHere] = "temple";
    g_towns.addTown(TownPtr(new Town(1, "Thais", kHere)));

    // Creatures, missiles and both kinds of text go, and the known creatures are forgotten; the
    // tile stays with its item.
    g_map.clearVolatileThings();
    EXPECT_EQ(g_map.getTile(kHere)->getThings(), std::vector<ThingPtr>{plain});
    EXPECT_THAT(g_map.getKnownCreatures(), IsEmpty());
    EXPECT_THAT(g_map.getFloorMissiles(7), IsEmpty());
    EXPECT_THAT(g_map.getAnimatedTexts(), IsEmpty());
    EXPECT_THAT(g_map.getStaticTexts(), IsEmpty());

    g_map.clean();
    EXPECT_EQ(g_map.getTile(kHere), nullptr);
    EXPECT_THAT(g_map.getWaypoints(), IsEmpty());
    // The towns live in a manager of their own, not in the map, but the clean empties it too, for
    // the list and for the lookup by id.
    EXPECT_THAT(g_towns.getTowns(), IsEmpty());
    EXPECT_EQ(g_towns.getTown(1), nullptr);
}

TEST_F(MapStorageTest, ColourTintsAnItemOrTheItemOnTopOfACreaturesSquare)
{
    const Color red(255, 0, 0, 255);
    const ItemPtr loose = item(Plain);
    g_map.colorizeThing(loose, red);
    EXPECT_EQ(loose->getColor(), red);
    g_map.removeThingColor(loose);
    EXPECT_EQ(loose->getColor(), Color::alpha);

    const ItemPtr onTop = item(Plain);
    const CreaturePtr bob = withId(1), ann = withId(2), nowhere = withId(3);
    g_map.addThing(item(Ground), kHere);
    g_map.addThing(onTop, kHere);
    // Added last, but the creature stands below the plain item in the stack, so the item is on top
    // and takes the colour.
    g_map.addThing(bob, kHere);
    g_map.colorizeThing(bob, red);
    EXPECT_EQ(onTop->getColor(), red);

    // With nothing but ground below it the creature itself is on top, and since it is no item
    // nothing is tinted.
    const Position groundOnly(101, 100, 7);
    const ItemPtr ground = item(Ground);
    g_map.addThing(ground, groundOnly);
    g_map.addThing(ann, groundOnly);
    g_map.colorizeThing(ann, red);
    // A creature on no square and a null thing both have to pass without effect.
    g_map.colorizeThing(nowhere, red);
    g_map.colorizeThing(nullptr, red);
    EXPECT_EQ(ground->getColor(), Color::alpha) << "the creature is on top there";
}

} // namespace
