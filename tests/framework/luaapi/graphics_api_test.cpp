// g_textures and g_shaders as scripts call them: loads through the texture cache, shader sources
// read on the calling thread with their errors raised in the script, and the work posted to the
// render thread.
#include <filesystem>
#include <framework/core/EventDispatcher.h>
#include <framework/graphics/Texture.h>
#include <framework/graphics/TextureManager.h>
#include <gmock/gmock.h>
#include <support/ApiTest.h>
#include <support/Files.h>
#include <support/PngFiles.h>

using ::testing::HasSubstr;

namespace {

class GraphicsApiTest : public ApiTest
{
protected:
    void TearDown() override
    {
        g_textures.clearCache();
        ApiTest::TearDown();
    }
    std::string errorOf(const std::string& call)
    {
        return textOf("select(2, pcall(function() " + call + " end)) or ''");
    }
};

TEST_F(GraphicsApiTest, PreloadFillsTheCacheThatClearCacheEmpties)
{
    writeFile(m_root / "pic.png", pngtest::makePng(1, 1, 8, 6, std::string(5, '\0')));
    EXPECT_EQ(errorOf("g_textures.preload('/pic')"), "");
    std::filesystem::remove(m_root / "pic.png");
    EXPECT_TRUE(g_textures.getTexture("/pic")) << "cached by the script's preload";
    EXPECT_EQ(errorOf("g_textures.reload()"), "");
    EXPECT_EQ(errorOf("g_textures.clearCache()"), "");
    EXPECT_FALSE(g_textures.getTexture("/pic"));
}

// Scripts of several modules cache pictures by names relative to their own directories; another
// module's script reloads, and its directory holds pictures of the same names.
TEST_F(GraphicsApiTest, AReloadKeepsEachPictureFromTheDirectoryItWasLoadedFrom)
{
    constexpr int kModules = 8;
    const auto png = [](int width, int height) {
        return pngtest::makePng(width, height, 8, 6, pngtest::rgbaRows(width, std::vector<uint8>(width * height * 4)));
    };
    const auto runIn = [](const std::string& dir, const std::string& code) {
        g_lua.compileChunk(code, "@/" + dir + "/init.lua");
        g_lua.protectedCall(0, 0);
    };
    std::filesystem::create_directories(m_root / "other");
    for (int i = 0; i < kModules; ++i) {
        const std::string dir = "m" + std::to_string(i), name = "pic" + std::to_string(i);
        std::filesystem::create_directories(m_root / dir);
        writeFile(m_root / dir / (name + ".png"), png(i + 1, 1));
        writeFile(m_root / "other" / (name + ".png"), png(9, 9));
        runIn(dir, "g_textures.preload('" + name + "')");
        writeFile(m_root / dir / (name + ".png"), png(i + 1, 2));
    }
    runIn("other", "g_textures.reload()");
    for (int i = 0; i < kModules; ++i) {
        const TexturePtr texture = g_textures.getTexture("/m" + std::to_string(i) + "/pic" + std::to_string(i));
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->getSize(), Size(i + 1, 2)) << "module " << i;
    }
}

// Two modules each show a picture of the same relative name, from their own directories.
TEST_F(GraphicsApiTest, ARelativeNameGivesEachScriptThePictureOfItsOwnDirectory)
{
    const auto png = [](int side) {
        return pngtest::makePng(side, side, 8, 6, pngtest::rgbaRows(side, std::vector<uint8>(side * side * 4)));
    };
    for (const auto& [dir, side] : {std::pair("a", 1), std::pair("b", 2)}) {
        std::filesystem::create_directories(m_root / dir);
        writeFile(m_root / dir / "pic.png", png(side));
        g_lua.compileChunk("local w = UIWidget.create() w:setImageSource('pic') return w:getImageTextureWidth()",
                           std::string("@/") + dir + "/init.lua");
        g_lua.protectedCall(0, 1);
        EXPECT_EQ(g_lua.popInteger(), side) << dir;
    }
}

TEST_F(GraphicsApiTest, ShaderSourcesAreReadByTheScriptsCall)
{
    writeFile(m_root / "plain.frag", "void main() {}\n");
    const size_t queued = g_graphicsDispatcher.queuedCount();
    // One line without its newline names a file, which does not exist: the script hears of it.
    EXPECT_THAT(errorOf("g_shaders.createShader('oneLine', 'void main() {}', '/plain')"),
                HasSubstr("C++ call failed: unable to open file '/void main() {}.frag'"));
    EXPECT_EQ(g_graphicsDispatcher.queuedCount(), queued) << "nothing posted after a failed read";

    EXPECT_EQ(errorOf("g_shaders.createShader('files', '/plain', '/plain.frag')"), "");
    EXPECT_EQ(errorOf("g_shaders.createOutfitShader('outfit', 'void main() {}\\n', '/plain')"), "");
    EXPECT_EQ(errorOf("g_shaders.addTexture('files', '/pic')"), "");
    EXPECT_EQ(g_graphicsDispatcher.queuedCount(), queued + 3) << "built and attached on the render thread";
}

TEST_F(GraphicsApiTest, AtlasStatsReachScripts)
{
    // No graphics in this program: no layers, no blocks, and the default maximum texture size.
    EXPECT_EQ(textOf("g_atlas.getStats()"), "0 0 0 0 0 0 0 | 0 0 0 0 0 0 0 | (0|2048)");
}

} // namespace
