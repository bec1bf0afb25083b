// The texture manager: loading by file name with its two cache names, still and animated PNG files,
// refusals, reloading and the cache shared by two threads.
#include "graphics_test_support.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <framework/core/EventDispatcher.h>
#include <framework/graphics/AnimatedTexture.h>
#include <framework/graphics/Image.h>
#include <framework/graphics/TextureManager.h>
#include <framework/stdext/timing.h>
#include <sstream>
#include <support/Files.h>
#include <support/PngFiles.h>
#include <thread>

namespace {

using namespace pngtest;

using RGBA = std::vector<uint8>;
const RGBA kGrey{128, 128, 128, 255};
const RGBA kFrameColors[3] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};

std::string solidPng(int width, int height, const RGBA& color)
{
    std::vector<uint8> pixels;
    for (int i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), color.begin(), color.end());
    return makePng(width, height, 8, 6, rgbaRows(width, pixels));
}

// 2 x 2 frames of one colour each, with the delays in milliseconds; acTL announces `announced`
// frames. With a default image, grey image data comes before the first fcTL.
std::string apng(uint32 announced, const std::vector<uint16>& delays, bool defaultImage)
{
    const auto rowsOf = [](const RGBA& color) {
        std::vector<uint8> pixels;
        for (int i = 0; i < 4; ++i)
            pixels.insert(pixels.end(), color.begin(), color.end());
        return rgbaRows(2, pixels);
    };
    std::string out = signature() + ihdr(2, 2, 8, 6) + actl(announced, 0);
    if (defaultImage) out += idat(rowsOf(kGrey));
    for (size_t i = 0; i < delays.size(); ++i) {
        Fctl control{2, 2};
        control.delayNum = delays[i];
        control.delayDen = 1000;
        out += fctl(control);
        out += i == 0 && !defaultImage ? idat(rowsOf(kFrameColors[i])) : fdat(rowsOf(kFrameColors[i]));
    }
    return out + iend();
}

RGBA firstTexel(Texture& texture)
{
    const auto texels = gfxtest::texelsOf(texture);
    return RGBA(texels.begin(), texels.begin() + 4);
}

class TextureManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sandbox = std::make_unique<gfxtest::WriteDirSandbox>("textures");
        ASSERT_TRUE(sandbox->ok());
    }
    void TearDown() override
    {
        g_textures.clearCache();
        g_graphics.setMaxTextureSize(maxTextureSize);
        sandbox.reset();
    }
    void write(const std::string& name, const std::string& bytes) { writeFile(sandbox->writeDir() / name, bytes); }
    void remove(const std::string& name) { std::filesystem::remove(sandbox->writeDir() / name); }

    std::unique_ptr<gfxtest::WriteDirSandbox> sandbox;
    const int maxTextureSize = g_graphics.getMaxTextureSize();
};

TEST_F(TextureManagerTest, CachesUnderTheAskedAndTheResolvedName)
{
    write("data/pic.png", solidPng(2, 1, kGrey));
    write("top.png", solidPng(1, 1, kGrey));
    const TexturePtr pic = g_textures.getTexture("/pic.png");
    ASSERT_TRUE(pic);
    EXPECT_TRUE(pic->isSmooth());
    EXPECT_EQ(pic->getSize(), Size(2, 1));
    EXPECT_LE(std::abs(pic->getTime() - stdext::time()), 5);
    EXPECT_EQ(g_textures.getTexture("/data/pic.png"), pic);

    // No ".png" in the name: the file with the type appended.
    const TexturePtr top = g_textures.getTexture("/top");
    ASSERT_TRUE(top);
    EXPECT_NE(top, pic);

    // Cached names never reach the files again.
    remove("data/pic.png");
    remove("top.png");
    EXPECT_EQ(g_textures.getTexture("/pic.png"), pic);
    EXPECT_EQ(g_textures.getTexture("/top"), top);
}

TEST_F(TextureManagerTest, FailuresAreNotCached)
{
    gfxtest::LogMark mark;
    EXPECT_FALSE(g_textures.getTexture("/later"));
    EXPECT_TRUE(mark.contains("ERROR: Unable to load texture '/later': unable to open file")) << mark.lines().size();

    write("later.png", "no picture at all");
    gfxtest::LogMark quiet;
    EXPECT_FALSE(g_textures.getTexture("/later"));
    EXPECT_TRUE(quiet.lines().empty()) << "data that is no PNG is not reported";

    write("later.png", solidPng(1, 1, kGrey));
    EXPECT_TRUE(g_textures.getTexture("/later"));
}

