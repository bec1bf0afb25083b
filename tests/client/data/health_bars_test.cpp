// Health-bar backgrounds as the client starts them: the empty entry 0 of each list, ids in the order
// of adding, ids without an entry read as empty, images fetched through the texture cache, and a file
// that does not load kept as an entry without an image.
#include <client/Client.h>
#include <client/data/HealthBars.h>
#include <framework/graphics/Texture.h>
#include <framework/graphics/TextureManager.h>
#include <framework/scripting/LuaInterface.h>
#include <gtest/gtest.h>
#include <memory>
#include <support/Files.h>
#include <support/LogLines.h>
#include <support/LuaTest.h>
#include <support/PngFiles.h>
#include <support/WriteDirSandbox.h>

namespace {

// The client starts with its Lua names, so a Lua state is open around each test.
class HealthBarsTest : public OpenLuaTest
{
protected:
    void SetUp() override
    {
        OpenLuaTest::SetUp();
        sandbox = std::make_unique<WriteDirSandbox>("healthbars");
        ASSERT_TRUE(sandbox->ok());
        Client::init();
    }
    void TearDown() override
    {
        Client::terminate();
        g_textures.clearCache();
        sandbox.reset();
        OpenLuaTest::TearDown();
    }
    // A w x h opaque white picture.
    void writePng(const std::string& name, int w, int h)
    {
        writeFile(sandbox->writeDir() / name,
                  pngtest::makePng(w, h, 8, 6, pngtest::rgbaRows(w, std::vector<uint8>(size_t(w * h * 4), 255))));
    }

    std::unique_ptr<WriteDirSandbox> sandbox;
};

TEST_F(HealthBarsTest, EmptyEntriesAndIdsInOrderOfAdding)
{
    for (int id : {-1, 0, 1, 2}) {
        EXPECT_EQ(g_healthBars.getHealthBarPath(id), "") << id;
        EXPECT_EQ(g_healthBars.getManaBarOffset(id), Point(0, 0)) << id;
        EXPECT_EQ(g_healthBars.getHealthBarOffsetBar(id), Point(0, 0)) << id;
        EXPECT_EQ(g_healthBars.getHealthBarHeight(id), 0) << id;
        EXPECT_FALSE(g_healthBars.healthBackground(id)) << id;
    }

    writePng("bar.png", 4, 2);
    g_healthBars.addManaBackground("/bar.png", 1, 2, 3, 4, 5);
    EXPECT_EQ(g_healthBars.getManaBarPath(1), "/bar.png");
    EXPECT_EQ(g_healthBars.getManaBarOffset(1), Point(1, 2));
    EXPECT_EQ(g_healthBars.getManaBarOffsetBar(1), Point(3, 4));
    EXPECT_EQ(g_healthBars.getManaBarHeight(1), 5);
    EXPECT_EQ(g_healthBars.getHealthBarPath(1), ""); // the health list is untouched

    // More than the 20 places reserved; every image is the cached texture of its file.
    for (int i = 1; i <= 25; ++i)
        g_healthBars.addHealthBackground("/bar.png", -i, 0, 0, i, i);
    EXPECT_EQ(g_healthBars.getHealthBarOffset(25), Point(-25, 0));
    EXPECT_EQ(g_healthBars.getHealthBarHeight(25), 25);
    EXPECT_EQ(g_healthBars.getHealthBarHeight(26), 0);
    const HealthBarPtr bar = g_healthBars.healthBackground(7);
    ASSERT_TRUE(bar && bar->getTexture());
    EXPECT_EQ(bar->getTexture(), g_textures.getTexture("/bar.png"));
    EXPECT_EQ(bar->getTexture()->getWidth(), 4);
    EXPECT_EQ(g_healthBars.manaBackground(1)->getTexture(), bar->getTexture());

    // Shutting down empties both lists; starting again gives the empty entries back.
    Client::terminate();
    EXPECT_EQ(g_healthBars.getManaBarHeight(1), 0);
    Client::init();
    g_healthBars.addHealthBackground("/bar.png", 0, 0, 0, 0, 9);
    EXPECT_EQ(g_healthBars.getHealthBarHeight(1), 9);
    EXPECT_EQ(g_healthBars.getHealthBarHeight(2), 0);
}

TEST_F(HealthBarsTest, ImagesThatDoNotLoadLeaveEntriesWithoutTexture)
{
    writeFile(sandbox->writeDir() / "broken.png", pngtest::signature() + "garbage");
    const LogLines log;
    g_healthBars.addHealthBackground("/missing.png", 0, -10, 2, 3, 4);
    g_healthBars.addHealthBackground("/broken.png", 0, 0, 0, 0, 1);
    EXPECT_TRUE(log.contains("ERROR: Unable to load texture '/missing.png'")) << ::testing::PrintToString(log.lines());

    // The ids stay in order and the drawing code finds entries without an image.
    EXPECT_EQ(g_healthBars.getHealthBarPath(1), "/missing.png");
    EXPECT_EQ(g_healthBars.getHealthBarOffset(1), Point(0, -10));
    EXPECT_EQ(g_healthBars.getHealthBarPath(2), "/broken.png");
    ASSERT_TRUE(g_healthBars.healthBackground(2));
    EXPECT_FALSE(g_healthBars.healthBackground(1)->getTexture());
    EXPECT_FALSE(g_healthBars.healthBackground(2)->getTexture());
}

} // namespace
