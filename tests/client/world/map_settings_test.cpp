// The map's attributes, its display switches (zones, animations) and the search for items by id over
// the whole map, with its count of matches.
#include <client/world/Effect.h>
#include <client/world/Tile.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <support/MapWorld.h>

using namespace worldtiles;
using namespace mapworld;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using MapSettingsTest = MapTest;

TEST_F(MapSettingsTest, AttributesDefaultToNothing)
{
    EXPECT_EQ(g_map.getHouseFile(), "");
    EXPECT_EQ(g_map.getSpawnFile(), "");
    EXPECT_THAT(g_map.getDescriptions(), IsEmpty());
    EXPECT_EQ(g_map.getSize(), Size(0, 0));

    g_map.setHouseFile("houses.xml");
    g_map.setSpawnFile("spawns.xml");
    g_map.setDescription("first");
    // This call replaces "first" rather than adding to it, and the text is split at its line
    // breaks; the break at its end leaves the empty third entry checked below.
    g_map.setDescription("Saved with the editor\nby someone\n");
    // Only the width is set here, so the size reads 2048 by 0 until the height follows.
    g_map.setWidth(2048);
    EXPECT_EQ(g_map.getHouseFile(), "houses.xml");
    EXPECT_EQ(g_map.getSpawnFile(), "spawns.xml");
    EXPECT_THAT(g_map.getDescriptions(), ElementsAre("Saved with the editor", "by someone", ""));
    EXPECT_EQ(g_map.getSize(), Size(2048, 0));
    g_map.setHeight(65535);
    EXPECT_EQ(g_map.getSize(), Size(2048, 65535));
    g_map.clearDescriptions();
    EXPECT_THAT(g_map.getDescriptions(), IsEmpty());
}

TEST_F(MapSettingsTest, ZonesAndTheirColours)
{
    const Color red(255, 0, 0, 255);
    EXPECT_FALSE(g_map.showZones());
    g_map.setShowZones(true);
    EXPECT_TRUE(g_map.showZone(1) && g_map.showZone(64) && g_map.showZone(65));
    g_map.setShowZones(false);
    EXPECT_FALSE(g_map.showZones());

    g_map.setShowZone(2, true);
    // With zone 2 already chosen, turning zones on keeps that choice; with none chosen, as above,
    // it showed 1, 64 and 65 alike.
    g_map.setShowZones(true);
    EXPECT_TRUE(g_map.showZone(2));
    EXPECT_FALSE(g_map.showZone(1)) << "a zone was shown already";
    g_map.setShowZones(false);
    g_map.setShowZone(1, true);
    // Zones are bits: 65 is 64 + 1, and with 64 hidden the answer is false although zone 1 was
    // just turned on.
    EXPECT_FALSE(g_map.showZone(65));
    EXPECT_TRUE(g_map.showZone(0)) << "no bits: all of them shown";

    g_map.setZoneColor(4, red);
    EXPECT_EQ(g_map.getZoneColor(4), Color::alpha) << "hidden: nothing stored";
    g_map.setShowZone(4, true);
    g_map.setZoneColor(4, red);
    g_map.setShowZone(4, false);
    EXPECT_EQ(g_map.getZoneColor(4), red);
    // 5 is 4 + 1. Zone 1 is still on from above but 4 was just hidden, and one hidden bit is
    // enough to refuse the colour. The red stored for 4 while it was shown outlives the hiding.
    g_map.setZoneColor(5, Color::white);
    EXPECT_EQ(g_map.getZoneColor(5), Color::alpha) << "zone 4 of 5 is hidden";

    g_map.setZoneOpacity(0.35f);
    EXPECT_EQ(g_map.getZoneOpacity(), 0.35f);
}

TEST_F(MapSettingsTest, AnimationsAreShownFromStartAndAlwaysForced)
{
    EXPECT_FALSE(g_map.isShowingAnimations());
    g_map.init();
    EXPECT_TRUE(g_map.isShowingAnimations());
    g_map.setShowAnimations(false);
    EXPECT_FALSE(g_map.isShowingAnimations());
    g_map.setForceShowAnimations(false);
    EXPECT_TRUE(g_map.isForcingAnimations());
}

TEST_F(MapSettingsTest, ItemsByIdComeOnePerSquareAndEveryMatchCounts)
{
    // The squares are filled out of order, yet the results come in the map's own order, floor 6
    // before floor 7.
    const Position upper(5, 5, 6), twice(10, 10, 7), once(11, 10, 7), groundOnly(12, 10, 7);
    for (const Position& pos : {once, twice, twice, upper})
        g_map.addThing(Item::create(Plain, 1), pos);
    g_map.addThing(Item::create(Ground, 1), groundOnly);
    const EffectPtr effect(new Effect);
    effect->setId(1);
    g_map.addThing(effect, Position(13, 10, 7));

    const auto found = [](uint32 max) {
        std::vector<std::string> squares;
        for (const auto& [pos, item] : g_map.findItemsById(Plain, max)) {
            EXPECT_EQ(item->getTile()->getItems().front(), item) << "the square's first";
            squares.push_back(text(pos));
        }
        return squares;
    };
    // Matches count in map order: (5, 5, 6) is 1, the two items of (10, 10, 7) are 2 and 3, (11,
    // 10, 7) is 4. A limit of 3 is therefore used up before the last square, and a limit of 0
    // still yields one.
    const struct
    {
        // Unsigned over its whole range: 0x80000000 in the last case would be negative as a signed
        // 32-bit number and end the search too early.
        uint32 max;
        std::vector<std::string> squares;
    } cases[] = {
        {0, {"5,5,6"}},
        {1, {"5,5,6"}},
        {2, {"5,5,6", "10,10,7"}},
        {3, {"5,5,6", "10,10,7"}}, // the second item of (10, 10, 7) counted
        {4, {"5,5,6", "10,10,7", "11,10,7"}},
        {0x80000000u, {"5,5,6", "10,10,7", "11,10,7"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(found(c.max), c.squares) << c.max;
    EXPECT_THAT(g_map.findItemsById(Last + 1, 10), IsEmpty());
}

} // namespace