TEST_F(TextureManagerTest, PicturesAboveTheMaximumSizeAreRefused)
{
    g_graphics.setMaxTextureSize(16);
    write("edge.png", solidPng(16, 16, kGrey));
    write("wide.png", solidPng(17, 1, kGrey));
    write("tall.png", apng(2, {10, 10}, false).replace(16, 8, be32(2) + be32(17)));
    EXPECT_TRUE(g_textures.getTexture("/edge"));
    for (const auto& [name, size] : {std::pair("wide", "17x1"), std::pair("tall", "2x17")}) {
        gfxtest::LogMark mark;
        EXPECT_FALSE(g_textures.getTexture(std::string("/") + name));
        EXPECT_TRUE(mark.contains(std::string("ERROR: Unable to load texture '/") + name + "': texture size " + size +
                                  " exceeds maximum 16x16"))
            << name;
    }
}

TEST_F(TextureManagerTest, AnimationsTakeTheirFramesFromTheirSlots)
{
    GFX_REQUIRE_GL();
    const struct
    {
        const char* name;
        uint32 announced;
        std::vector<uint16> delays;
        bool defaultImage;
        std::vector<int> animatedDelays; // empty: a still texture
        RGBA still;
    } cases[] = {
        {"three", 3, {100, 200, 300}, false, {100, 200, 300}, {}},
        {"behindDefault", 3, {100, 200, 300}, true, {100, 200, 300}, {}},
        {"oneFrame", 1, {100}, false, {}, kFrameColors[0]},
        {"oneFrameBehindDefault", 1, {100}, true, {}, kGrey},
        // Fewer frames than announced: only those the file holds.
        {"twoOfThree", 3, {100, 200}, false, {100, 200}, {}},
        {"oneOfThree", 3, {100}, false, {}, kFrameColors[0]},
        {"noFrames", 0, {}, true, {}, kGrey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(std::string(c.name) + ".png", apng(c.announced, c.delays, c.defaultImage));
        const size_t animations = g_textures.animatedTextureCount();
        const TexturePtr texture = g_textures.getTexture(std::string("/") + c.name);
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->isAnimatedTexture(), !c.animatedDelays.empty());
        if (!texture->isAnimatedTexture()) {
            EXPECT_EQ(firstTexel(*texture), c.still);
            EXPECT_EQ(g_textures.animatedTextureCount(), animations);
            continue;
        }
        auto* animated = static_cast<AnimatedTexture*>(texture.get());
        EXPECT_EQ(animated->getDelays(), c.animatedDelays);
        EXPECT_EQ(g_textures.animatedTextureCount(), animations + 1);
        for (size_t i = 0; i < animated->getFrameCount(); ++i)
            EXPECT_EQ(firstTexel(*animated->getFrame(i)), kFrameColors[i]) << "frame " << i;
    }
}

TEST_F(TextureManagerTest, StreamsLoadWithoutTheCache)
{
    std::istringstream png(solidPng(3, 2, kGrey));
    const TexturePtr texture = g_textures.loadTexture(png, "/inline");
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->getSize(), Size(3, 2));
    EXPECT_FALSE(texture->isSmooth());
    gfxtest::LogMark mark;
    EXPECT_FALSE(g_textures.getTexture("/inline"));
}

TEST_F(TextureManagerTest, ClearingTheCacheLoadsAgain)
{
    write("pic.png", solidPng(1, 1, kGrey));
    write("anim.png", apng(2, {10, 10}, false));
    const TexturePtr first = g_textures.getTexture("/pic");
    g_textures.preload("/anim");
    EXPECT_EQ(g_textures.animatedTextureCount(), 1u);
    g_textures.clearCache();
    EXPECT_EQ(g_textures.animatedTextureCount(), 0u);
    const TexturePtr second = g_textures.getTexture("/pic");
    EXPECT_NE(second, first);
    EXPECT_GT(second->getUniqueId(), first->getUniqueId());
}

