// A described square's items join its tile together while no script hears of tile things, and one by
// one while scripts do. Both ways leave the same stack, positions, stack positions, light below,
// minimap record, log and game callbacks, for squares of every kind of thing.
#include <client/world/Item.h>
#include <client/world/Minimap.h>
#include <client/world/StaticText.h>
#include <gmock/gmock.h>
#include <support/MapMessagesTest.h>

using namespace mapmsg;
using ::testing::ElementsAreArray;

namespace {

constexpr uint32_t kBob = 0x10000001, kRat = 0x40000000;
// Items beyond those of MapMessages.h, by stack priority: a border, a bottom and a top item, and a
// translucent one (which lights the floor below a square of floor 7); then for the minimap, a border
// with a colour, a top item with a colour that one cannot walk through, and a plain item with a colour
// that paths avoid.
enum : uint16_t
{
    Border = kLastItem + 1,
    Bottom,
    Top,
    Glass,
    ColouredBorder,
    Wall,
    Blocking,
};

// The items above; `borderColour` is ColouredBorder's.
std::vector<std::string> stackItems(int borderColour = 0x23)
{
    using datfile::plain;
    return {plain(u8(1), 1), plain(u8(2), 1), plain(u8(3), 1), plain(u8(23), 1),
            plain(u8(1) + u8(28) + u16(borderColour), 1), plain(u8(3) + u8(12) + u8(28) + u16(0x56), 1),
            plain(u8(15) + u8(28) + u16(0x11), 1)};
}

// MapMessages.h's thing types with the items above.
bool loadStackThings(const std::filesystem::path& writeDir)
{
    return mapmsg::loadThings(writeDir, stackItems());
}

std::string login(uint32_t playerId)
{
    return u8(0x17) + u32(playerId) + u16(50) + u8(1);
}

std::string items(int id, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += item(id);
    return out;
}

class MapSquareItems : public MapMessagesTest
{
protected:
    void SetUp() override
    {
        MapMessagesTest::SetUp();
        ASSERT_TRUE(loadStackThings(m_sandbox.writeDir()));
    }

    // Everything the square's description leaves that the two ways could differ in.
    struct Outcome
    {
        std::vector<std::string> stack; // name or id, position and stack position of each thing
        std::vector<std::string> items; // count or sub-type and rarity of each item
        bool hasTile = false;
        bool lightBelow = false;
        MinimapTile minimapRecord;
        std::vector<std::string> tooMany;
        std::vector<std::string> callbacks;
    };

    Outcome describe(const std::string& things, bool unlimited, bool scriptsHear)
    {
        const Position square(50, 50, 7);
        g_game.setFeature(Kav::GameUnlimitedTileThings, unlimited);
        g_game.enableTileThingLuaCallback(scriptsHear);
        LogLines log;
        play({login(kBob), u8(0x69) + pos(50, 50, 7) + things + lightMark()});
        Outcome out = outcome(square, log);
        g_game.enableTileThingLuaCallback(false);
        endSession();
        return out;
    }

    static Outcome outcome(const Position& square, const LogLines& log)
    {
        Outcome out;
        if (const TilePtr& tile = g_map.getTile(square)) {
            out.hasTile = true;
            for (const ThingPtr& thing : tile->getThings()) {
                if (thing->isItem()) {
                    const auto item = stdext::static_pointer_cast<Item>(thing);
                    out.items.push_back(std::to_string(item->getCountOrSubType()) + "/" +
                                        std::to_string(item->getRarityId()));
                }
                const std::string name = thing->isCreature()
                                             ? stdext::static_pointer_cast<Creature>(thing)->getName()
                                             : std::to_string(thing->getId());
                out.stack.push_back(name + "@" + text(thing->getPosition()) + "#" +
                                    std::to_string(thing->getStackPos()));
            }
        }
        const TilePtr& below = g_map.getTile(Position(square.x, square.y, square.z + 1));
        out.lightBelow = below && below->hasFlag(Tile::kLowerFloorLightFlag);
        out.minimapRecord = g_minimap.getTile(square);
        for (const std::string& line : log.firstLines())
            if (line.find("too many things") != std::string::npos) out.tooMany.push_back(line);
        out.callbacks = callbacksAfterStart();
        // The first replay also changes the client version.
        std::erase_if(out.callbacks, [](const std::string& call) { return call.starts_with("onClientVersionChange("); });
        return out;
    }

    // Reading a square's things together ends it as hearing of each on its own would.
    static void expectSameEnd(const Outcome& together, const Outcome& oneByOne)
    {
        EXPECT_EQ(together.stack, oneByOne.stack);
        EXPECT_EQ(together.items, oneByOne.items);
        EXPECT_EQ(together.hasTile, oneByOne.hasTile);
        EXPECT_EQ(together.lightBelow, oneByOne.lightBelow);
        EXPECT_EQ(together.minimapRecord, oneByOne.minimapRecord);
        EXPECT_EQ(together.tooMany, oneByOne.tooMany);
        EXPECT_EQ(together.callbacks, oneByOne.callbacks);
    }

