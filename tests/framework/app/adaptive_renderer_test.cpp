#include <framework/app/AdaptiveRenderer.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Drives a renderer on its own time line: each evaluation window is 5000 ms long.
class Renderer
{
public:
    explicit Renderer(int startLevel = -1)
    {
        renderer.resetTimeAt(now);
        if (startLevel >= 0)
            force(startLevel, -1);
    }

    // Applies `level` at one frame, then switches to `next` and restarts the time base.
    void force(int level, int next)
    {
        renderer.setLevel(level);
        renderer.refreshAt(++now, 100);
        renderer.setLevel(next);
        renderer.resetTimeAt(now);
    }

    // Draws `frames` frames spread over the next 5001 ms, so that only the last one evaluates and
    // every earlier frame has left the window by then.
    int window(int frames, int maxFps = 100)
    {
        const ticks_t start = now;
        for (int i = 1; i <= frames; ++i)
            renderer.refreshAt(start + 1 + 5000 * i / frames, maxFps);
        now = start + 5001;
        return renderer.getLevel();
    }

    AdaptiveRenderer renderer;
    ticks_t now = 100000;
};

TEST(AdaptiveRendererTest, LevelMovesByOneStepPerEvaluationWithSinglePrecisionThresholds)
{
    struct Case
    {
        int level;
        int maxFps;
        int frames;
        int expected;
    };
    const Case cases[] = {
        {1, 100, 300, 2},  // 3.7 x 100 = 370 > 300 raises; 4.3 x 100 = 430 does not lower
        {1, 100, 370, 1},
        {1, 100, 441, 1},  // level 1 is the lowest automatic level
        {2, 100, 203, 3},  // t = 60: raise below 3.4 x 60 = 204
        {2, 100, 204, 2},
        {2, 100, 258, 2},  // lower above 4.3 x 60 = 258
        {2, 100, 259, 1},
        {3, 100, 251, 3},
        {3, 100, 252, 2},  // 4.2f x 60 is 251.999985, so 252 lowers
        {4, 100, 10, 4},   // never above 4
        {3, 30, 126, 2},   // t = 30: 4.2f x 30 is 125.999992
        {1, 30, 112, 1},   // target 30: 3.7 x 30 = 111
        {1, 5, 112, 2},    // below 10: target 100
        {1, 0, 112, 2},    // no limit: target 100
        {1, 150, 112, 2},  // above 99: target 100
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << ", maxFps " << c.maxFps << ", frames " << c.frames);
        Renderer r(c.level);
        ASSERT_EQ(r.renderer.getLevel(), c.level);
        EXPECT_EQ(r.window(c.frames, c.maxFps), c.expected);
    }
}

TEST(AdaptiveRendererTest, AutomaticModeStartsAtOneAndEvaluatesOncePerWindow)
{
    Renderer r;
    EXPECT_EQ(r.renderer.getLevel(), 0);
    r.renderer.refreshAt(r.now + 4999, 100);
    EXPECT_EQ(r.renderer.getLevel(), 0) << "no evaluation within 5000 ms";
    r.renderer.refreshAt(r.now + 5000, 100);
    EXPECT_EQ(r.renderer.getLevel(), 2) << "0 counts as 1, then two frames are far below the raise threshold";
    r.now += 5000;

    EXPECT_EQ(r.window(450), 1);
    EXPECT_EQ(r.window(450), 1) << "automatic mode never chooses 0";
    EXPECT_EQ(r.window(100), 2);

    // While the window is hidden the time base restarts, so the next frame does not evaluate.
    r.now += 20000;
    r.renderer.resetTimeAt(r.now);
    r.renderer.refreshAt(r.now + 4999, 100);
    EXPECT_EQ(r.renderer.getLevel(), 2);
    EXPECT_EQ(r.renderer.getDebugInfo(), "Frames: 1|2|-1") << "only frames of the last 5 s are counted";
}

TEST(AdaptiveRendererTest, ForcedLevelHoldsUntilAutomaticResumesFromIt)
{
    Renderer r;
    r.renderer.setLevel(3);
    EXPECT_EQ(r.renderer.getLevel(), 0) << "applied at the next frame";
    r.renderer.refreshAt(++r.now, 100);
    EXPECT_EQ(r.renderer.getLevel(), 3);
    EXPECT_EQ(r.renderer.getDebugInfo(), "Frames: 1|3|3");
    EXPECT_EQ(r.window(1000), 3) << "a forced level ignores the frame rate";

    for (int outside : {-1, 5, 99, -7}) {
        r.force(3, outside);
        EXPECT_EQ(r.window(252), 2) << outside << " returns to automatic, starting from 3";
    }
}

TEST(AdaptiveRendererTest, LimitsFollowTheLevel)
{
    const int effects[] = {20, 10, 7, 4, 2};
    const int creatures[] = {20, 10, 7, 5, 3};
    const int texts[] = {1000, 50, 30, 15, 5};
    AdaptiveRenderer renderer;
    for (int level = 0; level < AdaptiveRenderer::kLevels; ++level) {
        renderer.setLevel(level);
        renderer.refreshAt(level, 100);
        EXPECT_EQ(renderer.effectsLimit(), effects[level]);
        EXPECT_EQ(renderer.creaturesLimit(), creatures[level]);
        EXPECT_EQ(renderer.textsLimit(), texts[level]);
    }
}

} // namespace
