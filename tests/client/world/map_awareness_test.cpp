// The map's centre and aware range: the aware floors, the awareness and retention tests with their
// grounding through the floors, what a new centre drops (and what features 72 and 96 keep), and the
// local player put back on the centre once the dispatcher runs.
#include <client/world/AnimatedText.h>
#include <client/world/Missile.h>
#include <client/world/StaticText.h>
#include <client/world/Tile.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <support/MapWorld.h>
#include <tuple>

using namespace worldtiles;
using namespace mapworld;

namespace {

const Position kCentre(1000, 1000, 7);

class MapAwarenessTest : public MapTest
{
protected:
    static CreaturePtr known(uint32 id, const Position& pos)
    {
        const CreaturePtr c(new Creature);
        c->setId(id);
        g_map.addCreature(c);
        g_map.addThing(c, pos);
        return c;
    }
    static bool hasTile(const Position& pos) { return g_map.getTile(pos) != nullptr; }
};

TEST_F(MapAwarenessTest, TheAwareFloorsFollowTheCentresFloor)
{
    const struct
    {
        int16 z;
        int first, last;
    } cases[] = {{7, 0, 7}, {0, 0, 7}, {8, 6, 10}, {10, 8, 12}, {14, 12, 15}, {15, 13, 15}};
    for (const auto& c : cases) {
        g_map.setCentralPosition(Position(1000, 1000, c.z));
        EXPECT_EQ(g_map.getFirstAwareFloor(), c.first) << c.z;
        EXPECT_EQ(g_map.getLastAwareFloor(), c.last) << c.z;
    }
    EXPECT_EQ(g_map.getAwareRange(), Size(22, 18)) << "the defaults, before init too";
}

TEST_F(MapAwarenessTest, PositionsAreGroundedToTheCentresFloorAndTestedAgainstTheRange)
{
    const struct
    {
        Position centre, pos;
        bool extended, aware;
    } cases[] = {
        {kCentre, {990, 992, 7}, false, true},
        {kCentre, {989, 1000, 7}, false, false},
        {kCentre, {1011, 1009, 7}, false, true},
        {kCentre, {1012, 1000, 7}, false, false},
        {kCentre, {1000, 1010, 7}, false, false},
        {kCentre, {1001, 1001, 6}, false, true},  // grounds to (1000, 1000, 7)
        {kCentre, {1000, 1000, 8}, false, false}, // floor 8 is not aware from floor 7
        {kCentre, {1000, 1000, 8}, true, true},   // grounds to (1001, 1001, 7)
        {kCentre, {980, 984, 7}, true, true},     // twice the range
        {kCentre, {979, 1000, 7}, true, false},
        {kCentre, {0, 5, 5}, true, false}, // cannot step down from x 0
        {kCentre, {1000, 1000, 16}, false, false},
        {{1000, 1000, 10}, {1000, 1000, 12}, false, true}, // grounds to (1002, 1002, 10)
        {{1000, 1000, 10}, {1000, 1000, 13}, false, false},
        {{1000, 1000, 10}, {1000, 1000, 7}, false, false},
        {{1000, 1000, 10}, {1010, 1000, 8}, false, true}, // grounds to (1008, 998, 10)
        {Position(), {1000, 1000, 7}, true, false},       // no centre
    };
    for (const auto& c : cases) {
        g_map.setCentralPosition(c.centre);
        EXPECT_EQ(g_map.isInAwareRange(c.pos, c.extended), c.aware) << c.pos << " around " << c.centre;
    }

    // Retention: one square more, or four times the range.
    g_map.setCentralPosition(kCentre);
    EXPECT_TRUE(g_map.isInTileRetentionRange(Position(989, 1000, 7)));
    EXPECT_FALSE(g_map.isInTileRetentionRange(Position(988, 1000, 7)));
    EXPECT_TRUE(g_map.isInTileRetentionRange(Position(960, 1000, 7), true));
    EXPECT_FALSE(g_map.isInTileRetentionRange(Position(959, 1000, 7), true));
    EXPECT_TRUE(g_map.isInTileRetentionRange(Position(1000, 1000, 9), true)) << "any floor when extended";

    g_map.setAwareRange(AwareRange{1, 1, 1, 1});
    EXPECT_EQ(g_map.getAwareRange(), Size(3, 3));
    EXPECT_FALSE(g_map.isInAwareRange(Position(1002, 1000, 7)));
    g_map.resetAwareRange();
    EXPECT_EQ(g_map.getAwareRange(), Size(22, 18));
}

TEST_F(MapAwarenessTest, ANewCentreDropsWhatLeftTheRange)
{
    std::vector<std::string> heard;
    RecordingView view("v", heard);
    g_map.addMapView(&view);
    g_map.setCentralPosition(kCentre);

    const Position gone(990, 1000, 7), edge(991, 1000, 7), near(1000, 1000, 7), lower(1000, 1000, 8);
    for (const Position& pos : {gone, edge, near, lower, Position(40, 40, 7)})
        g_map.addThing(Item::create(Ground, 1), pos);
    const CreaturePtr away = known(1, edge), close = known(2, near);
    const StaticTextPtr tileText(new StaticText), said(new StaticText);
    tileText->setText("Depot");
    said->addMessage("Bob", Kav::MessageMode(1), "hi");
    // The speech first: a text without messages would take it in.
    g_map.addThing(said, gone);
    g_map.addThing(tileText, gone);
    const MissilePtr arrow(new Missile);
    arrow->setId(Arrow);
    g_map.addThing(arrow, gone);
    const AnimatedTextPtr number(new AnimatedText);
    g_map.addThing(number, gone);
    heard.clear();

    g_map.setCentralPosition(Position(1002, 1000, 7));
    EXPECT_FALSE(hasTile(gone));
    EXPECT_FALSE(hasTile(lower)) << "floor 8 is not aware from floor 7";
    EXPECT_FALSE(hasTile(Position(40, 40, 7)));
    EXPECT_TRUE(hasTile(edge)) << "kept one square beyond the range";
    EXPECT_FALSE(g_map.getTile(edge)->hasThing(away));
    EXPECT_EQ(g_map.getCreatureById(1), away) << "still known";
    EXPECT_TRUE(g_map.getTile(near)->hasThing(close));
    EXPECT_EQ(g_map.getStaticTexts(), std::vector<StaticTextPtr>{said});
    EXPECT_EQ(g_map.getFloorMissiles(7), std::vector<MissilePtr>{arrow});
    EXPECT_EQ(g_map.getAnimatedTexts(), std::vector<AnimatedTextPtr>{number});
    EXPECT_THAT(heard, ::testing::ElementsAre("v tile 991,1000,7", "v centre 1002,1000,7"))
        << "the creature's removal, not the dropped tiles";

    // The same centre again does nothing.
    g_dispatcher.poll();
    heard.clear();
    g_map.addThing(Item::create(Ground, 1), gone);
    g_map.setCentralPosition(Position(1002, 1000, 7));
    EXPECT_TRUE(hasTile(gone));
    EXPECT_THAT(heard, ::testing::ElementsAre("v tile 990,1000,7"));
    EXPECT_EQ(g_dispatcher.queuedCount(), 0u) << "no repair queued";
    g_map.removeMapView(&view);
}

// A step looks only at the squares left behind: whatever the moves, exactly the tiles that the retention
// test of the new centre refuses go, also those made far away since the last move.
TEST_F(MapAwarenessTest, EachMoveLeavesExactlyTheTilesTheRetentionTestKeeps)
{
    const struct
    {
        const char* name;
        bool wide;
        Position start;
        std::vector<Position> centres;
    } cases[] = {
        {"steps and a floor down and up",
         false,
         kCentre,
         {{1000, 999, 7}, {1000, 998, 7}, {1001, 998, 7}, {1002, 998, 7}, {1002, 999, 8}, {1001, 999, 7}}},
        {"a jump and back", false, kCentre, {{3000, 3000, 7}, {1000, 1000, 7}, {1000, 1001, 7}}},
        // Bands that empty whole sectors, one sector reached by two bands of the same step.
        {"diagonal steps across sector edges",
         false,
         kCentre,
         {{1003, 1003, 7}, {1010, 1012, 7}, {1009, 1012, 7}, {1003, 1004, 6}}},
        {"at the map's corner", false, {3, 3, 7}, {{2, 2, 7}, {1, 1, 8}, {0, 0, 7}, {1, 0, 7}}},
        {"wide retention", true, kCentre, {{1010, 1000, 7}, {1040, 1000, 7}, {1000, 1000, 9}, {1001, 1000, 9}}},
        {"into the underground window, along it and back to the surface",
         false,
         kCentre,
         {{1000, 1000, 8}, {1001, 1000, 10}, {1001, 1001, 11}, {1001, 1001, 9}, {1000, 1001, 7}, {1000, 1000, 5}}},
    };
    const auto squares = [] {
        std::vector<Position> out;
        for (const TilePtr& tile : g_map.getTiles(-1))
            out.push_back(tile->getPosition());
        std::sort(out.begin(), out.end());
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_game.setFeature(Kav::GameWideTileRetention, c.wide);
        g_map.setCentralPosition(c.start);
        for (const int z : {0, 5, 7, 8, 9, 11})
            for (int x = c.start.x - 14; x <= c.start.x + 14; ++x)
                for (int y = c.start.y - 12; y <= c.start.y + 12; ++y)
                    if (x >= 0 && y >= 0) g_map.createTile(Position(x, y, int16(z)));
        // A sparse floor, as above the ground: rows with runs of empty squares between its tiles.
        for (int x = c.start.x - 14; x <= c.start.x + 14; ++x)
            for (int y = c.start.y - 12; y <= c.start.y + 12; ++y)
                if (x >= 0 && y >= 0 && (x * 7 + y * 3) % 11 == 0) g_map.createTile(Position(x, y, 6));
        // Known creatures near the range's edges and on other floors: each leaves its tile once the
        // awareness test refuses it, and only those removals reach the views.
        std::vector<CreaturePtr> creatures;
        for (const auto& [dx, dy, z] : std::vector<std::tuple<int, int, int>>{
                 {-10, 0, 7}, {11, 3, 7}, {0, -8, 7}, {2, 9, 7}, {1, 1, 8}, {-3, 2, 9}, {0, 0, 5}}) {
            const Position pos(c.start.x + dx, c.start.y + dy, int16(z));
            if (g_map.getTile(pos)) creatures.push_back(known(uint32(creatures.size() + 1), pos));
        }
        std::vector<std::string> heard;
        RecordingView view("v", heard);
        g_map.addMapView(&view);
        for (const Position& centre : c.centres) {
            g_map.createTile(Position(centre.x + 100, centre.y, 7));
            g_map.createTile(Position(centre.x + 3, centre.y + 2, centre.z));
            const Position from = g_map.getCentralPosition();
            const std::vector<Position> before = squares();
            std::vector<bool> standing;
            for (const CreaturePtr& creature : creatures) {
                const TilePtr& tile = g_map.getTile(creature->getPosition());
                standing.push_back(tile && tile->hasThing(creature));
            }
            heard.clear();
            g_map.setCentralPosition(centre);
            // The tiles held before, tested one by one against the new centre.
            std::vector<Position> kept;
            for (const Position& pos : before)
                if (g_map.isInTileRetentionRange(pos, c.wide)) kept.push_back(pos);
            EXPECT_EQ(squares(), kept) << "from " << from << " to " << centre;
            std::vector<std::string> told;
            for (size_t i = 0; i < creatures.size(); ++i) {
                const Position& pos = creatures[i]->getPosition();
                const bool stays = standing[i] && g_map.isInAwareRange(pos);
                // Removed, and heard of, whether or not it still stood on its tile.
                if (!g_map.isInAwareRange(pos))
                    told.push_back("v tile " + std::to_string(pos.x) + "," + std::to_string(pos.y) + "," +
                                   std::to_string(pos.z));
                const TilePtr& tile = g_map.getTile(pos);
                EXPECT_EQ(tile && tile->hasThing(creatures[i]), stays) << pos << " to " << centre;
                EXPECT_EQ(g_map.getCreatureById(creatures[i]->getId()), creatures[i]) << "still known";
            }
            told.push_back("v centre " + std::to_string(centre.x) + "," + std::to_string(centre.y) + "," +
                           std::to_string(centre.z));
            EXPECT_EQ(heard, told) << "from " << from << " to " << centre;
            EXPECT_FALSE(g_map.getTile(Position(centre.x + 100, centre.y, 7))) << centre;
            EXPECT_TRUE(g_map.getTile(Position(centre.x + 3, centre.y + 2, centre.z))) << centre;
        }
        g_map.removeMapView(&view);
        g_map.clean();
    }
    g_game.resetFeatures();
}

// Tiles dropped by a step come back as the new squares' tiles: such a tile starts as a new one, and a
// dropped tile that someone holds or that carries more than its stack is never handed out again.
TEST_F(MapAwarenessTest, ATileDroppedAndMadeAgainForAnotherSquareStartsAsANewOne)
{
    g_map.setCentralPosition(kCentre);
    const Position held(989, 1000, 7), flagged(989, 1001, 7), housed(989, 1002, 7), plain(989, 1003, 7);
    for (const Position& pos : {held, flagged, housed, plain})
        g_map.addThing(Item::create(Ground, 1), pos);
    g_map.getTile(flagged)->setFlags(Tile::kHouseFlag);
    g_map.getTile(housed)->setHouseId(7);
    const TilePtr holding = g_map.getTile(held), houseTile = g_map.getTile(housed);
    const ThingPtr ground = g_map.getTile(plain)->getThing(0);

    g_map.setCentralPosition(Position(1001, 1000, 7));
    for (const Position& pos : {held, flagged, housed, plain})
        EXPECT_FALSE(g_map.getTile(pos)) << pos;
    EXPECT_EQ(ground->ref_count(), 1) << "the stack went with its tile";
    EXPECT_EQ(holding->getPosition(), held);
    EXPECT_EQ(holding->getThingCount(), 1);
    EXPECT_EQ(houseTile->getHouseId(), 7u);

    for (int y = 990; y <= 994; ++y) {
        const Position pos(1012, y, 7);
        const TilePtr tile = g_map.createTile(pos);
        EXPECT_NE(tile, holding);
        EXPECT_NE(tile, houseTile);
        EXPECT_EQ(tile->getPosition(), pos);
        EXPECT_EQ(tile->getThingCount(), 0);
        EXPECT_EQ(tile->getFlags(), 0u);
        EXPECT_EQ(tile->getHouseId(), 0u);
        EXPECT_EQ(g_map.getTile(pos), tile);
    }
}

TEST_F(MapAwarenessTest, FeatureSeventyTwoKeepsTilesAndNinetySixKeepsThemFarther)
{
    const struct
    {
        Kav::GameFeature feature;
        bool farKept, fartherKept, lowerKept;
    } cases[] = {{Kav::GameKeepUnawareTiles, true, true, true}, {Kav::GameWideTileRetention, true, false, true}};
    const Position far(960, 1000, 7), farther(959, 1000, 7), lower(1000, 1000, 9);
    for (const auto& c : cases) {
        g_game.resetFeatures();
        g_game.enableFeature(c.feature);
        g_map.setCentralPosition(Position(1000, 1001, 7));
        for (const Position& pos : {far, farther, lower})
            g_map.addThing(Item::create(Ground, 1), pos);
        const CreaturePtr away = known(1, far);
        g_map.setCentralPosition(kCentre);
        EXPECT_EQ(hasTile(far), c.farKept) << c.feature;
        EXPECT_EQ(hasTile(farther), c.fartherKept) << c.feature;
        EXPECT_EQ(hasTile(lower), c.lowerKept) << c.feature;
        EXPECT_FALSE(g_map.getTile(far)->hasThing(away)) << "creatures leave whatever the features";
        g_map.clean();
    }
}

TEST_F(MapAwarenessTest, TheLocalPlayerIsPutBackOnTheCentreAfterTheCurrentMessage)
{
    g_map.setCentralPosition(Position(1000, 1000, 7));
    g_dispatcher.poll();
    const LocalPlayerPtr player(new LocalPlayer);
    GameTestState::setLocalPlayer(g_game, player);

    // Left behind on no tile: moved once the dispatcher runs.
    player->setPosition(Position(1000, 1000, 7));
    g_map.setCentralPosition(Position(1001, 1000, 7));
    EXPECT_EQ(player->getPosition(), Position(1000, 1000, 7));
    g_dispatcher.poll();
    EXPECT_EQ(player->getPosition(), Position(1001, 1000, 7));

    // Standing on its own tile: left there.
    g_map.addThing(player, Position(1003, 1000, 7));
    g_map.setCentralPosition(Position(1002, 1000, 7));
    g_dispatcher.poll();
    EXPECT_EQ(player->getPosition(), Position(1003, 1000, 7));

    GameTestState::setLocalPlayer(g_game, LocalPlayerPtr());
    g_map.setCentralPosition(Position(1004, 1000, 7));
    g_dispatcher.poll();
    EXPECT_EQ(player->getPosition(), Position(1003, 1000, 7)) << "no session, no repair";
}

} // namespace