    // The square's things by address: kept ones stay the same objects.
    static std::vector<const Thing*> addresses(const Position& square)
    {
        std::vector<const Thing*> out;
        for (const ThingPtr& thing : g_map.getTile(square)->getThings())
            out.push_back(thing.get());
        return out;
    }

    static void addStaticText(const Position& square)
    {
        auto text = StaticTextPtr(new StaticText);
        text->setText("here");
        g_map.addThing(text, square, -1);
    }

    // The player walks two squares north, so that the row of (50, 51, 7) leaves the view (of 3 by 3
    // squares), and back: the square's things when it left, and when it came back. The square's
    // first item is held meanwhile when asked.
    Outcome walkBack(const std::string& first, const std::string& second, bool scriptsHear, bool holdItem)
    {
        const Position square(50, 51, 7);
        m_awareRange = AwareRange{1, 1, 1, 1};
        g_game.enableTileThingLuaCallback(scriptsHear);
        // The square among 3 by 1 or 3 by 3 squares of each of the 8 floors, the others bare.
        const auto squares = [](int count, int index, const std::string& things) {
            if (things.empty()) return skip(count - 1);
            return (index > 0 ? skip(index - 1) : "") + things + skip(count - 1 - index);
        };
        const std::string bareRow = squares(8 * 3, 0, "");
        LogLines log;
        play(std::vector<Timed>{{0, login(kBob)},
                                {0, u8(0x64) + pos(50, 50, 7) + squares(8 * 9, 5, first)},
                                {1000, u8(0x65) + bareRow},
                                {2000, u8(0x65) + bareRow},
                                {3000, u8(0x67) + bareRow},
                                {4000, u8(0x67) + squares(8 * 3, 1, second) + lightMark()}});
        ItemPtr held;
        if (holdItem) held = stdext::static_pointer_cast<Item>(g_map.getTile(square)->getThings().front());
        pass(2500);
        EXPECT_EQ(g_map.getTile(square), nullptr); // left the view with its row
        pass(2000);
        EXPECT_EQ(g_map.getLight().intensity, 7);
        Outcome out = outcome(square, log);
        if (held) {
            EXPECT_EQ(held->getPosition(), square);
            const auto& stack = g_map.getTile(square) ? g_map.getTile(square)->getThings() : std::vector<ThingPtr>();
            EXPECT_EQ(std::find(stack.begin(), stack.end(), held), stack.end());
        }
        g_game.enableTileThingLuaCallback(false);
        endSession();
        m_awareRange = AwareRange();
        return out;
    }
};

TEST_F(MapSquareItems, ItemsJoinTogetherAsTheyWouldOneByOne)
{
    const std::string rat = newCreature(0, kRat, "Rat");
    const std::string text = u16(0x60) + u8(215) + str("") + str("hi");
    struct Case
    {
        const char* name;
        std::string things;
        bool unlimited; // feature 121
        std::vector<std::string> ids; // the stack, bottom first
    };
    const Case cases[] = {
        {"every priority in order", item(Ground) + item(Border) + item(Bottom) + item(Top) + item(Plain) + skip(0),
         false, {"100", "107", "108", "109", "106"}},
        {"out of priority order, kept as sent", item(Plain) + item(Top) + item(Ground) + item(Border) + skip(0),
         false, {"106", "109", "100", "107"}},
        {"a creature between items", item(Ground) + item(Plain) + rat + item(Animated) + item(Plain) + skip(0),
         false, {"100", "106", "Rat", "105", "106"}},
        {"a static text between items", item(Ground) + text + item(Plain) + skip(0), false, {"100", "106"}},
        {"a translucent item on floor 7", item(Ground) + item(Glass) + skip(0), false, {"100", "110"}},
        {"eleven without 121", item(Ground) + items(Plain, 10) + skip(0), false,
         {"100", "106", "106", "106", "106", "106", "106", "106", "106", "106"}},
        {"twelve with a translucent last, without 121", item(Ground) + items(Plain, 10) + item(Glass) + skip(0),
         false, {"100", "106", "106", "106", "106", "106", "106", "106", "106", "106"}},
        {"twenty with 121", item(Ground) + items(Plain, 19) + skip(0), true, {}},
        {"the tile's end without a marker", item(Ground) + item(Plain) + skip(3), false, {"100", "106"}},
        {"items with a count or sub-type",
         item(Ground) + u16(Stack) + u8(5) + u32(0) + u16(Fluid) + u8(2) + u32(0) + u16(Splash) + u8(3) + u32(0) +
             item(Box) + skip(0),
         false, {"100", "101", "102", "103", "104"}},
        {"an unreadable record after items", item(Ground) + item(Plain) + item(999), false, {"100", "106"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome together = describe(c.things, c.unlimited, false);
        const Outcome oneByOne = describe(c.things, c.unlimited, true);
        expectSameEnd(together, oneByOne);

        std::vector<std::string> ids;
        for (size_t i = 0; i < together.stack.size(); ++i) {
            const std::string& entry = together.stack[i];
            ids.push_back(entry.substr(0, entry.find('@')));
            EXPECT_EQ(entry.substr(entry.find('@')), "@50,50,7#" + std::to_string(i));
        }
        if (c.unlimited)
            EXPECT_EQ(ids.size(), 20u);
        else
            EXPECT_THAT(ids, ElementsAreArray(c.ids));
    }
}

// The light below follows the whole stack: lit by a translucent item among several.
TEST_F(MapSquareItems, TranslucentItemsAmongOthersLightTheFloorBelow)
{
    EXPECT_TRUE(describe(item(Ground) + item(Glass) + item(Plain) + skip(0), false, false).lightBelow);
    EXPECT_FALSE(describe(item(Ground) + item(Plain) + skip(0), false, false).lightBelow);
}

// A square described again (its old items made over into the new ones, its emptied tile kept for them)
// ends as it would one thing at a time: the same stack, counts and rarities, no tile when nothing came,
// the same minimap record.
TEST_F(MapSquareItems, SquaresDescribedAgainEndAsTheyWouldOneByOne)
{
    const std::string again = u8(0x69) + pos(50, 50, 7);
    const std::string rat = newCreature(0, kRat, "Rat");
    const std::string fiveOf = u16(Stack) + u8(5) + u32(0), threeOf = u16(Stack) + u8(3) + u32(7);
    struct Case
    {
        const char* name;
        std::string first, second;
    };
    const Case cases[] = {
        {"the same items", item(Ground) + item(Plain) + skip(0), item(Ground) + item(Plain) + skip(0)},
        {"other items", item(Ground) + item(Plain) + item(Plain) + skip(0), item(Border) + item(Top) + skip(0)},
        {"nothing after items", item(Ground) + item(Plain) + skip(0), skip(0)},
        {"items after nothing", skip(0), item(Ground) + item(Plain) + skip(0)},
        {"more items than before", item(Ground) + skip(0), item(Ground) + item(Wall) + items(Plain, 3) + skip(0)},
        {"counts and rarity read anew", item(Ground) + fiveOf + skip(0), item(Ground) + threeOf + skip(0)},
        {"a creature among the items", item(Ground) + item(Plain) + skip(0),
         item(Ground) + rat + item(Plain) + skip(0)},
        {"a creature before", item(Ground) + rat + skip(0), item(Ground) + item(Plain) + skip(0)},
        {"coloured ground-like things", item(Plain) + skip(0), item(Ground) + item(ColouredBorder) + skip(0)},
        {"a colour under a wall", item(Ground) + skip(0),
         item(Ground) + item(ColouredBorder) + item(Wall) + item(Blocking) + skip(0)},
        {"no ground", item(Ground) + skip(0), item(ColouredBorder) + item(Blocking) + skip(0)},
        {"a coloured square emptied", item(Ground) + item(ColouredBorder) + skip(0), skip(0)},
        {"beyond the limit", item(Ground) + skip(0), item(Ground) + items(Plain, 11) + skip(0)},
        {"an unreadable record after items", item(Ground) + item(Plain) + skip(0), item(Ground) + item(999)},
        // Squares found as they stand keep their tile and items rather than emptying and filling them.
        {"the same counted items", item(Ground) + fiveOf + skip(0), item(Ground) + fiveOf + skip(0)},
        {"the same translucent items", item(Ground) + item(Glass) + skip(0), item(Ground) + item(Glass) + skip(0)},
        {"the same walled square", item(Ground) + item(ColouredBorder) + item(Wall) + item(Blocking) + skip(0),
         item(Ground) + item(ColouredBorder) + item(Wall) + item(Blocking) + skip(0)},
        {"the same square, a colour over a blocking thing",
         item(Ground) + item(Blocking) + item(ColouredBorder) + skip(0),
         item(Ground) + item(Blocking) + item(ColouredBorder) + skip(0)},
        {"the same items and one more", item(Ground) + item(Plain) + skip(0),
         item(Ground) + item(Plain) + item(Glass) + skip(0)},
        {"the same items but the last", item(Ground) + item(Glass) + item(Plain) + skip(0),
         item(Ground) + item(Glass) + skip(0)},
        {"the same items, another rarity", item(Ground) + fiveOf + skip(0),
         item(Ground) + u16(Stack) + u8(5) + u32(7) + skip(0)},
        {"the same plain items, one with a rarity", item(Ground) + item(Plain) + skip(0),
         item(Ground) + u16(Plain) + u32(7) + skip(0)},
        {"the same items, then a plain record cut short", item(Ground) + item(Plain) + skip(0),
         item(Ground) + item(Plain) + u16(Plain) + u16(0)},
        {"the same items, then a creature", item(Ground) + item(Plain) + skip(0),
         item(Ground) + item(Plain) + rat + skip(0)},
        {"the same items, then a record cut short", item(Ground) + item(Plain) + skip(0),
         item(Ground) + item(Plain) + u16(0x00)},
        {"the same items, then a far skip", item(Ground) + item(Plain) + skip(0), item(Ground) + item(Plain) + skip(3)},
        // Squares of other plain items make their old items over in place.
        {"other counts", item(Ground) + fiveOf + skip(0), item(Ground) + u16(Stack) + u8(3) + u32(0) + skip(0)},
        {"other sub-types", item(Ground) + u16(Fluid) + u8(2) + u32(0) + skip(0),
         item(Ground) + u16(Splash) + u8(3) + u32(0) + u16(Fluid) + u8(4) + u32(0) + skip(0)},
        {"a plain square made translucent", item(Ground) + item(Plain) + skip(0), item(Ground) + item(Glass) + skip(0)},
        {"a translucent square made plain", item(Ground) + item(Glass) + skip(0), item(Ground) + item(Plain) + skip(0)},
        {"a translucent square cut to its ground", item(Ground) + item(Plain) + item(Glass) + skip(0),
         item(Ground) + skip(0)},
        {"ten items made over", item(Ground) + items(Plain, 9) + skip(0), item(Ground) + items(Animated, 9) + skip(0)},
        {"ten items and one more", item(Ground) + items(Plain, 9) + skip(0), item(Ground) + items(Plain, 10) + skip(0)},
        {"other items, then a creature", item(Ground) + item(Plain) + skip(0),
         item(Ground) + item(Animated) + rat + skip(0)},
        {"other items, then a record cut short", item(Ground) + item(Plain) + skip(0),
         item(Ground) + item(Animated) + u16(Plain)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string things = c.first + again + c.second;
        const Outcome together = describe(things, false, false);
        const Outcome oneByOne = describe(things, false, true);
        expectSameEnd(together, oneByOne);
    }
    // The sums above stand for what the minimap records of these squares.
    const Outcome walled = describe(
        item(Ground) + skip(0) + again + item(Ground) + item(ColouredBorder) + item(Wall) + skip(0), false, false);
    EXPECT_EQ(walled.minimapRecord,
              (MinimapTile{uint8_t(Kav::MinimapTileWasSeen | Kav::MinimapTileNotWalkable), 0x56, 15}));
    // A colour counts only while nothing below it was other than ground-like, also on a square kept.
    const std::string overBlocking = item(Ground) + item(Blocking) + item(ColouredBorder) + skip(0);
    const Outcome kept = describe(overBlocking + again + overBlocking, false, false);
    EXPECT_EQ(kept.minimapRecord.color, 255);
    EXPECT_EQ(kept.minimapRecord.speed, 15);
    const Outcome emptied = describe(item(Ground) + skip(0) + again + skip(0), false, false);
    EXPECT_FALSE(emptied.hasTile);
    EXPECT_EQ(emptied.minimapRecord, Minimap::kEmptyRecord);
}

// Squares described again under each shape of item records that the features give: whether read a
// whole record at a time ahead of the tile or one field at a time, each square ends as it would one
// thing at a time.
TEST_F(MapSquareItems, SquaresDescribedAgainEndAsTheyWouldOneByOneUnderEachRecordShape)
{
    using enum Kav::GameFeature;
    const std::vector<Kav::GameFeature> shapes[] = {
        {},
        {GameThingMarks},
        {GameCountU16},
        {GameItemAnimationPhase},
        {GameItemCustomAttributes},
        {GameContainerQuickLoot},
        {GameThingMarks, GameCountU16, GameItemAnimationPhase, GameItemCustomAttributes, GameContainerQuickLoot},
    };
    const std::string again = u8(0x69) + pos(50, 50, 7);
    for (const auto& features : shapes) {
        const auto on = [&](Kav::GameFeature feature) {
            return std::find(features.begin(), features.end(), feature) != features.end();
        };
        // An item record under these features: a count or sub-type where the type takes one, quick loot
        // flags (behind a byte) for a box, custom attributes by their number.
        const auto record = [&](int id, uint32_t count = 1, uint32_t rarity = 0, int attributes = 0,
                                const std::string& loot = u8(0)) {
            std::string out = u16(id);
            if (on(GameThingMarks)) out += u8(0);
            if (id == Stack)
                out += on(GameCountU16) ? u16(count) : u8(count);
            else if (id == Fluid || id == Splash)
                out += u8(count);
            else if (id == Box && on(GameContainerQuickLoot))
                out += loot;
            if (id == Animated && on(GameItemAnimationPhase)) out += u8(1);
            out += u32(rarity);
            if (on(GameItemCustomAttributes)) {
                out += u16(attributes);
                for (int i = 0; i < attributes; ++i)
                    out += u16(i + 1) + u64(7);
            }
            return out;
        };
        const std::string all = record(Ground) + record(Stack, 5) + record(Fluid, 2) + record(Box) + record(Animated) +
                                record(Plain) + skip(0);
        struct Case
        {
            const char* name;
            std::string second;
        };
        const Case cases[] = {
            {"the same items", all},
            {"another count", record(Ground) + record(Stack, 3) + record(Fluid, 2) + record(Box) + skip(0)},
            {"a count beyond a byte", record(Ground) + record(Stack, 300) + skip(0)},
            {"another sub-type", record(Ground) + record(Stack, 5) + record(Fluid, 4) + skip(0)},
            {"a rarity", record(Ground) + record(Stack, 5, 9) + skip(0)},
            {"custom attributes", record(Ground) + record(Plain, 1, 0, 2) + skip(0)},
            {"quick loot flags", record(Ground) + record(Box, 1, 0, 0, u8(1) + u32(4)) + skip(0)},
            {"no quick loot flags behind the byte", record(Ground) + record(Box, 1, 0, 0, u8(1) + u32(0)) + skip(0)},
            {"a record cut short", record(Ground) + record(Stack, 5).substr(0, 3)},
            {"a record cut short at its end", record(Ground) + record(Plain).substr(0, 5)},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::PrintToString(std::vector<int>(features.begin(), features.end())) + " " + c.name);
            const auto describeWith = [&](bool scriptsHear) {
                for (const Kav::GameFeature feature : features)
                    g_game.enableFeature(feature);
                Outcome out = describe(all + again + c.second, false, scriptsHear);
                for (const Kav::GameFeature feature : features)
                    g_game.disableFeature(feature);
                return out;
            };
            const Outcome together = describeWith(false), oneByOne = describeWith(true);
            expectSameEnd(together, oneByOne);
        }
        // The same items stand as they were described: six of them, the counts read.
        for (const Kav::GameFeature feature : features)
            g_game.enableFeature(feature);
        const Outcome same = describe(all + again + all, false, false);
        for (const Kav::GameFeature feature : features)
            g_game.disableFeature(feature);
        EXPECT_THAT(same.items, ElementsAreArray({"1/0", "5/0", "2/0", "1/0", "1/0", "1/0"}));
    }
}

// Before its things a square may carry the server's ground speed (feature 90) and an environment effect
// (feature 13). A square of items described again with nothing after these is emptied: it has no tile
// unless the speed makes one, whether or not scripts hear of its things.
TEST_F(MapSquareItems, ASquareDescribedAgainWithNothingAfterItsHeadIsEmptied)
{
    using enum Kav::GameFeature;
    const std::string again = u8(0x69) + pos(50, 50, 7);
    struct Case
    {
        const char* name;
        std::vector<Kav::GameFeature> features;
        std::string head;
        bool hasTile;
    };
    const Case cases[] = {
        {"an environment effect", {GameEnvironmentEffect}, u16(0), false},
        {"a ground speed", {GameNewWalking}, u16(150) + u8(0), true},
        {"both", {GameNewWalking, GameEnvironmentEffect}, u16(150) + u8(0) + u16(0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string things = c.head + item(Ground) + item(Plain) + skip(0) + again + c.head + skip(0);
        const auto describeWith = [&](bool scriptsHear) {
            for (const Kav::GameFeature feature : c.features)
                g_game.enableFeature(feature);
            Outcome out = describe(things, false, scriptsHear);
            for (const Kav::GameFeature feature : c.features)
                g_game.disableFeature(feature);
            return out;
        };
        const Outcome together = describeWith(false), oneByOne = describeWith(true);
        EXPECT_EQ(together.hasTile, c.hasTile);
        EXPECT_EQ(oneByOne.hasTile, c.hasTile);
        EXPECT_TRUE(together.stack.empty());
        if (!c.hasTile) EXPECT_EQ(together.minimapRecord, Minimap::kEmptyRecord);
    }
}

// An old item that something else still holds, or that carries a mark, is not made over: the square
// gets a new one and the old one stays as it was.
TEST_F(MapSquareItems, OldItemsHeldOrMarkedStayAsTheyWere)
{
    const Position square(50, 50, 7);
    const std::string describe = u8(0x69) + pos(50, 50, 7);
    // The count read again: another one, and the same (the square then stands as it was described).
    for (const uint8_t count : {3, 5}) {
        SCOPED_TRACE(count);
        play(std::vector<Timed>{
            {0, login(kBob)},
            {0, describe + item(Ground) + u16(Stack) + u8(5) + u32(0) + skip(0)},
            {500, describe + item(Ground) + u16(Stack) + u8(count) + u32(0) + skip(0) + lightMark()}});
        ASSERT_THAT(things(square), ElementsAreArray({"100", "101"}));
        g_map.getTile(square)->getThings()[0]->setMarked("red");
        const ItemPtr held = stdext::static_pointer_cast<Item>(g_map.getTile(square)->getThings()[1]);
        pass(1000);
        ASSERT_EQ(g_map.getLight().intensity, 7);
        ASSERT_THAT(things(square), ElementsAreArray({"100", "101"}));
        const auto& stack = g_map.getTile(square)->getThings();
        EXPECT_FALSE(stack[0]->isMarked());
        EXPECT_NE(stack[1], held);
        EXPECT_EQ(stdext::static_pointer_cast<Item>(stack[1])->getCountOrSubType(), count);
        EXPECT_EQ(held->getCountOrSubType(), 5);
        EXPECT_EQ(held->getPosition(), square);
        endSession();
    }
}

// A square described again as it stands ends as the emptying and refill would leave it: the same items
// (made over in place), the plain static text of the square gone, the server's speed read anew, the
// light below back, the minimap's record.
TEST_F(MapSquareItems, ASquareDescribedAsItStandsKeepsItsTileAndItems)
{
    const Position square(50, 50, 7);
    const std::string describe = u8(0x69) + pos(50, 50, 7);
    const std::string stack = item(Ground) + u16(Stack) + u8(5) + u32(0) + item(Glass);
    for (const bool newWalking : {false, true}) {
        SCOPED_TRACE(newWalking);
        g_game.setFeature(Kav::GameNewWalking, newWalking);
        const auto speed = [newWalking](int value) { return newWalking ? u16(value) + u8(value & 1) : ""; };
        play(std::vector<Timed>{{0, login(kBob)},
                                {0, describe + speed(150) + stack + skip(0)},
                                {500, describe + speed(151) + stack + skip(0) + lightMark()}});
        ASSERT_NE(g_map.getTile(square), nullptr);
        // Held by nothing here: a hold would make them ones to replace.
        const std::vector<const Thing*> before = addresses(square);
        addStaticText(square);
        ASSERT_NE(g_map.getStaticTextAt(square), nullptr);
        g_map.getOrCreateTile(Position(50, 50, 8))->remFlag(Tile::kLowerFloorLightFlag);
        pass(1000);
        ASSERT_EQ(g_map.getLight().intensity, 7);
        const TilePtr tile = g_map.getTile(square);
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(addresses(square), before);
        EXPECT_THAT(things(square), ElementsAreArray({"100", "101", "110"}));
        EXPECT_EQ(stdext::static_pointer_cast<Item>(tile->getThings()[1])->getCountOrSubType(), 5);
        EXPECT_EQ(tile->getServerGroundSpeed(), newWalking ? 151 : 0);
        EXPECT_EQ(tile->isBlocking(), newWalking);
        EXPECT_EQ(g_map.getStaticTextAt(square), nullptr);
        EXPECT_TRUE(g_map.getTile(Position(50, 50, 8))->hasFlag(Tile::kLowerFloorLightFlag));
        const MinimapSquare expected{tile->isWalkable(true), tile->isPathable(), tile->getMinimapColorByte(),
                                     tile->getGroundSpeed()};
        EXPECT_EQ(g_minimap.getTile(square), Minimap::makeRecord(&expected));
        endSession();
    }
    g_game.setFeature(Kav::GameNewWalking, false);
}

// A square described again whose message ends early (before its first thing, in the middle of an id
// or a record, after whole records, at a marker cut short) ends as it would one thing at a time: the
// same things, minimap record and logged error.
TEST_F(MapSquareItems, SquaresDescribedAgainThatEndEarlyEndAsTheyWouldOneByOne)
{
    const std::string setUp = u8(0x69) + pos(50, 50, 7) + item(Ground) + item(Plain) + skip(0);
    const std::string again = u8(0x69) + pos(50, 50, 7);
    struct Case
    {
        const char* name;
        std::string things;
    };
    const Case cases[] = {
        {"no byte left", ""},
        {"half an id", u8(Ground & 0xFF)},
        {"an id without its record", u16(Ground)},
        {"a record cut short", item(Ground).substr(0, 4)},
        {"a whole record, then nothing", item(Ground)},
        {"the same items, then nothing", item(Ground) + item(Plain)},
        {"the same items, then half a marker", item(Ground) + item(Plain) + u8(0)},
    };
    const auto describeAgain = [&](const Case& c, bool scriptsHear) {
        g_game.enableTileThingLuaCallback(scriptsHear);
        LogLines log;
        play({login(kBob), setUp, again + c.things});
        Outcome out = outcome(Position(50, 50, 7), log);
        std::vector<std::string> lines = log.firstLines();
        g_game.enableTileThingLuaCallback(false);
        endSession();
        return std::pair(out, lines);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [quiet, quietLog] = describeAgain(c, false);
        const auto [heard, heardLog] = describeAgain(c, true);
        expectSameEnd(quiet, heard);
        EXPECT_EQ(quietLog, heardLog);
        EXPECT_FALSE(quietLog.empty()); // every case is a message cut short
    }
}

// A square described again with other plain items ends as the emptying and refill leave it: its old items
// made over in order, the surplus gone, the server's speed read anew, the plain static text gone.
TEST_F(MapSquareItems, ASquareDescribedWithOtherItemsMakesItsOldItemsOver)
{
    const Position square(50, 50, 7);
    const std::string describe = u8(0x69) + pos(50, 50, 7);
    for (const bool newWalking : {false, true}) {
        SCOPED_TRACE(newWalking);
        g_game.setFeature(Kav::GameNewWalking, newWalking);
        const auto speed = [newWalking](int value) { return newWalking ? u16(value) + u8(value & 1) : ""; };
        play(std::vector<Timed>{{0, login(kBob)},
                                {0, describe + speed(150) + item(Ground) + item(Plain) + item(Plain) + skip(0)},
                                {500, describe + speed(151) + item(Border) + u16(Stack) + u8(4) + u32(0) + skip(0) +
                                          lightMark()}});
        ASSERT_NE(g_map.getTile(square), nullptr);
        const std::vector<const Thing*> before = addresses(square);
        addStaticText(square);
        pass(1000);
        ASSERT_EQ(g_map.getLight().intensity, 7);
        const TilePtr tile = g_map.getTile(square);
        ASSERT_NE(tile, nullptr);
        EXPECT_THAT(things(square), ElementsAreArray({"107", "101"}));
        ASSERT_EQ(tile->getThings().size(), 2u);
        EXPECT_EQ(tile->getThings()[0].get(), before[0]);
        EXPECT_EQ(tile->getThings()[1].get(), before[1]);
        for (const ThingPtr& thing : tile->getThings())
            EXPECT_EQ(thing->getPosition(), square);
        EXPECT_EQ(stdext::static_pointer_cast<Item>(tile->getThings()[1])->getCountOrSubType(), 4);
        EXPECT_EQ(tile->getServerGroundSpeed(), newWalking ? 151 : 0);
        EXPECT_EQ(tile->isBlocking(), newWalking);
        EXPECT_EQ(g_map.getStaticTextAt(square), nullptr);
        endSession();
    }
    g_game.setFeature(Kav::GameNewWalking, false);
}

// A square that left the view and comes back ends as it would had scripts heard of each thing (which
// takes it the plain way): as it stood when it left, or as described anew.
TEST_F(MapSquareItems, SquaresComingBackIntoViewEndAsTheyWouldOneByOne)
{
    const std::string fiveOf = u16(Stack) + u8(5) + u32(0), threeOf = u16(Stack) + u8(3) + u32(0);
    struct Case
    {
        const char* name;
        std::string first, second;
        bool holdItem;
    };
    const Case cases[] = {
        {"as it left", item(Ground) + item(Plain), item(Ground) + item(Plain), false},
        {"as it left, counted", item(Ground) + fiveOf, item(Ground) + fiveOf, false},
        {"as it left, translucent", item(Ground) + item(Glass), item(Ground) + item(Glass), false},
        {"as it left, walled", item(Ground) + item(ColouredBorder) + item(Wall), item(Ground) + item(ColouredBorder) + item(Wall), false},
        {"another count", item(Ground) + fiveOf, item(Ground) + threeOf, false},
        {"one item more", item(Ground), item(Ground) + item(Plain), false},
        {"one item less", item(Ground) + item(Plain), item(Ground), false},
        {"other items", item(Ground) + item(Glass), item(Border) + item(Top), false},
        {"bare", item(Ground) + item(Plain), "", false},
        {"with a creature", item(Ground) + item(Plain), item(Ground) + item(Plain) + newCreature(0, kRat, "Rat"), false},
        {"as it left, an item held", item(Ground) + item(Plain), item(Ground) + item(Plain), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome quiet = walkBack(c.first, c.second, false, c.holdItem);
        const Outcome heard = walkBack(c.first, c.second, true, c.holdItem);
        EXPECT_EQ(quiet.stack, heard.stack);
        EXPECT_EQ(quiet.items, heard.items);
        EXPECT_EQ(quiet.hasTile, heard.hasTile);
        EXPECT_EQ(quiet.hasTile, !c.second.empty());
        EXPECT_EQ(quiet.lightBelow, heard.lightBelow);
        EXPECT_EQ(quiet.minimapRecord, heard.minimapRecord);
        EXPECT_EQ(quiet.callbacks, heard.callbacks);
    }
}

// With the aware range at 3 by 3, a square that leaves the view and comes back as it left takes back its
// things from the dropped squares; a view described 32 squares south of the first one lands every
// square where a square of the old view waits, with the same things, and takes none of them.
TEST_F(MapSquareItems, ASquareTakesBackOnlyItsOwnThingsFromTheDroppedSquares)
{
    m_awareRange = AwareRange{1, 1, 1, 1};
    const Position square(50, 51, 7), sameLowBits(50, 83, 7);
    std::string view;
    for (int i = 0; i < 8 * 9; ++i)
        view += item(Ground) + skip(0);
    // The player walks two squares north, so that the square's row leaves the view, and back.
    const std::string bareRow = skip(8 * 3 - 1), backRow = skip(0) + item(Ground) + skip(8 * 3 - 2);
    play(std::vector<Timed>{{0, login(kBob)},
                            {0, u8(0x64) + pos(50, 50, 7) + view},
                            {1000, u8(0x65) + bareRow},
                            {2000, u8(0x65) + bareRow},
                            {3000, u8(0x67) + bareRow},
                            {4000, u8(0x67) + backRow + lightMark()}});
    std::vector<const Thing*> before = addresses(square);
    pass(2500);
    EXPECT_EQ(g_map.getTile(square), nullptr);
    pass(2000);
    ASSERT_EQ(g_map.getLight().intensity, 7);
    ASSERT_NE(g_map.getTile(square), nullptr);
    EXPECT_EQ(addresses(square), before);
    endSession();

    play(std::vector<Timed>{{0, login(kBob)},
                            {0, u8(0x64) + pos(50, 50, 7) + view},
                            {1000, u8(0x64) + pos(50, 82, 7) + view + lightMark()}});
    before = addresses(square);
    pass(1500);
    ASSERT_EQ(g_map.getLight().intensity, 7);
    EXPECT_EQ(g_map.getTile(square), nullptr);
    const TilePtr& tile = g_map.getTile(sameLowBits);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->getPosition(), sameLowBits);
    EXPECT_NE(addresses(sameLowBits), before);
    endSession();
    m_awareRange = AwareRange();
}

// Whole views described again, with the aware range at 3 by 3: many squares of the same item types on
// each floor, the stacks of the first description moved along by some squares, bare squares and a
// creature between them, also where the view spans the borders of sectors and minimap blocks. Every
// square ends as it would one thing at a time.
TEST_F(MapSquareItems, ViewsDescribedAgainEndAsTheyWouldOneByOne)
{
    const std::string stacks[] = {
        item(Ground) + item(Plain),
        item(Ground) + u16(Stack) + u8(5) + u32(0),
        item(Ground) + u16(Stack) + u8(3) + u32(0),
        item(Ground) + item(Glass),
        "",
        item(Ground) + item(ColouredBorder) + item(Wall),
        item(Ground) + item(Glass) + item(Plain),
        item(Border) + item(Top),
        item(Ground) + u16(Fluid) + u8(2) + u32(0),
        item(Ground) + item(Animated),
        "",
    };
    constexpr int kSquares = 8 * 9;
    const std::string rat = newCreature(0, kRat, "Rat");
    // The view's squares, floor 7 first, each the stack `shift` on from its index; bare ones skipped.
    const auto view = [&](int x, int y, int shift, int creatureAt) {
        std::string out = u8(0x64) + pos(x, y, 7);
        int bare = 0;
        for (int i = 0; i < kSquares; ++i) {
            std::string things = stacks[size_t(i + shift) % std::size(stacks)];
            if (i == creatureAt) things += rat;
            if (things.empty()) {
                ++bare;
                continue;
            }
            out += (i == bare ? (bare > 0 ? skip(bare - 1) : "") : skip(bare)) + things;
            bare = 0;
        }
        return out + skip(bare);
    };
    struct Case
    {
        const char* name;
        int firstShift, secondShift;
        int creatureAt; // -1: none
        int x = 50, y = 50; // the centre
    };
    // Sectors are 32 squares wide, minimap blocks 64.
    const Case cases[] = {
        {"as they stood", 0, 0, -1},
        {"each square the next one's stack", 0, 1, -1},
        {"stacks moved by three", 0, 3, -1},
        {"a creature among them", 0, 1, 30},
        {"as they stood but a creature", 2, 2, 50},
        {"as they stood, across sectors and blocks", 0, 0, -1, 64, 64},
        {"moved along, across sectors and blocks", 0, 1, -1, 64, 64},
        {"a creature among them, across sectors", 0, 3, 40, 32, 95},
    };
    const auto describeTwice = [&](const Case& c, bool scriptsHear) {
        m_awareRange = AwareRange{1, 1, 1, 1};
        g_game.enableTileThingLuaCallback(scriptsHear);
        LogLines log;
        play({login(kBob), view(c.x, c.y, c.firstShift, -1) + view(c.x, c.y, c.secondShift, c.creatureAt) +
                               lightMark()});
        std::vector<Outcome> out;
        for (int z = 7; z >= 0; --z)
            for (int x = c.x - 1; x <= c.x + 1; ++x)
                for (int y = c.y - 1; y <= c.y + 1; ++y)
                    out.push_back(outcome(Position(x + 7 - z, y + 7 - z, int16_t(z)), log));
        g_game.enableTileThingLuaCallback(false);
        endSession();
        m_awareRange = AwareRange();
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Outcome> quiet = describeTwice(c, false), heard = describeTwice(c, true);
        ASSERT_EQ(quiet.size(), heard.size());
        for (size_t i = 0; i < quiet.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(quiet[i].stack, heard[i].stack);
            EXPECT_EQ(quiet[i].items, heard[i].items);
            EXPECT_EQ(quiet[i].hasTile, heard[i].hasTile);
            EXPECT_EQ(quiet[i].lightBelow, heard[i].lightBelow);
            EXPECT_EQ(quiet[i].minimapRecord, heard[i].minimapRecord);
        }
    }
}

// A view's squares learn their item types afresh: thing types loaded again between two views leave a
// square described again with the record its items now give.
TEST_F(MapSquareItems, AViewDescribedAgainAfterTheTypesChangeTakesTheNewTypes)
{
    const Position square(50, 50, 7);
    m_awareRange = AwareRange{1, 1, 1, 1};
    // The square fifth of floor 7's 3 by 3, the rest bare.
    const std::string view =
        u8(0x64) + pos(50, 50, 7) + skip(3) + item(Ground) + item(ColouredBorder) + skip(8 * 9 - 5);
    // The second view describes the square again, reading its types; the third does after they change.
    play(std::vector<Timed>{{0, login(kBob)}, {0, view}, {0, view}, {1000, view + lightMark()}});
    const Tile* const tile = g_map.getTile(square).get(); // not held: a held tile is not kept
    ASSERT_NE(tile, nullptr);
    const MinimapTile before = g_minimap.getTile(square);
    // Loaded straight: loadThings would reset the session's features.
    std::ofstream(m_sandbox.writeDir() / "mapmsg.dat", std::ios::binary) << thingFile(stackItems(0x56));
    ASSERT_TRUE(g_things.loadDat("/mapmsg.dat"));
    pass(2000);
    EXPECT_EQ(g_map.getLight().intensity, 7);
    ASSERT_EQ(g_map.getTile(square).get(), tile); // kept: the same records
    const MinimapSquare now = tile->getMinimapSquare();
    EXPECT_NE(Minimap::makeRecord(&now), before);
    EXPECT_EQ(g_minimap.getTile(square), Minimap::makeRecord(&now));
    endSession();
    m_awareRange = AwareRange();
}

} // namespace
