// Map and tile messages read by the game protocol from a replayed session: the scenario's full map
// description, walk and creature move; the order in which descriptions visit floors, columns and rows;
// slices, floor changes and floor descriptions; the tile messages and their failures. A world-light
// message (0x82) after the message under test shows that reading stayed in step.
#include <client/world/Item.h>
#include <client/world/Minimap.h>
#include <client/world/StaticText.h>
#include <gmock/gmock.h>
#include <limits>
#include <numeric>
#include <support/MapMessagesTest.h>

using namespace mapmsg;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

constexpr uint32_t kBob = 0x10000001, kRat = 0x40000000;

std::string login(uint32_t playerId)
{
    return u8(0x17) + u32(playerId) + u16(50) + u8(1);
}

// `tiles` tile descriptions in the order the reader visits them; the tiles at the listed indices (in
// ascending order) hold a plain item, every other is covered by skip markers.
std::string describe(int tiles, const std::vector<int>& withItem)
{
    std::string out;
    size_t next = 0;
    for (int i = 0; i < tiles;) {
        const bool hasItem = next < withItem.size() && withItem[next] == i;
        if (hasItem) {
            out += item(Plain);
            ++next;
        }
        const int nextItem = next < withItem.size() ? withItem[next] : tiles;
        // The marker ends this tile; its count covers the empty tiles up to the next with an item.
        const int empties = std::min(nextItem - i - 1, 255);
        out += skip(empties);
        i += 1 + empties;
    }
    return out;
}

int floorsSeenFrom(int z)
{
    return z <= 7 ? 8 : std::max(0, std::min(z + 2, 15) - (z - 2) + 1);
}

