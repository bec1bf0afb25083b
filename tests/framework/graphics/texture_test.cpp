// Textures without a GL context: matrices, flags, statistics counters, the size limit.
#include "graphics_test_support.h"

#include <cstdlib>
#include <framework/core/EventDispatcher.h>
#include <framework/graphics/Image.h>
#include <framework/graphics/Texture.h>
#include <framework/stdext/Stats.h>
#include <framework/stdext/text.h>
#include <thread>
#include <utility>

namespace {

// "alive|destroyed|created" of the textures line of the statistics report.
std::vector<int> textureCounts()
{
    const std::string report = g_stats.getWidgetsInfo(0, false, nullptr);
    const auto lines = stdext::split(report, "\n");
    std::vector<int> counts;
    // The textures are on the second line of the report; `at` throws if the report is shorter, so
    // a changed layout fails the test instead of reading out of bounds. A part that is not a
    // number counts as 0.
    for (const auto& part : stdext::split(lines.at(1), "|"))
        counts.push_back(std::atoi(part.c_str()));
    return counts;
}

TEST(Texture, MatrixMapsPixelsToUnitCoordinates)
{
    // Without the flip the matrix only scales: pixel (256, 64) of a 512 x 256 texture goes to
    // (0.5, 0.25).
    const Matrix3 plain = Texture::textureMatrix(Size(512, 256), false);
    EXPECT_EQ(plain, (Matrix3{1.0f / 512, 0, 0, 0, 1.0f / 256, 0, 0, 0, 1}));

    // Upside down: (0, 0) goes to (0, 1) and (512, 256) to (1, 0).
    const Matrix3 m = Texture::textureMatrix(Size(512, 256), true);
    // A point is a row vector multiplied from the left, so the translation sits in m[6] and m[7],
    // not in m[2] and m[5].
    const auto apply = [&](float x, float y) {
        return std::pair<float, float>(m[0] * x + m[3] * y + m[6], m[1] * x + m[4] * y + m[7]);
    };
    // Exact comparison of floats works here because both sides are powers of two: 1/512 and 1/256
    // have no rounding error. Other sizes would need a tolerance.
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
    // The GL name stays 0 until the first update; the setters only record state, which is why this
    // test needs no context.
    EXPECT_EQ(texture->getId(), 0u);
}

TEST(Texture, ConstructionAndDestructionAreCounted)
{
    // The counters cover the whole process, including textures of other tests, so only differences
    // to this reading mean anything. From 0|4|4, two textures bring created to 6 inside the block;
    // after it destroyed is 6 and alive is 0 again.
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
    // The texture object stays the same across the replace, so holders of the pointer can tell old
    // contents from new only by this id, which has to grow.
    const int first = texture->getUniqueId();
    texture->replace(ImagePtr(new Image(Size(8, 2))));
    EXPECT_GT(texture->getUniqueId(), first);
    EXPECT_EQ(texture->getSize(), Size(8, 2));
    EXPECT_TRUE(texture->needsUpdate());
}

TEST(Texture, AReplaceOfTheSameSizeLeavesTheSizeAlone)
{
    // The render thread replaces a light map every frame while the logic thread reads its size to
    // decide whether the next frame needs a new one: a replace that keeps the size writes nothing.
    // Only a build with -fsanitize=thread sees a write here; this one checks the sizes stay.
    TexturePtr texture(new Texture(Size(64, 32), true));
    std::thread render([&] {
        for (int i = 0; i < 200; ++i)
            texture->replace(ImagePtr(new Image(Size(64, 32))));
    });
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(texture->getSize(), Size(64, 32));
    render.join();
    // Read only after the join, when no replace can still be running. Replacing with an image of
    // the same size must leave the unflipped matrix intact.
    EXPECT_EQ(texture->getTransformMatrix(), Texture::textureMatrix(Size(64, 32), false));
}

class TextureGl : public ::testing::Test
{
protected:
    void SetUp() override { GFX_REQUIRE_GL(); }

