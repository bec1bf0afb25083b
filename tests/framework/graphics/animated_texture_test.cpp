// Animated textures: frames shown by their delays on the frame clock, what the frames inherit from
// the animation, and the GL names they leave behind.
#include "graphics_test_support.h"

#include <framework/core/EventDispatcher.h>
#include <framework/graphics/AnimatedTexture.h>
#include <framework/graphics/Image.h>

namespace {

// Builds an opaque image of one colour. The index counts bytes, four to a pixel.
ImagePtr solid(const Size& size, uint8 r, uint8 g, uint8 b)
{
    ImagePtr image(new Image(size));
    for (size_t i = 0; i < image->getPixels().size(); i += 4) {
        uint8* p = image->getPixelData() + i;
        p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    }
    return image;
}

class AnimatedTextureTest : public ::testing::Test
{
protected:
    void SetUp() override { GFX_REQUIRE_GL(); }

    // Makes one frame per delay, coloured red, green, blue in that order. The colour table has
    // three rows, so pass at most three delays; a fourth would read past its end.
    AnimatedTexturePtr make(const Size& size, const std::vector<int>& delays)
    {
        static const uint8 colors[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
        std::vector<ImagePtr> frames;
        for (size_t i = 0; i < delays.size(); ++i)
            frames.push_back(solid(size, colors[i][0], colors[i][1], colors[i][2]));
        return AnimatedTexturePtr(new AnimatedTexture(size, frames, delays));
    }
};

TEST_F(AnimatedTextureTest, AdvancesAtMostOneFramePerUpdate)
{
    gfxtest::FrameClock clock;
    // Set the clock before the texture is made, so that its timing starts from a known zero.
    clock.at(0);
    const AnimatedTexturePtr texture = make(Size(2, 2), {100, 100, 100});
    EXPECT_TRUE(texture->isAnimatedTexture());
    EXPECT_EQ(texture->getUniqueId(), 0);

    // 250 ms is two and a half delays, yet one frame; the timer restarts at the change.
    const struct
    {
        int64 millis;
        // The change seen at 250 restarts the timer there: 300 is only 50 ms later and stays on
        // frame 1, while 350 completes the 100 ms. At 1000 several delays have passed, but the
        // step is still single and wraps from frame 2 to 0.
        uint32 frame;
    } steps[] = {{0, 0}, {99, 0}, {250, 1}, {300, 1}, {350, 2}, {1000, 0}};
    for (const auto& step : steps) {
        clock.at(step.millis);
        texture->update();
        const TexturePtr& shown = texture->getFrame(step.frame);
        EXPECT_EQ(texture->getCurrentFrame(), step.frame) << step.millis;
        EXPECT_EQ(texture->getId(), shown->getId());
        // Before the first update the animation's unique id was 0; from then on it follows the
        // shown frame.
        EXPECT_EQ(texture->getUniqueId(), shown->getUniqueId());
    }
    const std::vector<uint8> blue = gfxtest::texelsOf(*texture->getFrame(2));
    EXPECT_EQ(std::vector<uint8>(blue.begin(), blue.begin() + 4), (std::vector<uint8>{0, 0, 255, 255}));
}

TEST_F(AnimatedTextureTest, FlagsReachEveryFrameAndReplaceChangesNothing)
{
    const AnimatedTexturePtr texture = make(Size(4, 4), {10, 10});
    texture->setSmooth(true);
    texture->setRepeat(true);
    EXPECT_TRUE(texture->buildHardwareMipmaps());
    EXPECT_TRUE(texture->isSmooth());
    EXPECT_TRUE(texture->isRepeat());
    EXPECT_TRUE(texture->hasMipmaps());
    for (size_t i = 0; i < texture->getFrameCount(); ++i) {
        const TexturePtr& frame = texture->getFrame(i);
        EXPECT_TRUE(frame->isSmooth());
        EXPECT_TRUE(frame->isRepeat());
        // The frame uploads its mipmap chain: 4, 2 and 1 pixels wide.
        frame->update();
        glBindTexture(GL_TEXTURE_2D, frame->getId());
        GLint width = 0;
        // Level 2 of a 4 pixel texture is 4 >> 2 = 1 wide. GL reports 0 for a level that was never
        // uploaded, so this proves the chain exists.
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 2, GL_TEXTURE_WIDTH, &width);
        EXPECT_EQ(width, 1);
    }
    glBindTexture(GL_TEXTURE_2D, 0);

    // A copy of the pointer, not a reference: a reference into the animation would compare equal
    // to itself even if replace() had swapped the frame.
    const TexturePtr first = texture->getFrame(0);
    texture->replace(solid(Size(8, 8), 1, 2, 3));
    EXPECT_EQ(texture->getFrameCount(), 2u);
    EXPECT_EQ(texture->getFrame(0), first);
    EXPECT_EQ(texture->getSize(), Size(4, 4));
    EXPECT_EQ(texture->getUniqueId(), 0);
}

TEST_F(AnimatedTextureTest, EachFrameNameIsDeletedOnce)
{
    AnimatedTexturePtr texture = make(Size(2, 2), {100, 100});
    texture->update();
    const GLuint id = texture->getId();
    ASSERT_NE(id, 0u);
    // Empties the queue first, so the count taken next is a clean baseline for what the
    // destruction adds.
    g_graphicsDispatcher.poll();
    const size_t queued = g_graphicsDispatcher.queuedCount();
    texture.reset();
    // The shown frame's name belongs to the frame; the animation must not delete it a second time.
    EXPECT_EQ(g_graphicsDispatcher.queuedCount(), queued + 1);
    // Destroying the texture only queues the deletion; the GL name goes away when the dispatcher
    // runs it.
    g_graphicsDispatcher.poll();
    EXPECT_FALSE(glIsTexture(id));
}

} // namespace