TEST_F(TextureManagerTest, ReloadGivesCachedTexturesTheNewPixels)
{
    write("pic.png", solidPng(1, 1, kGrey));
    write("anim.png", apng(2, {10, 10}, false));
    const TexturePtr pic = g_textures.getTexture("/pic");
    const TexturePtr anim = g_textures.getTexture("/anim");
    pic->setTime(0);
    const int before = pic->getUniqueId();

    write("pic.png", solidPng(3, 3, kGrey));
    write("anim.png", solidPng(5, 5, kGrey));
    g_textures.reload();
    EXPECT_EQ(pic->getSize(), Size(3, 3));
    EXPECT_GT(pic->getUniqueId(), before);
    EXPECT_GT(pic->getTime(), 0);
    EXPECT_EQ(static_cast<AnimatedTexture*>(anim.get())->getFrameCount(), 2u) << "an animation keeps its frames";
    EXPECT_EQ(anim->getSize(), Size(2, 2));

    // A file grown past the maximum is reported, and the texture keeps what it had.
    g_graphics.setMaxTextureSize(4);
    write("pic.png", solidPng(5, 1, kGrey));
    gfxtest::LogMark mark;
    g_textures.reload();
    EXPECT_TRUE(mark.contains("ERROR: Unable to load texture '/pic': texture size 5x1 exceeds maximum 4x4"));
    EXPECT_EQ(pic->getSize(), Size(3, 3));
}

// A script may reload while the render thread draws a frame: a texture drawn again after its reload
// shows its new pixels, though it is still the painter's current texture.
TEST_F(TextureManagerTest, ATextureReloadedBetweenTwoDrawsShowsItsNewPixels)
{
    GFX_REQUIRE_GL();
    write("pic.png", solidPng(1, 1, {255, 0, 0, 255}));
    const TexturePtr pic = g_textures.getTexture("/pic");
    gfxtest::Canvas canvas(Size(2, 1));
    canvas.begin();
    g_painter->drawTexturedRect(Rect(0, 0, 1, 1), pic, Rect(0, 0, 1, 1));
    write("pic.png", solidPng(1, 1, {0, 0, 255, 255}));
    g_textures.reload();
    g_painter->drawTexturedRect(Rect(1, 0, 1, 1), pic, Rect(0, 0, 1, 1));
    canvas.end();
    EXPECT_EQ(canvas.at(0, 0), gfxtest::kRed);
    EXPECT_EQ(canvas.at(1, 0), gfxtest::kBlue);
}

// A script's reload on the logic thread hands the new contents to the render thread, which replaces
// them between frames, so a frame never reads a size, an atlas place and a texture matrix of two
// pictures; the logic thread reads the new size as the render thread left it. The two sides meet here
// only through relaxed flags, as the two threads of the program do outside the hand-off: a
// thread-sanitizing build reports any field one side writes while the other reads it.
TEST_F(TextureManagerTest, AReloadOnTheLogicThreadReplacesOnTheRenderThread)
{
    write("pic.png", solidPng(1, 1, kGrey));
    const TexturePtr pic = g_textures.getTexture("/pic");
    write("pic.png", solidPng(3, 2, kGrey));
    const int before = pic->getUniqueId();

    std::atomic<int> step{0};
    Size seenByLogic;
    std::thread logic([&] {
        g_textures.reload();
        step.store(1, std::memory_order_relaxed);
        while (step.load(std::memory_order_relaxed) != 2)
            std::this_thread::yield();
        seenByLogic = pic->getSize();
    });
    while (step.load(std::memory_order_relaxed) != 1)
        std::this_thread::yield();
    const Size beforePoll = pic->getSize();
    g_graphicsDispatcher.poll();
    const Size afterPoll = pic->getSize();
    const Matrix3 matrix = pic->getTransformMatrix();
    step.store(2, std::memory_order_relaxed);
    logic.join();

    EXPECT_EQ(beforePoll, Size(1, 1)) << "replaced on the render thread's next poll, not under its frame";
    EXPECT_EQ(afterPoll, Size(3, 2));
    EXPECT_EQ(matrix, Texture::textureMatrix(Size(3, 2), false));
    EXPECT_GT(pic->getUniqueId(), before);
    EXPECT_EQ(seenByLogic, Size(3, 2));
}

TEST_F(TextureManagerTest, TwoThreadsShareOneTexturePerName)
{
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
        names.push_back("/shared" + std::to_string(i));
        write("shared" + std::to_string(i) + ".png", solidPng(1 + i % 3, 1, kGrey));
    }
    std::vector<TexturePtr> forward(names.size()), backward(names.size());
    std::thread other([&] {
        for (size_t i = names.size(); i-- > 0;)
            backward[i] = g_textures.getTexture(names[i]);
    });
    for (size_t i = 0; i < names.size(); ++i)
        forward[i] = g_textures.getTexture(names[i]);
    other.join();
    for (size_t i = 0; i < names.size(); ++i) {
        ASSERT_TRUE(forward[i]) << names[i];
        EXPECT_EQ(forward[i], backward[i]) << names[i];
        EXPECT_EQ(g_textures.getTexture(names[i]), forward[i]);
    }
}

} // namespace
