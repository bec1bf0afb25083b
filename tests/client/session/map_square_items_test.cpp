// A described square's items join its tile together while no script hears of tile things, and one by
// one while scripts do. Both ways leave the same stack, positions, stack positions, light below,
// minimap record, log and game callbacks, for squares of every kind of thing.
#include <client/world/Item.h>
#include <client/world/Minimap.h>
#include <gmock/gmock.h>
#include <support/MapMessagesTest.h>

using namespace mapmsg;
using ::testing::ElementsAreArray;

namespace {

constexpr uint32_t kBob = 0x10000001, kRat = 0x40000000;
// Items beyond those of MapMessages.h, by stack priority: a border, a bottom and a top item, and a
// translucent one (which lights the floor below a square of floor 7).
enum : uint16_t
{
    Border = kLastItem + 1,
    Bottom,
    Top,
    Glass,
};

// MapMessages.h's thing types with the four items above.
bool loadStackThings(const std::filesystem::path& writeDir)
{
    using datfile::plain;
    return mapmsg::loadThings(writeDir, {plain(u8(1), 1), plain(u8(2), 1), plain(u8(3), 1), plain(u8(23), 1)});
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
        Outcome out;
        if (const TilePtr& tile = g_map.getTile(square)) {
            for (const ThingPtr& thing : tile->getThings()) {
                const std::string name = thing->isCreature()
                                             ? stdext::static_pointer_cast<Creature>(thing)->getName()
                                             : std::to_string(thing->getId());
                out.stack.push_back(name + "@" + text(thing->getPosition()) + "#" +
                                    std::to_string(thing->getStackPos()));
            }
        }
        const TilePtr& below = g_map.getTile(Position(50, 50, 8));
        out.lightBelow = below && below->hasFlag(Tile::kLowerFloorLightFlag);
        out.minimapRecord = g_minimap.getTile(square);
        for (const std::string& line : log.firstLines())
            if (line.find("too many things") != std::string::npos) out.tooMany.push_back(line);
        out.callbacks = callbacksAfterStart();
        // The first replay also changes the client version.
        std::erase_if(out.callbacks, [](const std::string& call) { return call.starts_with("onClientVersionChange("); });
        g_game.enableTileThingLuaCallback(false);
        endSession();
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
        EXPECT_EQ(together.stack, oneByOne.stack);
        EXPECT_EQ(together.lightBelow, oneByOne.lightBelow);
        EXPECT_EQ(together.minimapRecord, oneByOne.minimapRecord);
        EXPECT_EQ(together.tooMany, oneByOne.tooMany);
        EXPECT_EQ(together.callbacks, oneByOne.callbacks);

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

} // namespace
