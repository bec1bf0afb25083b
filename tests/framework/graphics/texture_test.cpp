// Textures without a GL context: matrices, flags, statistics counters, the size limit.
#include "graphics_test_support.h"

#include <cstdlib>
#include <framework/core/EventDispatcher.h>
#include <framework/core/Stats.h>
#include <framework/graphics/Image.h>
#include <framework/graphics/Texture.h>
#include <framework/stdext/string.h>

namespace {

// "alive|destroyed|created" of the textures line of the statistics report.
std::vector<int> textureCounts()
{
    const std::string report = g_stats.getWidgetsInfo(0, false, nullptr);
    const auto lines = stdext::split(report, "\n");
    std::vector<int> counts;
    for (const auto& part : stdext::split(lines.at(1), "|"))
        counts.push_back(std::atoi(part.c_str()));
    return counts;
}

TEST(Texture, MatrixMapsPixelsToUnitCoordinates)
{
    const Matrix3 plain = Texture::textureMatrix(Size(512, 256), false);
    EXPECT_EQ(plain, (Matrix3{1.0f / 512, 0, 0, 0, 1.0f / 256, 0, 0, 0, 1}));

    // Upside down: (0, 0) goes to (0, 1) and (512, 256) to (1, 0).
    const Matrix3 m = Texture::textureMatrix(Size(512, 256), true);
    const auto apply = [&](float x, float y) {
        return std::pair<float, float>(m[0] * x + m[3] * y + m[6], m[1] * x + m[4] * y + m[7]);
    };
    EXPECT_EQ(apply(0, 0), std::make_pair(0.0f, 1.0f));
    EXPECT_EQ(apply(512, 256), std::make_pair(1.0f, 0.0f));
}

TEST(Texture, FlagChangesMarkItForUpdate)
{
    TexturePtr texture(new Texture(Size(4, 4)));
    EXPECT_TRUE(texture->needsUpdate());
    EXPECT_FALSE(texture->isSmooth());
    texture->setSmooth(true);
    texture->setSmooth(true);
    EXPECT_TRUE(texture->isSmooth());
    EXPECT_TRUE(texture->isCacheable());
    EXPECT_EQ(texture->getId(), 0u);
}

TEST(Texture, ConstructionAndDestructionAreCounted)
{
    const auto before = textureCounts();
    {
        TexturePtr a(new Texture(Size(2, 2)));
        TexturePtr b(new Texture(ImagePtr(new Image(Size(3, 1)))));
        EXPECT_EQ(b->getSize(), Size(3, 1));
        EXPECT_NE(a->getUniqueId(), b->getUniqueId());
        const auto during = textureCounts();
        EXPECT_EQ(during[2] - before[2], 2);
        EXPECT_EQ(during[1] - before[1], 0);
    }
    const auto after = textureCounts();
    EXPECT_EQ(after[1] - before[1], 2);
    EXPECT_EQ(after[0], before[0]);
}

TEST(Texture, ReplaceTakesANewIdentity)
{
    TexturePtr texture(new Texture(ImagePtr(new Image(Size(2, 2)))));
    const int first = texture->getUniqueId();
    texture->replace(ImagePtr(new Image(Size(8, 2))));
    EXPECT_GT(texture->getUniqueId(), first);
    EXPECT_EQ(texture->getSize(), Size(8, 2));
    EXPECT_TRUE(texture->needsUpdate());
}

// Runs only inside the child process of the test below.
TEST(TextureChild, TooLarge)
{
    const char* side = std::getenv("VELORIX_TEXTURE_SIDE");
    if (!side) GTEST_SKIP() << "child process only";
    g_graphics.setMaxTextureSize(64);
    TexturePtr texture(new Texture(Size(std::atoi(side), 1)));
    std::printf("accepted\n");
    std::fflush(stdout);
}

TEST(Texture, SizeAboveTheMaximumIsFatal)
{
    const auto accepted = gfxtest::runChild("TextureChild.TooLarge", {{"VELORIX_TEXTURE_SIDE", "64"}});
    EXPECT_EQ(accepted.exitCode, 0) << accepted.output;
    EXPECT_NE(accepted.output.find("accepted"), std::string::npos);

    const auto refused = gfxtest::runChild("TextureChild.TooLarge", {{"VELORIX_TEXTURE_SIDE", "65"}});
    EXPECT_EQ(refused.exitCode, 255) << refused.output;
    EXPECT_NE(refused.output.find("FATAL ERROR: Tried to create texture with size 65x1 while maximum texture size "
                                  "is 64x64"),
              std::string::npos)
        << refused.output;
    EXPECT_EQ(refused.output.find("accepted"), std::string::npos);
}

} // namespace