    // Returns the name of the 2D texture bound on `unit`. GL answers for the active unit only, so
    // the unit is selected first; unit 0 is active afterwards, whichever was before.
    static GLint boundOn(GLenum unit)
    {
        glActiveTexture(unit);
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glActiveTexture(GL_TEXTURE0);
        return bound;
    }
    // Reads a parameter by binding the texture on the active unit and then leaves that unit with
    // nothing bound, so check any binding of interest before calling this. The texture must have
    // been updated: with id 0 the query would go to GL's default texture.
    static GLint parameterOf(const Texture& texture, GLenum name)
    {
        glBindTexture(GL_TEXTURE_2D, texture.getId());
        GLint value = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
        glBindTexture(GL_TEXTURE_2D, 0);
        return value;
    }
};

TEST_F(TextureGl, UpdateRestoresTheBindingItFound)
{
    TexturePtr other(new Texture(Size(1, 1)));
    other->update();
    TexturePtr texture(new Texture(ImagePtr(new Image(Size(2, 2)))));
    // The painter keeps unit 0, programs the units from 1: an upload or a parameter change on any
    // unit leaves that unit as it was.
    for (const GLenum unit : {GL_TEXTURE0, GL_TEXTURE2}) {
        // The unit stays active through both updates, so an update that binds without restoring
        // would replace `other` on exactly this unit.
        glActiveTexture(unit);
        glBindTexture(GL_TEXTURE_2D, other->getId());
        texture->update();
        // Flipping the flag gives the second update a parameter to change. The two rounds take
        // smooth from false to true and back to false, hence GL_NEAREST after the loop.
        texture->setSmooth(!texture->isSmooth());
        texture->update();
        glActiveTexture(GL_TEXTURE0);
        EXPECT_EQ(boundOn(unit), GLint(other->getId()));
    }
    EXPECT_FALSE(texture->needsUpdate());
    EXPECT_EQ(parameterOf(*texture, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    texture->setSmooth(true);
    texture->setRepeat(true);
    texture->update();
    EXPECT_EQ(parameterOf(*texture, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(parameterOf(*texture, GL_TEXTURE_WRAP_S), GL_REPEAT);
    // Bindings are global to the context and would carry over into later tests, so both units are
    // emptied.
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
}

TEST_F(TextureGl, ReplaceOfADrawnTexturePostsOneDeletion)
{
    const uint8 red[4] = {255, 0, 0, 255};
    TexturePtr texture(new Texture(ImagePtr(new Image(Size(1, 1), 4, red))));
    texture->update();
    const GLuint drawn = texture->getId();
    const int before = texture->getUniqueId();
    // Runs what earlier tests left in the queue, such as deletions of their textures, so that the
    // poll further down has only this test's work.
    g_graphicsDispatcher.poll();
    const size_t queued = g_graphicsDispatcher.queuedCount();

    const uint8 green[8] = {0, 255, 0, 255, 0, 255, 0, 255};
    // The old GL name is not deleted at once: the texture drops it to 0 and queues the deletion
    // for the dispatcher. That is why `drawn` was saved beforehand.
    texture->replace(ImagePtr(new Image(Size(2, 1), 4, green)));
    EXPECT_EQ(texture->getId(), 0u);
    EXPECT_GT(texture->getUniqueId(), before);
    EXPECT_EQ(g_graphicsDispatcher.queuedCount(), queued + 1);
    g_graphicsDispatcher.poll();
    EXPECT_FALSE(glIsTexture(drawn));
    // Reading the texels makes the texture upload its new image, so the id, 0 until here, is set
    // in the next check.
    EXPECT_EQ(gfxtest::texelsOf(*texture), std::vector<uint8>(green, green + 8));
    EXPECT_NE(texture->getId(), 0u);
}

TEST_F(TextureGl, PixelsUploadByTheirBytesPerPixel)
{
    // Each 1 x 1 image takes only its first `bpp` bytes of this array. One byte is grey, two are
    // grey and alpha, and a format without alpha reads back as 255.
    const uint8 data[4] = {10, 20, 30, 40};
    const struct
    {
        int bpp;
        std::vector<uint8> texel;
    } cases[] = {
        {1, {10, 10, 10, 255}},
        {2, {10, 10, 10, 20}},
        {3, {10, 20, 30, 255}},
        {4, {10, 20, 30, 40}},
    };
    for (const auto& c : cases) {
        TexturePtr texture(new Texture(ImagePtr(new Image(Size(1, 1), c.bpp, data))));
        EXPECT_EQ(gfxtest::texelsOf(*texture), c.texel) << c.bpp << " bytes per pixel";
    }
}

// Rows of 1, 2 and 3 bytes per pixel follow each other without padding: a 3 x 2 image's second row
// starts right after the first.
TEST_F(TextureGl, RowsOfEveryWidthUploadUnpadded)
{
    // GL by default expects rows to start at multiples of 4 bytes. Rows of three pixels take 3, 6
    // or 9 bytes, so with that default the second row would be read from byte 4, 8 or 12. Four
    // bytes per pixel always fit and are left out.
    for (const int bpp : {1, 2, 3}) {
        std::vector<uint8> data(size_t(3) * 2 * bpp);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8(10 + i);
        std::vector<uint8> expected;
        // Pixel 3 opens the second row. With 3 bytes per pixel it starts at byte 9 and is expected
        // as 19, 20, 21, 255; with 1 byte it is 13, 13, 13, 255.
        for (size_t p = 0; p < 6; ++p) {
            const uint8* s = &data[p * bpp];
            if (bpp == 3)
                expected.insert(expected.end(), {s[0], s[1], s[2], 255});
            else
                expected.insert(expected.end(), {s[0], s[0], s[0], uint8(bpp == 2 ? s[1] : 255)});
        }
        TexturePtr texture(new Texture(ImagePtr(new Image(Size(3, 2), bpp, data.data()))));
        EXPECT_EQ(gfxtest::texelsOf(*texture), expected) << bpp << " bytes per pixel";
    }
}

TEST_F(TextureGl, MipmapsAreUploadedOnlyWhenAskedBeforeTheFirstUpdate)
{
    for (const bool mipmaps : {false, true}) {
        TexturePtr texture(new Texture(ImagePtr(new Image(Size(64, 64)))));
        if (mipmaps) {
            EXPECT_TRUE(texture->buildHardwareMipmaps());
        }
        texture->update();
        glBindTexture(GL_TEXTURE_2D, texture->getId());
        // Halving 64 six times gives 1, so level 6 is the last of a full chain. A level that was
        // never defined reports width 0.
        GLint smallest = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 6, GL_TEXTURE_WIDTH, &smallest);
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(smallest, mipmaps ? 1 : 0);
        // The filters ask for mipmaps only through an animation's own flag.
        EXPECT_EQ(parameterOf(*texture, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    }
}

// Runs only inside the child processes of the tests below.
TEST(TextureChild, NullImage)
{
    const char* when = std::getenv("VELORIX_TEXTURE_NULL");
    if (!when) GTEST_SKIP() << "child process only";
    // The constructor is expected to end the process here. If it returned, the replace below would
    // end it with the other message, and the parent's search would still fail.
    if (std::string(when) == "construct") TexturePtr texture(new Texture(ImagePtr()));
    TexturePtr texture(new Texture(ImagePtr(new Image(Size(1, 1)))));
    texture->replace(nullptr);
    // Reached only if the null image was let through; the parent checks that this word is missing.
    std::printf("accepted\n");
    std::fflush(stdout);
}

TEST(Texture, NullImageIsFatal)
{
    for (const auto& [when, message] :
         {std::pair("construct", "FATAL ERROR: Texture can't be created with null image!"),
          std::pair("replace", "FATAL ERROR: Texture can't be replaced with null image!")}) {
        // The child is chosen by its test name, so renaming that test means changing this string
        // too. If the variable did not arrive, the child would skip and the exit code would not be
        // 255.
        const auto child = gfxtest::runChild("TextureChild.NullImage", {{"VELORIX_TEXTURE_NULL", when}});
        EXPECT_EQ(child.exitCode, 255) << child.output;
        EXPECT_NE(child.output.find(message), std::string::npos) << child.output;
        EXPECT_EQ(child.output.find("accepted"), std::string::npos);
    }
}

TEST(TextureChild, TooLarge)
{
    const char* side = std::getenv("VELORIX_TEXTURE_SIDE");
    if (!side) GTEST_SKIP() << "child process only";
    // Set only behind the skip, so the lowered limit stays in the child process and needs no
    // restoring.
    g_graphics.setMaxTextureSize(64);
    TexturePtr texture(new Texture(Size(std::atoi(side), 1)));
    std::printf("accepted\n");
    std::fflush(stdout);
}

TEST(Texture, SizeAboveTheMaximumIsFatal)
{
    // The limit itself is allowed: 64 passes and 65, the next size, is refused below.
    const auto accepted = gfxtest::runChild("TextureChild.TooLarge", {{"VELORIX_TEXTURE_SIDE", "64"}});
    EXPECT_EQ(accepted.exitCode, 0) << accepted.output;
    // The exit code alone is not enough, since a child that skipped its test would not report
    // failure either.
    EXPECT_NE(accepted.output.find("accepted"), std::string::npos);

    const auto refused = gfxtest::runChild("TextureChild.TooLarge", {{"VELORIX_TEXTURE_SIDE", "65"}});
    EXPECT_EQ(refused.exitCode, 255) << refused.output;
    // One side over the limit is enough: the height is only 1.
    EXPECT_NE(refused.output.find("FATAL ERROR: Tried to create texture with size 65x1 while maximum texture size "
                                  "is 64x64"),
              std::string::npos)
        << refused.output;
    EXPECT_EQ(refused.output.find("accepted"), std::string::npos);
}

} // namespace
