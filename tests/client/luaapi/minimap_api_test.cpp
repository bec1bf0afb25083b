// g_minimap as scripts reach it after the client's registration: its six names, the file operations
// through the write directory, painting with a position table, and saveImage writing nothing.
#include <client/Client.h>
#include <client/world/Minimap.h>
#include <filesystem>
#include <framework/luaapi/FrameworkLuaApi.h>
#include <gtest/gtest.h>
#include <new>
#include <support/Files.h>
#include <support/LogLines.h>
#include <support/LuaTest.h>
#include <support/PngFiles.h>
#include <support/WriteDirSandbox.h>
#include <support/ZummFiles.h>

namespace {

namespace fs = std::filesystem;

class MinimapApiTest : public OpenLuaTest
{
protected:
    void SetUp() override
    {
        OpenLuaTest::SetUp();
        // As the program starts it: an earlier test's draws leave their debug counts. Scripts hold
        // only its address, which stays.
        g_minimap.~Minimap();
        new (&g_minimap) Minimap();
        ASSERT_TRUE(m_sandbox.ok());
        luaapi::registerFramework();
        Client::registerLuaFunctions();
    }
    void TearDown() override
    {
        g_minimap.clean();
        OpenLuaTest::TearDown();
    }

    fs::path path(const std::string& name) const { return m_sandbox.writeDir() / name; }

    WriteDirSandbox m_sandbox{"minimap-api"};
};

TEST_F(MinimapApiTest, SixNamesOnTheSingleton)
{
    EXPECT_EQ(eval("local names = {} for name, f in pairs(g_minimap) do if type(f) == 'function' then "
                   "names[#names + 1] = name end end table.sort(names) return table.concat(names, ',')"),
              "clean,getDebugCounts,loadImage,loadZumm,saveImage,saveZumm");
}

TEST_F(MinimapApiTest, FilesThroughTheWriteDirectory)
{
    writeFile(path("paint.png"), pngtest::makePng(1, 1, 8, 6, pngtest::rgbaRows(1, {255, 0, 0, 255})));
    EXPECT_EQ(eval("return g_minimap.loadImage('/paint.png', {x = 10, y = 20, z = 7}, 1)"), "true");
    EXPECT_EQ(g_minimap.getTile(Position(10, 20, 7)).color, 180);
    EXPECT_NE(errorOf("g_minimap.loadImage('/paint.png', nil, 1)"), "ok");

    const auto before = std::distance(fs::directory_iterator(m_sandbox.writeDir()), fs::directory_iterator());
    run("g_minimap.saveImage('/shot.png', {x = 0, y = 0, width = 10, height = 10})");
    EXPECT_EQ(std::distance(fs::directory_iterator(m_sandbox.writeDir()), fs::directory_iterator()), before);

    // Painted squares are not saved: the file is the empty one, left under its temporary name.
    run("g_minimap.saveZumm('/minimap.zumm')");
    EXPECT_EQ(readFile(path("minimap.zumm.tmp")), zumm::header() + zumm::end);
    EXPECT_FALSE(fs::exists(path("minimap.zumm")));
    LogLines log;
    EXPECT_EQ(eval("return g_minimap.loadZumm('/minimap.zumm')"), "false");
    EXPECT_TRUE(log.contains("ERROR: failed to load ZUMM minimap: unable to open file"));
    EXPECT_EQ(eval("return g_minimap.loadZumm('/minimap.zumm.tmp')"), "true");

    EXPECT_EQ(eval("return g_minimap.getDebugCounts()"),
              "checked=0 found=0 drawn=0 screenRect=0 0 0 0 mapRect=0 0 0 0 blockOff=0 0 start=0 0");
    run("g_minimap.clean()");
    EXPECT_EQ(g_minimap.getTile(Position(10, 20, 7)).color, 255);
}

} // namespace