class MapMessages : public MapMessagesTest
{
protected:
    void SetUp() override
    {
        MapMessagesTest::SetUp();
        run(R"(local function show(p) return p and string.format('%d,%d,%d', p.x, p.y, p.z) or 'nil' end
               function g_game.onTeleport(player, new, old)
                 gameCallbacks[#gameCallbacks + 1] =
                   'onTeleport(' .. player:getName() .. ', ' .. show(new) .. ', ' .. show(old) .. ')'
               end)");
    }
    // A square of 3 x 3 around the centre keeps the descriptions short.
    void useSmallRange() { m_awareRange = AwareRange{1, 1, 1, 1}; }
    // An empty full description around the centre, which places the player there.
    static std::string emptyDescription(const Position& centre)
    {
        return u8(0x64) + pos(centre.x, centre.y, centre.z) + describe(floorsSeenFrom(centre.z) * 9, {});
    }
    static std::vector<std::string> plainItemsAt(const std::vector<Position>& squares)
    {
        std::vector<std::string> out;
        for (const Position& square : squares)
            for (const std::string& thing : things(square))
                out.push_back(text(square) + " " + thing);
        return out;
    }
};

TEST_F(MapMessages, ScenarioPlacesThePlayerAndTheMonsterThenWalksThem)
{
    play({{0, login(kBob)},
          {0, u8(0x64) + pos(100, 100, 7) + scenarioMapBody()},
          {1000, u8(0x6D) + pos(100, 100, 7) + u8(1) + pos(100, 99, 7) + u8(0x65) + skip(0xAF) + lightMark()},
          {2000, u8(0x6D) + pos(102, 100, 7) + u8(1) + pos(103, 100, 7)}});

    EXPECT_THAT(takeGameCallbacks(), ElementsAre("onLogin()", "onGameStart()", "onMapKnown()", "onMapDescription()"));
    const LocalPlayerPtr player = g_game.getLocalPlayer();
    ASSERT_TRUE(player);
    EXPECT_EQ(player->getName(), "Bob");
    EXPECT_TRUE(player->isKnown());
    EXPECT_EQ(player->getPosition(), Position(100, 100, 7));
    EXPECT_THAT(things({100, 100, 7}), ElementsAre("100", "Bob"));
    EXPECT_THAT(things({102, 100, 7}), ElementsAre("100", "Rat"));
    EXPECT_EQ(g_map.getTiles(-1).size(), 2u);
    const CreaturePtr rat = g_map.getCreatureById(kRat);
    ASSERT_TRUE(rat);
    EXPECT_TRUE(rat->isMonster());
    EXPECT_EQ(rat->getOutfit().getId(), kLook);
    EXPECT_EQ(rat->getSpeed(), 300);
    EXPECT_FALSE(rat->isPassable());

    pass(1000);
    EXPECT_EQ(player->getPosition(), Position(100, 99, 7));
    EXPECT_EQ(g_map.getCentralPosition(), Position(100, 99, 7));
    EXPECT_THAT(things({100, 99, 7}), ElementsAre("Bob"));
    EXPECT_EQ(g_map.getLight().intensity, 7); // the 176-tile slice was read to its end

    pass(1000);
    EXPECT_EQ(rat->getPosition(), Position(103, 100, 7));
    EXPECT_TRUE(rat->isWalking());
    EXPECT_THAT(things({102, 100, 7}), ElementsAre("100"));
}

// Markers left after a slice are dropped, but a next message whose first field begins with FF (here a
// creature by id) is read as a message.
TEST_F(MapMessages, AMessageRightAfterASliceIsNotTakenForItsMarkers)
{
    const std::string ratById = u16(0xFFFF) + u32(kRat);
    play({{0, login(kBob)},
          {0, u8(0x64) + pos(100, 100, 7) + scenarioMapBody()},
          {1000, u8(0x65) + skip(0xAF) + skip(0xFF) + u8(0x6D) + ratById + pos(103, 100, 7) + lightMark()}});
    pass(1000);
    EXPECT_EQ(g_map.getCentralPosition(), Position(100, 99, 7));
    const CreaturePtr rat = g_map.getCreatureById(kRat);
    ASSERT_TRUE(rat);
    EXPECT_EQ(rat->getPosition(), Position(103, 100, 7));
    EXPECT_EQ(g_map.getLight().intensity, 7);
}

TEST_F(MapMessages, EmptyDescriptionCoversEveryTileOfEveryFloor)
{
    std::string body;
    for (int i = 0; i < 12; ++i)
        body += skip(0xFF);
    play({u8(0x64) + pos(100, 100, 7) + body + skip(0x5F) + lightMark()});
    EXPECT_EQ(g_map.getLight().intensity, 7);
    EXPECT_EQ(g_map.getTiles(-1).size(), 0u);
}

TEST_F(MapMessages, DescriptionsVisitFloorsShiftedColumnByColumnWithTheSkipCarried)
{
    struct Case
    {
        const char* name;
        Position centre;
        std::vector<int> withItem; // indices over all floors, nine tiles a floor
        std::vector<Position> expected;
    };
    const Case cases[] = {
        {"above ground floors 7 down to 0; the second tile is the next row",
         {50, 50, 7},
         {1, 18, 71},
         {{49, 50, 7}, {51, 51, 5}, {58, 58, 0}}},
        {"underground z - 2 to z + 2", {50, 50, 8}, {1, 18, 44}, {{51, 52, 6}, {49, 49, 8}, {49, 49, 10}}},
        {"the deepest floors stop at 15", {50, 50, 14}, {0, 35}, {{51, 51, 12}, {50, 50, 15}}},
        {"a centre more than two floors below the deepest has none", {50, 50, 19}, {}, {}},
        {"a column wraps to the next after its last row", {50, 50, 7}, {3}, {{50, 49, 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useSmallRange();
        const std::string body = describe(floorsSeenFrom(c.centre.z) * 9, c.withItem);
        // Markers left after the last tile are consumed.
        play({u8(0x64) + pos(c.centre.x, c.centre.y, c.centre.z) + body + skip(0xFF) + skip(3) + lightMark()});
        EXPECT_EQ(g_map.getLight().intensity, 7);
        std::vector<std::string> expected;
        for (const Position& p : c.expected)
            expected.push_back(text(p) + " " + std::to_string(Plain));
        std::vector<std::string> found;
        for (const TilePtr& tile : g_map.getTiles(-1))
            for (const std::string& thing : things(tile->getPosition()))
                found.push_back(text(tile->getPosition()) + " " + thing);
        std::sort(found.begin(), found.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected);
        endSession();
    }
}

TEST_F(MapMessages, SlicesEnterAtTheEdgeTheCentreMovedTo)
{
    struct Case
    {
        const char* name;
        int opcode;
        bool movePosition; // feature 31
        Position centre;
        Position firstTile;
    };
    const Case cases[] = {
        {"north", 0x65, false, {50, 49, 7}, {49, 48, 7}},
        {"east", 0x66, false, {51, 50, 7}, {52, 49, 7}},
        {"south", 0x67, false, {50, 51, 7}, {49, 52, 7}},
        {"west", 0x68, false, {49, 50, 7}, {48, 49, 7}},
        {"north from the message's position", 0x65, true, {60, 59, 7}, {59, 58, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useSmallRange();
        g_game.setFeature(Kav::GameMapMovePosition, c.movePosition);
        const std::string moveFrom = c.movePosition ? pos(60, 60, 7) : "";
        play({emptyDescription({50, 50, 7}), u8(c.opcode) + moveFrom + describe(8 * 3, {0}) + lightMark()});
        EXPECT_EQ(g_map.getCentralPosition(), c.centre);
        EXPECT_THAT(plainItemsAt({c.firstTile}), ElementsAre(text(c.firstTile) + " 106"));
        EXPECT_EQ(g_map.getLight().intensity, 7);
        endSession();
    }
}

TEST_F(MapMessages, FloorChangesReadTheFloorsThatComeIntoView)
{
    struct Case
    {
        const char* name;
        int opcode;
        Position from;
        int tiles;
        std::vector<int> withItem;
        Position centre;
        std::vector<Position> itemsAt;
    };
    const Case cases[] = {
        {"up from 8 to 7: floors 5 to 0", 0xBE, {50, 50, 8}, 54, {0, 53}, {51, 51, 7}, {{52, 52, 5}, {59, 59, 0}}},
        {"up from 6 to 5: none", 0xBE, {50, 50, 6}, 0, {}, {51, 51, 5}, {}},
        {"up from 10 to 9: floor 7", 0xBE, {50, 50, 10}, 9, {0}, {51, 51, 9}, {{52, 52, 7}}},
        {"down from 7 to 8: floors 8 to 10", 0xBF, {50, 50, 7}, 27, {0, 26}, {49, 49, 8}, {{48, 48, 8}, {48, 48, 10}}},
        {"down from 9 to 10: floor 12", 0xBF, {50, 50, 9}, 9, {0}, {49, 49, 10}, {{46, 46, 12}}},
        {"down from 13 to 14: none", 0xBF, {50, 50, 13}, 0, {}, {49, 49, 14}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useSmallRange();
        const int newZ = c.from.z + (c.opcode == 0xBE ? -1 : 1);
        play({{0, emptyDescription(c.from)},
              {1000, u8(c.opcode) + describe(c.tiles, c.withItem) + (c.tiles ? skip(0xFF) : "") + lightMark()}});
        pass(1000);
        EXPECT_EQ(g_map.getCentralPosition(), c.centre);
        EXPECT_EQ(g_map.getLight().intensity, 7);
        std::vector<std::string> expected;
        for (const Position& p : c.itemsAt)
            expected.push_back(text(p) + " 106");
        EXPECT_THAT(plainItemsAt(c.itemsAt), ElementsAreArray(expected));
        const std::string teleport = "onTeleport(Player, " + std::to_string(c.centre.x) + "," +
                                     std::to_string(c.centre.y) + "," + std::to_string(newZ) + ", 50,50," +
                                     std::to_string(newZ) + ")";
        EXPECT_THAT(takeGameCallbacks(), ElementsAre("onGameStart()", "onMapKnown()", "onMapDescription()", teleport));
        endSession();
    }
}

// A script may put the centre at the integers' edge: a slice or floor change from there moves the
// centre with wrapping sums as positions do and reads its squares by their low 16 bits, without
// overflowing (which the sanitizer build reports).
TEST_F(MapMessages, SlicesAndFloorChangesFromACentreAtTheIntegersEdgeWrap)
{
    constexpr int32 kMax = std::numeric_limits<int32>::max(), kMin = std::numeric_limits<int32>::min();
    struct Case
    {
        const char* name;
        int opcode;
        Position from; // the centre the script set
        Position centre;
        int tiles;
        int withItem; // the index of the one square with an item, in the order the reader visits them
        Position itemAt;
    };
    const Case cases[] = {
        {"east across the top", 0x66, {kMax, kMin, 7}, {kMin, kMin, 7}, 24, 1, {1, 0, 7}},
        {"east to the top", 0x66, {kMax - 1, 100, 7}, {kMax, 100, 7}, 24, 0, {0, 99, 7}},
        {"west across the bottom", 0x68, {kMin, 100, 7}, {kMax, 100, 7}, 24, 0, {65534, 99, 7}},
        {"west to the bottom", 0x68, {kMin + 1, 100, 7}, {kMin, 100, 7}, 24, 3, {0, 100, 6}},
        {"south across the top", 0x67, {100, kMax, 7}, {100, kMin, 7}, 24, 0, {99, 1, 7}},
        {"south to the top", 0x67, {100, kMax - 1, 7}, {100, kMax, 7}, 24, 0, {99, 0, 7}},
        {"north across the bottom", 0x65, {kMin, kMin, 7}, {kMin, kMax, 7}, 24, 1, {0, 65534, 7}},
        {"north to the bottom", 0x65, {100, kMin + 1, 7}, {100, kMin, 7}, 24, 3, {100, 0, 6}},
        {"up across the top", 0xBE, {kMax, kMax, 8}, {kMin, kMin, 7}, 54, 0, {1, 1, 5}},
        {"up from the bottom", 0xBE, {kMin, kMin, 8}, {kMin + 1, kMin + 1, 7}, 54, 0, {2, 2, 5}},
        {"down across the bottom", 0xBF, {kMin, kMin, 7}, {kMax, kMax, 8}, 27, 0, {65534, 65534, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useSmallRange();
        g_game.setFeature(Kav::GameMapMovePosition, false);
        play({{0, emptyDescription({50, 50, 7})},
              {1000, u8(c.opcode) + describe(c.tiles, {c.withItem}) + lightMark()}});
        run("g_map.setCentralPosition({x = " + std::to_string(c.from.x) + ", y = " + std::to_string(c.from.y) +
            ", z = " + std::to_string(c.from.z) + "})");
        takeGameCallbacks();
        pass(1000);
        EXPECT_EQ(g_map.getCentralPosition(), c.centre);
        EXPECT_THAT(plainItemsAt({c.itemAt}), ElementsAre(text(c.itemAt) + " 106"));
        EXPECT_EQ(g_map.getLight().intensity, 7);
        if (c.opcode >= 0xBE) {
            // Told from the square the player stood on, on the new floor.
            const std::string teleport = "onTeleport(Player, " + std::to_string(c.centre.x) + "," +
                                         std::to_string(c.centre.y) + "," + std::to_string(c.centre.z) + ", " +
                                         std::to_string(c.from.x) + "," + std::to_string(c.from.y) + "," +
                                         std::to_string(c.centre.z) + ")";
            EXPECT_THAT(takeGameCallbacks(), Contains(teleport));
        }
        endSession();
    }
}

// A script told of the game's start, of a floor change, of the player's move or health or of a thing
// leaving a square may end the session: the rest of the server message then belongs to no session, and
// none of its creatures stays on the map.
TEST_F(MapMessages, ASessionEndedByAScriptReadsNoMoreOfTheMessage)
{
    struct Case
    {
        const char* name;
        const char* script;
        std::vector<Timed> messages;
    };
    const std::string ratOnFirstSquare = item() + newCreature(0, kRat, "Rat");
    const char* const logoutAtARemovalFrom4949 =
        "function g_game.onMapDescription() "
        "  g_game.enableTileThingLuaCallback(true) "
        "  g_map.getTile({x = 49, y = 49, z = 7}).onRemoveThing = function() g_game.forceLogout() end "
        "end";
    const Case cases[] = {
        {"at the game start",
         "function g_game.onGameStart() g_game.forceLogout() end",
         {{0, login(kBob)}, {0, u8(0x64) + pos(50, 50, 7) + ratOnFirstSquare + skip(71) + lightMark()}}},
        {"at a floor change",
         "function g_game.onTeleport() g_game.forceLogout() end",
         {{0, emptyDescription({50, 50, 8})}, {1000, u8(0xBE) + ratOnFirstSquare + skip(53) + lightMark()}}},
        {"at the player's placement",
         "function g_game.onGameStart() "
         "  g_game.getLocalPlayer().onPositionChange = function() g_game.forceLogout() end "
         "end",
         {{0, u8(0x64) + pos(50, 50, 7) + ratOnFirstSquare + skip(71) + lightMark()}}},
        {"at a square of the description",
         "function g_game.onGameStart() "
         "  g_game.getLocalPlayer().onPositionChange = function(self, new) "
         "    if new and new.x == 49 then g_game.forceLogout() end "
         "  end "
         "end",
         {{0, login(kBob)},
          {0, u8(0x64) + pos(50, 50, 7) + item() + newCreature(0, kBob, "Bob") + newCreature(0, kRat, "Rat") +
                  skip(71) + lightMark()}}},
        {"at the player's record in the description",
         "function g_game.onGameStart() "
         "  g_game.getLocalPlayer().onHealthPercentChange = function() g_game.forceLogout() end "
         "end",
         {{0, login(kBob)},
          {0, u8(0x64) + pos(50, 50, 7) + item() + newCreature(0, kBob, "Bob", creatureCommon(50)) + skip(71) +
                  lightMark()}}},
        {"at the player's record added to a square",
         "function g_game.onGameStart() "
         "  g_game.getLocalPlayer().onHealthPercentChange = function() g_game.forceLogout() end "
         "end",
         {{0, login(kBob)}, {0, addAt(newCreature(0, kBob, "Bob", creatureCommon(50))) + lightMark()}}},
        {"at the player's record taking a thing's place",
         "function g_game.onGameStart() "
         "  g_game.getLocalPlayer().onHealthPercentChange = function() g_game.forceLogout() end "
         "end",
         {{0, login(kBob)},
          {0, u8(0x64) + pos(50, 50, 7) + describe(72, {4}) + u8(0x6B) + pos(50, 50, 7) + u8(0) +
                  newCreature(0, kBob, "Bob", creatureCommon(50)) + lightMark()}}},
        {"at a creature's move off its square",
         logoutAtARemovalFrom4949,
         {{0, login(kBob)},
          {0, u8(0x64) + pos(50, 50, 7) + ratOnFirstSquare + skip(71) + lightMark()},
          {1000, u8(0x6D) + u16(0xFFFF) + u32(kRat) + pos(50, 49, 7) + lightMark()}}},
        {"at a thing's removal for a creature in its place",
         logoutAtARemovalFrom4949,
         {{0, login(kBob)},
          {0, u8(0x64) + pos(50, 50, 7) + describe(72, {0}) + lightMark()},
          {1000, u8(0x6B) + pos(49, 49, 7) + u8(0) + newCreature(0, kRat, "Rat") + lightMark()}}},
        {"at a creature left behind by a new view",
         logoutAtARemovalFrom4949,
         {{0, login(kBob)},
          {0, u8(0x64) + pos(50, 50, 7) + ratOnFirstSquare + skip(71) + lightMark()},
          {1000, u8(0x64) + pos(60, 60, 7) + newCreature(0, kRat, "Rat") + skip(71) + lightMark()}}},
        {"at a creature left behind as the view moves a square",
         logoutAtARemovalFrom4949,
         {{0, login(kBob)},
          {0, u8(0x64) + pos(50, 50, 7) + ratOnFirstSquare + skip(71) + lightMark()},
          {1000, u8(0x67) + newCreature(0, kRat, "Rat") + skip(23) + lightMark()}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useSmallRange();
        run(c.script);
        play(c.messages);
        pass(1000);
        EXPECT_FALSE(g_game.isOnline());
        EXPECT_FALSE(g_map.getCreatureById(kRat));
        EXPECT_FALSE(g_map.getCreatureById(kBob));
        for (const TilePtr& tile : g_map.getTiles(-1))
            EXPECT_THAT(tile->getCreatures(), IsEmpty()) << tile->getPosition();
        run("g_game.onGameStart = nil g_game.onTeleport = nil g_game.onMapDescription = nil "
            "g_game.enableTileThingLuaCallback(false)");
        endSession();
    }
}

// A script told of a creature that moving the centre leaves behind may end the session: the player's
// move to another floor or place then belongs to no session, and no script hears of it.
TEST_F(MapMessages, ATeleportWhoseMoveEndsTheSessionIsNotTold)
{
    struct Case
    {
        const char* name;
        std::string view; // the rat on a square that the move leaves out of range
        std::string move;
    };
    const std::string rat = item() + newCreature(0, kRat, "Rat");
    const Case cases[] = {
        {"a floor down", u8(0x64) + pos(50, 50, 7) + skip(62) + rat + skip(8), u8(0xBF) + skip(0xFF)},
        {"a floor up", u8(0x64) + pos(50, 50, 8) + skip(35) + rat + skip(8), u8(0xBE) + skip(0xFF)},
        {"a floor described anew", u8(0x64) + pos(50, 50, 7) + rat + skip(71),
         u8(0x4B) + pos(60, 60, 7) + u8(7) + skip(8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useSmallRange();
        run("function g_game.onMapDescription() "
            "  g_game.onMapDescription = nil "
            "  g_game.enableTileThingLuaCallback(true) "
            "  local rat = g_map.getCreatureById(0x40000000) "
            "  g_map.getTile(rat:getPosition()).onRemoveThing = function() g_game.forceLogout() end "
            "end");
        play({{0, login(kBob)}, {0, c.view}, {1000, c.move + lightMark()}});
        pass(1000);
        EXPECT_FALSE(g_game.isOnline());
        EXPECT_THAT(callbacksAfterStart(), Not(Contains(::testing::StartsWith("onTeleport("))));
        run("g_game.enableTileThingLuaCallback(false)");
        endSession();
    }
}

// A creature moved to a square that is no neighbour of its own is told it disappeared and appeared; a
// script told of the disappearance may end the session, which takes the creature off the map: it has not
// appeared then, and no script hears that it did.
TEST_F(MapMessages, ACreatureWhoseMoveEndsTheSessionDoesNotAppear)
{
    useSmallRange();
    run("appeared = 0 "
        "function g_game.onMapDescription() "
        "  g_game.onMapDescription = nil "
        "  function Creature.onDisappear() g_game.forceLogout() end "
        "  function Creature.onAppear() appeared = appeared + 1 end "
        "end");
    play({{0, login(kBob)},
          {0, u8(0x64) + pos(50, 50, 7) + item() + newCreature(0, kRat, "Rat") + skip(7) + item() + skip(63)},
          {1000, u8(0x6D) + u16(0xFFFF) + u32(kRat) + pos(51, 51, 7)}});
    pass(1000);
    EXPECT_FALSE(g_game.isOnline());
    EXPECT_FALSE(g_map.getCreatureById(kRat));
    EXPECT_EQ(eval("return appeared"), "0");
    run("Creature.onDisappear = nil Creature.onAppear = nil");
}

// A script told of a creature that a new view leaves behind may end the session and start a replay of
// its own: the old view's centre is no place of the new session's player, which must not be put there.
TEST_F(MapMessages, ALoginStartedAsTheViewMovesKeepsItsPlayerOffTheOldView)
{
    useSmallRange();
    writeFile(std::filesystem::current_path() / "records" / "later.rec", "< 100000000 1e\n");
    run("function g_game.onMapDescription() "
        "  g_game.onMapDescription = nil "
        "  g_game.enableTileThingLuaCallback(true) "
        "  g_map.getTile({x = 49, y = 49, z = 7}).onRemoveThing = function() "
        "    g_game.forceLogout() g_game.playRecord('later.rec') "
        "  end "
        "end");
    play({{0, login(kBob)},
          {0, u8(0x64) + pos(50, 50, 7) + item() + newCreature(0, kRat, "Rat") + skip(71)},
          {1000, u8(0x64) + pos(60, 60, 7) + skip(0xFF)}});
    pass(1000);
    const LocalPlayerPtr player = g_game.getLocalPlayer();
    ASSERT_TRUE(player);
    EXPECT_EQ(player->getName(), "Player");
    EXPECT_FALSE(player->getPosition().isValid()) << player->getPosition();
    run("g_game.enableTileThingLuaCallback(false)");
}

// A script told of the player's placement by a floor description may end the session and start a replay
// of its own: the described floor's centre is no place of the new session's player either.
TEST_F(MapMessages, ALoginStartedAsAFloorDescriptionPlacesThePlayerKeepsItsPlayerOffTheFloor)
{
    useSmallRange();
    writeFile(std::filesystem::current_path() / "records" / "later.rec", "< 100000000 1e\n");
    run("function g_game.onGameStart() "
        "  g_game.getLocalPlayer().onPositionChange = function() "
        "    g_game.forceLogout() g_game.playRecord('later.rec') "
        "  end "
        "end");
    play({{0, login(kBob)}, {0, u8(0x4B) + pos(50, 50, 7) + u8(7) + skip(8)}});
    pass(1000);
    const LocalPlayerPtr player = g_game.getLocalPlayer();
    ASSERT_TRUE(player);
    EXPECT_EQ(player->getName(), "Player");
    EXPECT_FALSE(player->getPosition().isValid()) << player->getPosition();
    run("g_game.onGameStart = nil");
}

// A script told of a creature's disappearance may end the session, whose end takes that creature off the
// map once more: it has disappeared already, and no script hears of it a second time.
TEST_F(MapMessages, ACreatureWhoseDisappearanceEndsTheSessionDisappearsOnce)
{
    useSmallRange();
    run("disappeared = {} "
        "function g_game.onGameEnd() disappeared[#disappeared + 1] = 'end' end "
        "function g_game.onMapDescription() "
        "  g_game.onMapDescription = nil "
        "  function Creature.onDisappear(creature) "
        "    disappeared[#disappeared + 1] = creature:getName() "
        "    g_game.forceLogout() "
        "  end "
        "end");
    play({{0, login(kBob)},
          {0, u8(0x64) + pos(50, 50, 7) + item() + newCreature(0, kRat, "Rat") + skip(7) + item() + skip(63)},
          {1000, u8(0x6C) + u16(0xFFFF) + u32(kRat)}});
    pass(1000);
    pass(100);
    EXPECT_FALSE(g_game.isOnline());
    EXPECT_EQ(eval("return table.concat(disappeared, ' ')"), "Rat end");
    run("Creature.onDisappear = nil g_game.onGameEnd = nil");
}

// A script told of one change of a creature may end the session: the changes that the record or the
// message brings after it belong to no session, and no script hears them.
TEST_F(MapMessages, ChangesAfterAScriptEndedTheSessionAreNotHeard)
{
    struct Case
    {
        const char* name;
        int version;
        const char* ends; // the change whose handler logs out
        std::vector<std::string> messages;
    };
    const std::string bobAbove1058 =
        u16(0x61) + u32(0) + u32(kBob) + u8(0) + str("") + str("") + str("Bob") + creatureCommon(100, 2, kLook, 220);
    const Case cases[] = {
        {"a creature's record",
         860,
         "onHealthPercentChange",
         {login(kBob), addAt(newCreature(0, kBob, "Bob", creatureCommon(50)))}},
        {"a speed message",
         1059,
         "onSpeedChange",
         {login(kBob) + u8(0) + u8(0), addAt(bobAbove1058), u8(0x8F) + u32(kBob) + u16(300) + u16(440)}},
        {"a creature's record at its death",
         860,
         "onHealthPercentChange",
         {login(kBob), addAt(newCreature(0, kBob, "Bob", creatureCommon(0)))}},
        {"a health message at its death",
         860,
         "onHealthPercentChange",
         {login(kBob), addAt(newCreature(0, kBob, "Bob")), u8(0x8C) + u32(kBob) + u8(0)}},
        {"the player's statistics",
         860,
         "onHealthChange",
         {login(kBob), addAt(newCreature(0, kBob, "Bob")),
          u8(0xA0) + u16(0) + u16(200) + u16(1250) + u32(4000) + u16(8) + u8(50) + u16(40) + u16(60) + u8(3) + u8(20) +
              u8(100)}},
        {"the player's skills",
         860,
         "onSkillChange",
         {login(kBob), addAt(newCreature(0, kBob, "Bob")), u8(0xA1) + std::string(14, '\x0A')}},
        {"the player's record",
         860,
         "onPremiumChange",
         {login(kBob), addAt(newCreature(0, kBob, "Bob")), u8(0x9F) + u8(1) + u8(4) + u16(1) + u8(7)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_game.setProtocolVersion(c.version);
        run(std::string("late = {} ends = '") + c.ends + "' " +
            "function g_game.onGameStart() "
            "  local player = g_game.getLocalPlayer() "
            "  for _, name in ipairs({'onHealthPercentChange', 'onOutfitChange', 'onSpeedChange', "
            "                         'onBaseSpeedChange', 'onSkullChange', 'onShieldChange', 'onDeath', "
            "                         'onHealthChange', 'onFreeCapacityChange', 'onExperienceChange', "
            "                         'onLevelChange', 'onManaChange', 'onSoulChange', 'onSkillChange', "
            "                         'onBaseSkillChange', 'onPremiumChange', 'onVocationChange', "
            "                         'onSpellsChange'}) do "
            "    player[name] = function(self, value) "
            "      if not g_game.isOnline() then late[#late + 1] = name end "
            "      if name == ends and value ~= 220 then g_game.forceLogout() end "
            "    end "
            "  end "
            "end");
        play(c.messages);
        EXPECT_FALSE(g_game.isOnline());
        EXPECT_EQ(eval("return table.concat(late, ' ')"), "");
        run("g_game.onGameStart = nil");
        endSession();
        useProfile(sessiontest::Classic);
    }
}

// A script told of the store at login may cancel the login: the answer then has no login to report.
TEST_F(MapMessages, ALoginCancelledAtTheStoresAnnouncementIsNotReported)
{
    g_game.enableFeature(Kav::GameIngameStore);
    run("function g_game.onStoreInit() g_game.cancelLogin() end");
    play({u8(0x17) + u32(kBob) + u16(50) + u8(1) + str("store.example") + u16(25)});
    EXPECT_FALSE(g_game.getProtocolGame());
    EXPECT_THAT(callbacksAfterStart(), Not(Contains("onLogin()")));
    run("g_game.onStoreInit = nil");
}

// What a description queues belongs to its session: when the session ends before it runs and a script
// logs in again at its end, the next session, still logging in, hears none of the map notices, and its
// player is not put on the old session's centre.
TEST_F(MapMessages, MapNoticesOfAnEndedSessionDoNotReachTheNext)
{
    LoopbackListener listener; // takes the next login's connection and holds it
    const std::string relogin = "g_game.cancelLogin() g_game.loginWorld('a', 'b', 'W', '127.0.0.1', " +
                                std::to_string(listener.port()) + ", 'K', '', '', '')";
    struct Case
    {
        const char* name;
        const char* callback; // the script's callback that logs in again
        std::string description;
        bool recordEnds; // the record ends with the description: its end closes the connection
    };
    const Case cases[] = {
        {"the connection ends after the description", "onConnectionError", emptyDescription({50, 50, 7}), true},
        {"the player's teleport on a floor description", "onTeleport",
         u8(0x4B) + pos(50, 50, 7) + u8(7) + describe(9, {0}) + lightMark(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useSmallRange();
        run(std::string("function g_game.") + c.callback + "() g_game." + c.callback + " = nil " + relogin +
            " gameCallbacks[#gameCallbacks + 1] = 'logged in again' end");
        std::string record = "< 0 " + standin::hex(login(kBob)) + "\n< 0 " + standin::hex(c.description) + "\n";
        if (!c.recordEnds) record += "< 100000000 1e\n";
        writeFile(std::filesystem::current_path() / "records" / "ends.rec", record);
        run("g_game.playRecord('ends.rec')");
        g_map.setAwareRange(m_awareRange);
        pass(60);
        ASSERT_TRUE(g_game.isLogging());
        const std::vector<std::string> calls = callbacksAfterStart();
        const auto again = std::find(calls.begin(), calls.end(), "logged in again");
        ASSERT_NE(again, calls.end());
        EXPECT_THAT(std::vector<std::string>(again, calls.end()), ElementsAre("logged in again"));
        EXPECT_FALSE(g_game.getLocalPlayer()->getPosition().isValid()) << "placed nowhere until its own map comes";
        run("g_game.cancelLogin()");
        pass(10);
        takeGameCallbacks();
        g_map.clean();
    }
}

TEST_F(MapMessages, FirstDescriptionPlacesThePlayerLaterOnesTeleportIt)
{
    useSmallRange();
    play({{0, emptyDescription({50, 50, 7})}, {1000, emptyDescription({60, 60, 7})}});
    EXPECT_THAT(takeGameCallbacks(), ElementsAre("onGameStart()", "onMapKnown()", "onMapDescription()"));
    EXPECT_EQ(g_game.getLocalPlayer()->getPosition(), Position(50, 50, 7));
    pass(1000);
    EXPECT_THAT(takeGameCallbacks(), ElementsAre("onTeleport(Player, 60,60,7, 50,50,7)", "onMapDescription()"));
    EXPECT_EQ(g_map.getCentralPosition(), Position(60, 60, 7));
}

// A creature's record on its new square may come before its old square is emptied: a teleport's
// description reaching the new square first, or the new square's update sent before the old one's.
// The creature stays on the map where it arrived.
TEST_F(MapMessages, ACreatureDescribedOnItsNewSquareBeforeItsOldOneIsEmptiedStaysThere)
{
    useSmallRange();
    const auto known = [](uint32_t id) { return u16(0x62) + u32(id) + creatureCommon(); };
    // Floor 7 comes first, column by column: the centre is the fifth square, the one east of it the eighth.
    const std::string start = u8(0x64) + pos(50, 50, 7) + skip(3) + item() + newCreature(0, kBob, "Bob") + skip(2) +
                              item() + newCreature(0, kRat, "Rat") + skip(64);
    const struct
    {
        const char* name;
        std::string message;
        uint32_t id;
        Position square;
    } cases[] = {
        {"teleport",
         u8(0x64) + pos(49, 50, 7) + skip(3) + item() + known(kBob) + skip(2) + item() + skip(64),
         kBob,
         {49, 50, 7}},
        {"updates",
         u8(0x69) + pos(51, 51, 7) + item() + known(kRat) + skip(0) + u8(0x69) + pos(51, 50, 7) + item() + skip(0),
         kRat,
         {51, 51, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        play({{0, login(kBob)}, {0, start}, {1000, c.message + lightMark()}});
        pass(1000);
        EXPECT_EQ(g_map.getLight().intensity, 7);
        const CreaturePtr creature = g_map.getCreatureById(c.id);
        ASSERT_TRUE(creature);
        EXPECT_EQ(g_map.getThing(c.square, 1), creature);
        EXPECT_EQ(creature->getPosition(), c.square);
        EXPECT_FALSE(creature->isRemoved());
        endSession();
    }
}

TEST_F(MapMessages, FloorDescriptionOfTheCentresFloorStartsTheMapAndTeleports)
{
    useSmallRange();
    // Floor 6 seen from floor 7 is shifted by one; another floor than the centre's only fills tiles.
    play({{0, u8(0x4B) + pos(50, 50, 7) + u8(7) + describe(9, {0}) + lightMark()},
          {1000, u8(0x4B) + pos(50, 50, 7) + u8(6) + describe(9, {0}) + lightMark()}});
    EXPECT_THAT(takeGameCallbacks(),
                ElementsAre("onGameStart()", "onTeleport(Player, 50,50,7, nil)", "onMapKnown()", "onMapDescription()"));
    EXPECT_EQ(g_game.getLocalPlayer()->getPosition(), Position(50, 50, 7));
    EXPECT_THAT(plainItemsAt({{49, 49, 7}}), ElementsAre("49,49,7 106"));
    pass(1000);
    EXPECT_THAT(takeGameCallbacks(), IsEmpty());
    EXPECT_THAT(plainItemsAt({{50, 50, 6}}), ElementsAre("50,50,6 106"));
}

TEST_F(MapMessages, TileMessagesChangeOneSquare)
{
    const std::string square = pos(50, 50, 7);
    const std::string setUp = u8(0x69) + square + item(Ground) + item(Plain) + skip(0);
    struct Case
    {
        const char* name;
        bool stackPosByte; // feature 19
        std::string message;
        std::vector<std::string> things;
        const char* logged;
    };
    const Case cases[] = {
        {"update replaces the tile", false, u8(0x69) + square + item(Animated) + skip(0), {"105"}, nullptr},
        {"update with a marker first empties it", false, u8(0x69) + square + skip(3), {}, nullptr},
        {"add on top", false, u8(0x6A) + square + item(Box), {"100", "104", "106"}, nullptr},
        {"add at a stack position", true, u8(0x6A) + square + u8(1) + item(Box), {"100", "104", "106"}, nullptr},
        {"transform keeps the stack position", false, u8(0x6B) + square + u8(0) + item(Box), {"104", "106"}, nullptr},
        {"remove", false, u8(0x6C) + square + u8(1), {"100"}, nullptr},
        {"remove a missing thing",
         false,
         u8(0x6C) + square + u8(5),
         {"100", "106"},
         "no thing at pos:50,50,7, stackpos:5"},
        {"transform a missing thing still reads the new one",
         false,
         u8(0x6B) + square + u8(5) + item(Box),
         {"100", "106"},
         "no thing"},
        {"remove an unknown creature",
         false,
         u8(0x6C) + u16(0xFFFF) + u32(77),
         {"100", "106"},
         "no creature with id 77"},
        {"move an item",
         false,
         u8(0x6D) + square + u8(1) + pos(51, 50, 7),
         {"100", "106"},
         "no creature found to move"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_game.setFeature(Kav::GameTileAddStackPos, c.stackPosByte);
        LogLines log;
        play({setUp, c.message + lightMark()});
        EXPECT_THAT(things({50, 50, 7}), ElementsAreArray(c.things));
        EXPECT_EQ(g_map.getLight().intensity, 7);
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged));
        }
        endSession();
    }
}

// A script may move a thing on a square with setPosition; the server still names the square it lies on.
TEST_F(MapMessages, TileMessagesFindAThingAScriptMovedOnTheSquareTheyName)
{
    const std::string square = pos(50, 50, 7);
    struct Case
    {
        const char* name;
        std::string thing;
        std::string message;
        std::vector<std::string> left, moved; // then on (50, 50, 7) and (51, 50, 7)
    };
    const Case cases[] = {
        {"remove", item(Plain), u8(0x6C) + square + u8(1), {"100"}, {}},
        {"transform", item(Plain), u8(0x6B) + square + u8(1) + item(Box), {"100", "104"}, {}},
        {"move a creature", newCreature(0, kRat, "Rat"), u8(0x6D) + square + u8(1) + pos(51, 50, 7), {"100"}, {"Rat"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        play({{0, u8(0x69) + square + item(Ground) + c.thing + skip(0)}, {1000, c.message + lightMark()}});
        run("g_map.getThing({x = 50, y = 50, z = 7}, 1):setPosition({x = 52, y = 50, z = 7})");
        LogLines log;
        pass(1000);
        EXPECT_EQ(g_map.getLight().intensity, 7);
        EXPECT_THAT(log.firstLines(), IsEmpty());
        EXPECT_THAT(things({50, 50, 7}), ElementsAreArray(c.left));
        EXPECT_THAT(things({51, 50, 7}), ElementsAreArray(c.moved));
        EXPECT_THAT(things({52, 50, 7}), IsEmpty());
        endSession();
    }
}

TEST_F(MapMessages, TooManyThingsAreLoggedAndStillOffered)
{
    std::string tile;
    for (int i = 0; i < 12; ++i)
        tile += item(Plain);
    LogLines log;
    play({u8(0x69) + pos(50, 50, 7) + tile + skip(0) + lightMark()});
    EXPECT_TRUE(log.contains("too many things, pos=50,50,7, stackpos=11"));
    EXPECT_FALSE(log.contains("stackpos=10"));
    EXPECT_EQ(g_map.getLight().intensity, 7);
}

// A creature that a full square drops as it arrives (it lies eleventh, above ten ground-like things)
// is not on the map: it has not appeared, and its disappearance runs as for any other removal.
TEST_F(MapMessages, ACreatureAFullSquareDropsAsItArrivesHasNotAppeared)
{
    run("appeared = {} function Creature.onAppear(c) appeared[#appeared + 1] = c:getName() end");
    std::string grounds;
    for (int i = 0; i < 10; ++i)
        grounds += item(Ground);
    play(
        {login(kBob), u8(0x69) + pos(50, 50, 7) + grounds + skip(0), addAt(newCreature(0, kRat, "Rat")) + lightMark()});
    EXPECT_EQ(g_map.getLight().intensity, 7);
    const CreaturePtr rat = g_map.getCreatureById(kRat);
    ASSERT_TRUE(rat);
    EXPECT_THAT(things({50, 50, 7}), Not(Contains("Rat")));
    EXPECT_TRUE(rat->isRemoved());
    EXPECT_EQ(eval("return table.concat(appeared, ' ')"), "");
    run("Creature.onAppear = nil appeared = nil");
}

// A script told that a creature appears may take it off the map again: its square's scripts then heard
// of its removal, and are not told afterwards that it arrived.
TEST_F(MapMessages, ACreatureAScriptTakesOffAsItAppearsIsNotAnnounced)
{
    run("heard = {} g_game.enableTileThingLuaCallback(true) "
        "function Tile.onAddThing(t, thing) heard[#heard + 1] = 'add ' .. thing:getId() end "
        "function Tile.onRemoveThing(t, thing) heard[#heard + 1] = 'remove ' .. thing:getId() end "
        "function Creature.onAppear(c) if c:getName() == 'Rat' then g_map.removeThing(c) end end");
    play({login(kBob), addAt(newCreature(0, kRat, "Rat")) + lightMark()});
    EXPECT_EQ(g_map.getLight().intensity, 7);
    EXPECT_THAT(things({50, 50, 7}), Not(Contains("Rat")));
    EXPECT_EQ(eval("return table.concat(heard, ' ')"), "remove " + std::to_string(kRat));
    run("Tile.onAddThing = nil Tile.onRemoveThing = nil Creature.onAppear = nil heard = nil "
        "g_game.enableTileThingLuaCallback(false)");
}

// A tile holds ten things once feature 121 is off, also when a square filled while it was on is
// described again with the same items (then kept as they stand) rather than emptied first.
TEST_F(MapMessages, ASquareDescribedAgainKeepsTheTileLimit)
{
    std::string eleven;
    for (int i = 0; i < 11; ++i)
        eleven += item(Plain);
    const std::string unlimited = u8(0x43) + u16(1) + u8(121) + u8(1);
    const std::string limited = u8(0x43) + u16(1) + u8(121) + u8(0);
    const std::string fill = u8(0x69) + pos(50, 50, 7) + eleven + skip(0);
    const struct
    {
        const char* name;
        std::string again;
    } cases[] = {
        {"the same items", fill},
        {"emptied first", u8(0x69) + pos(50, 50, 7) + skip(0) + fill},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        play({unlimited + fill + limited + c.again + lightMark()});
        EXPECT_EQ(g_map.getLight().intensity, 7);
        EXPECT_EQ(things({50, 50, 7}).size(), 10u);
        endSession();
    }
}

// Squares that a description skips end without a tile and, where the minimap follows them, with the
// empty record: down a column (a whole view, a step east), along a row (a step north), across the
// edges of sectors, with a plain static text on one of them (which goes with it), and with the
// minimap following the centre's floor only (the others keep their records). The view is first seen
// with an item on every square, then left (its tiles go, its records stay); a few of the squares the
// last message skips hold a tile again by then, between bare ones, or none, their sectors gone.
TEST_F(MapMessages, SkippedSquaresEndBareWhereverTheyLie)
{
    // 7 by 7 squares a floor: long runs of bare squares down a column and along a row.
    constexpr int kReach = 3, kSide = 2 * kReach + 1, kSquares = 8 * kSide * kSide;
    struct Case
    {
        const char* name;
        Position centre;     // where the last message leaves it
        int opcode;          // of the last message: a whole view again (0x64) or a step
        bool currentFloor;   // feature 81
        bool text;           // a static text on the first skipped square
        bool between = true; // a tile on some of the skipped squares, else none in their sectors
    };
    const Case cases[] = {
        {"a whole view", {50, 50, 7}, 0x64, false, false},
        {"a whole view across sectors", {32, 63, 7}, 0x64, false, false},
        {"a step north, a row", {50, 50, 7}, 0x65, false, false},
        {"a step north across sectors", {31, 40, 7}, 0x65, false, false},
        {"a step east, a column", {50, 50, 7}, 0x66, false, false},
        {"a step east across sectors", {40, 31, 7}, 0x66, false, false},
        {"a step north with a text", {50, 50, 7}, 0x65, false, true},
        {"a step east with a text", {50, 50, 7}, 0x66, false, true},
        {"a whole view, the minimap on the centre's floor", {50, 50, 7}, 0x64, true, false},
        {"a step east, the minimap on the centre's floor", {50, 50, 7}, 0x66, true, false},
        {"a whole view without sectors", {50, 50, 7}, 0x64, false, false, false},
        {"a whole view across sectors without them", {32, 63, 7}, 0x64, false, false, false},
        {"a step north without sectors", {31, 40, 7}, 0x65, false, false, false},
        {"a step east without sectors", {40, 31, 7}, 0x66, false, false, false},
    };
    const auto view = [&](const Position& centre, const std::vector<int>& withItem) {
        return u8(0x64) + pos(centre.x, centre.y, 7) + describe(kSquares, withItem);
    };
    std::vector<int> all(kSquares);
    std::iota(all.begin(), all.end(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_awareRange = AwareRange{kReach, kReach, kReach, kReach};
        g_game.setFeature(Kav::GameMinimapCurrentFloor, c.currentFloor);
        const int dx = c.opcode == 0x66 ? 1 : 0, dy = c.opcode == 0x65 ? -1 : 0;
        // The squares the last message skips: the whole view, or the row or column entering it.
        std::vector<Position> skipped;
        for (int z = 7; z >= 0; --z)
            for (int x = c.centre.x - kReach; x <= c.centre.x + kReach; ++x)
                for (int y = c.centre.y - kReach; y <= c.centre.y + kReach; ++y)
                    if (c.opcode == 0x64 || (dx && x == c.centre.x + kReach) || (dy && y == c.centre.y - kReach))
                        skipped.push_back(Position(x + 7 - z, y + 7 - z, int16_t(z)));
        std::vector<Timed> messages{{0, view(c.centre, all)}, {0, view({c.centre.x + 20, c.centre.y + 20, 7}, {})}};
        if (c.opcode != 0x64) messages.push_back({0, view({c.centre.x - dx, c.centre.y - dy, 7}, {})});
        for (size_t i = 2; c.between && i < skipped.size(); i += 5) {
            const Position& square = skipped[i];
            messages.push_back({0, u8(0x69) + pos(square.x, square.y, square.z) + item(Plain) + skip(0)});
        }
        const std::string last =
            c.opcode == 0x64 ? view(c.centre, {}) : u8(c.opcode) + describe(int(skipped.size()), {});
        messages.push_back({1000, last + lightMark()});
        play(messages);
        std::vector<MinimapTile> before;
        for (size_t i = 0; i < skipped.size(); ++i) {
            EXPECT_EQ(g_map.getTile(skipped[i]) != nullptr, c.between && i % 5 == 2) << text(skipped[i]);
            before.push_back(g_minimap.getTile(skipped[i]));
        }
        if (c.text) {
            const auto note = StaticTextPtr(new StaticText);
            note->setText("here");
            g_map.addThing(note, skipped.front(), -1);
        }
        pass(2000);
        EXPECT_EQ(g_map.getLight().intensity, 7);
        EXPECT_EQ(g_map.getCentralPosition(), c.centre);
        for (size_t i = 0; i < skipped.size(); ++i) {
            const Position& square = skipped[i];
            SCOPED_TRACE(text(square));
            EXPECT_EQ(g_map.getTile(square), nullptr);
            const bool follows = !c.currentFloor || square.z == 7;
            if (follows) {
                EXPECT_NE(before[i], Minimap::makeRecord(nullptr));
            }
            EXPECT_EQ(g_minimap.getTile(square), follows ? Minimap::makeRecord(nullptr) : before[i]);
        }
        EXPECT_THAT(g_map.getStaticTexts(), IsEmpty());
        g_game.setFeature(Kav::GameMinimapCurrentFloor, false);
        endSession();
    }
}

// A run of skipped bare squares stops at its sector's edge, along a row or a column, where the sector
// beyond keeps tiles: the square just past the edge loses its tile, and the squares either side of the
// run keep theirs and their records.
TEST_F(MapMessages, ARunOfSkippedSquaresStopsAtItsSectorsEdge)
{
    constexpr int kReach = 3, kSide = 2 * kReach + 1;
    struct Case
    {
        const char* name;
        int opcode;      // a step north brings a row in, a step east a column
        Position centre; // after the step: the row or column entering crosses x or y 32, a sectors' edge
    };
    const Case cases[] = {
        {"a row", 0x65, {32, 40, 7}},
        {"a column", 0x66, {40, 32, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_awareRange = AwareRange{kReach, kReach, kReach, kReach};
        const bool row = c.opcode == 0x65;
        // Floor 7's squares of the row or column entering are 0 to kSide - 1; kReach lies past the edge.
        const auto at = [&](int i) {
            return row ? Position(c.centre.x - kReach + i, c.centre.y - kReach, 7)
                       : Position(c.centre.x + kReach, c.centre.y - kReach + i, 7);
        };
        const Position before = row ? Position(c.centre.x, c.centre.y + 1, 7) : Position(c.centre.x - 1, c.centre.y, 7);
        std::vector<Timed> messages{{0, u8(0x64) + pos(before.x, before.y, 7) + describe(8 * kSide * kSide, {})}};
        for (const int i : {-1, kReach, kSide}) {
            const Position square = at(i);
            messages.push_back({0, u8(0x69) + pos(square.x, square.y, 7) + item(Plain) + skip(0)});
        }
        messages.push_back({1000, u8(c.opcode) + describe(8 * kSide, {}) + lightMark()});
        play(messages);
        for (const int i : {-1, kReach, kSide})
            ASSERT_NE(g_map.getTile(at(i)), nullptr) << i;
        const MinimapTile first = g_minimap.getTile(at(-1)), last = g_minimap.getTile(at(kSide));
        pass(2000);
        EXPECT_EQ(g_map.getLight().intensity, 7);
        for (int i = 0; i < kSide; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(g_map.getTile(at(i)), nullptr);
            EXPECT_EQ(g_minimap.getTile(at(i)), Minimap::makeRecord(nullptr));
        }
        EXPECT_THAT(things(at(-1)), ElementsAre("106"));
        EXPECT_THAT(things(at(kSide)), ElementsAre("106"));
        EXPECT_EQ(g_minimap.getTile(at(-1)), first);
        EXPECT_EQ(g_minimap.getTile(at(kSide)), last);
        endSession();
    }
    m_awareRange = AwareRange();
}

// The minimap's record of a described square follows what the square ends up holding, whether its
// description ends at a marker, goes on after a creature or stops at a record that cannot be read.
TEST_F(MapMessages, MinimapRecordsADescribedSquareAsItEndsUp)
{
    const Position square(50, 50, 7);
    const auto update = [](const std::string& things) { return u8(0x69) + pos(50, 50, 7) + things; };
    const std::string setUp = update(item(Ground) + item(Box) + item(Plain) + skip(0));
    struct Case
    {
        const char* name;
        std::string message;
        std::vector<std::string> things;
    };
    const Case cases[] = {
        {"without a ground", update(item(Plain) + skip(0)), {"106"}},
        {"a ground alone", update(item(Ground) + skip(0)), {"100"}},
        {"items after a creature",
         update(item(Plain) + newCreature(0, kRat, "Rat") + item(Ground) + skip(0)),
         {"106", "Rat", "100"}},
        {"an unreadable record", update(item(Ground) + item(999)), {"100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        play({login(kBob), setUp, c.message});
        ASSERT_THAT(things(square), ElementsAreArray(c.things));
        const TilePtr& tile = g_map.getTile(square);
        const MinimapSquare expected{tile->isWalkable(true), tile->isPathable(), tile->getMinimapColorByte(),
                                     tile->getGroundSpeed()};
        EXPECT_EQ(g_minimap.getTile(square), Minimap::makeRecord(&expected));
        endSession();
    }
}

// A script told of a thing's removal may put the thing on another square: the square it left is
// recorded on the minimap as it now stands all the same.
TEST_F(MapMessages, MinimapRecordsTheSquareAThingLeftForAnother)
{
    const Position square(50, 50, 7), other(52, 50, 7);
    run("g_game.enableTileThingLuaCallback(true) "
        "function Tile.onRemoveThing(t, thing) "
        "  if t:getPosition().x == 50 then g_map.addThing(thing, {x = 52, y = 50, z = 7}, -1) end "
        "end");
    play({login(kBob), u8(0x69) + pos(50, 50, 7) + item(Ground) + skip(0),
          u8(0x6C) + pos(50, 50, 7) + u8(0) + lightMark()});
    ASSERT_THAT(things(square), IsEmpty());
    ASSERT_THAT(things(other), ElementsAre("100"));
    for (const Position& p : {square, other}) {
        const TilePtr& tile = g_map.getTile(p);
        MinimapSquare expected{};
        if (tile)
            expected = {tile->isWalkable(true), tile->isPathable(), tile->getMinimapColorByte(),
                        tile->getGroundSpeed()};
        EXPECT_EQ(g_minimap.getTile(p), Minimap::makeRecord(tile ? &expected : nullptr)) << p;
    }
    run("Tile.onRemoveThing = nil g_game.enableTileThingLuaCallback(false)");
}

// A square described again keeps a tile only while it holds something; a tile that someone else holds
// is left as the description found it, and the square gets a new one.
TEST_F(MapMessages, ASquareDescribedAgainHasATileOnlyWhileItHoldsSomething)
{
    const Position square(50, 50, 7);
    const auto update = [](const std::string& things) { return u8(0x69) + pos(50, 50, 7) + things; };
    const std::string setUp = update(item(Ground) + item(Plain) + skip(0));

    play({setUp, update(skip(0)) + lightMark()});
    EXPECT_EQ(g_map.getTile(square), nullptr);
    EXPECT_EQ(g_minimap.getTile(square), Minimap::makeRecord(nullptr));
    EXPECT_EQ(g_map.getLight().intensity, 7);
    endSession();

    // Described again with other things, and as it stands.
    for (const std::string& again : {item(Plain) + skip(0), item(Ground) + item(Plain) + skip(0)}) {
        play({{0, setUp}, {1000, update(again)}});
        const TilePtr held = g_map.getTile(square);
        ASSERT_NE(held, nullptr);
        const ThingPtr oldPlain = held->getThings().back();
        pass(2000);
        EXPECT_EQ(things(square).back(), "106");
        EXPECT_NE(g_map.getTile(square), held);
        EXPECT_NE(g_map.getTile(square)->getThings().back(), oldPlain);
        EXPECT_TRUE(held->isEmpty());
        endSession();
    }
}

} // namespace
