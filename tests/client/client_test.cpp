// The client's start and stop as the program runs them: what the start installs and what the stop
// leaves empty.
#include <client/Client.h>
#include <client/data/HealthBars.h>
#include <client/data/SpriteManager.h>
#include <client/data/ThingTypeManager.h>
#include <framework/graphics/DrawQueue.h>
#include <gtest/gtest.h>
#include <new>
#include <support/ClientApiTest.h>
#include <support/DatFiles.h>
#include <support/PngFiles.h>
#include <support/SpriteFiles.h>

namespace {

class ClientTest : public ClientApiTest
{
protected:
    void SetUp() override
    {
        // Whatever an earlier test left: only the start may install the sprite size, and no sprites
        // were loaded (an unload keeps the size of the last set). Scripts hold only its address.
        DrawQueue::setSpriteSizeFunction(nullptr);
        g_sprites.~SpriteManager();
        new (&g_sprites) SpriteManager();
        ClientApiTest::SetUp();
    }

    // A sprite set of one opaque sprite, `size` pixels a side.
    void putSprites(int size)
    {
        const std::vector<uint8> white(size_t(size * size * 4), 255);
        put("sprites.cwm",
            sprfile::cwm(1, size, {{"1", pngtest::makePng(size, size, 8, 6, pngtest::rgbaRows(size, white))}}));
        ASSERT_TRUE(g_sprites.loadSpr("/sprites"));
    }
};

// A centred outfit drawn at (0, 0)-(63, 63), fitted into (0, 0)-(127, 127): two sprites a side around its
// centre (31, 31) fill the rectangle.
Rect fittedOutfit()
{
    DrawQueue queue;
    queue.add(
        new DrawQueueItemOutfit(Rect::fromCorners(0, 0, 63, 63), nullptr, Rect(0, 0, 64, 64), Color::white, true));
    queue.fitInRect(Rect::fromCorners(0, 0, 127, 127), 0, false);
    return static_cast<const DrawQueueItemTexturedRect*>(queue.getItem(0))->getDest();
}

TEST_F(ClientTest, OutfitsFitByTheSizeOfTheLoadedSprites)
{
    // Nothing loaded: no size to fit by, the outfit stays.
    EXPECT_EQ(fittedOutfit(), Rect::fromCorners(0, 0, 63, 63));
    // 64 pixels: scale 128 / 128, the centre moves to 64.
    putSprites(64);
    EXPECT_EQ(fittedOutfit(), Rect::fromCorners(33, 33, 96, 96));
    // 32 pixels: scale 128 / 64.
    putSprites(32);
    EXPECT_EQ(fittedOutfit(), Rect::fromCorners(2, 2, 129, 129));
}

TEST_F(ClientTest, ThingTypesOfA64PixelSetDrawAtThatSize)
{
    putSprites(64);
    datfile::use(860);
    put("things.dat", datfile::file(1, {.items = 100}, {datfile::plain("", 1)}));
    ASSERT_TRUE(g_things.loadDat("/things"));
    g_drawQueue = DrawQueuePtr(new DrawQueue);
    const DrawQueueItemTexturedRect* item =
        g_things.getThingType(100, ThingCategory::Item)->draw(Point(200, 100), 0, 0, 0, 0, 0);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->getDest(), Rect::fromCorners(200, 100, 263, 163));
    EXPECT_EQ(item->getSrc().size(), Size(64, 64));
    g_drawQueue = nullptr;
}

TEST_F(ClientTest, StopEmptiesTheManagersWithoutLoadedData)
{
    // Never loaded anything: every step of the stop works on empty managers.
    Client::terminate();
    EXPECT_TRUE(g_things.getThingTypes(ThingCategory::Item).empty());
    EXPECT_EQ(g_healthBars.getHealthBarHeight(0), 0);

    Client::init();
    putSprites(32);
    g_healthBars.addHealthBackground("/none.png", 0, 0, 0, 0, 9);
    ASSERT_EQ(g_healthBars.getHealthBarHeight(1), 9);
    EXPECT_FALSE(g_things.isDatLoaded());
    EXPECT_EQ(g_things.getThingTypes(ThingCategory::Item).size(), 1u);
    Client::terminate();
    EXPECT_EQ(g_sprites.getSpritesCount(), 0);
    EXPECT_EQ(g_healthBars.getHealthBarHeight(1), 0);
    Client::init(); // the fixture stops the client once more
}

} // namespace
