// The hand-off of recorded frames between the logic and the render thread: the wait rule, what a take
// moves and keeps, and whole map pairs while both threads run.
#include <framework/app/FrameHandOff.h>
#include <framework/graphics/DrawQueue.h>

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

namespace {

DrawQueuePtr queue() { return stdext::make_shared_object<DrawQueue>(); }

} // namespace

TEST(FrameHandOffTest, RenderThreadWaitsRatherThanDrawAnIncompleteFrame)
{
    struct Case
    {
        const char* name;
        bool foregroundPending, haveForeground, mapPending, previousDrewMap, repaint;
        bool wait;
    };
    const Case cases[] = {
        {"nothing recorded yet", false, false, false, false, false, true},
        {"a new foreground alone without a map", true, true, false, false, false, false},
        {"the old foreground is drawn again", false, true, true, false, false, false},
        {"map queues missing while the map is shown", true, true, false, true, false, true},
        {"the whole set while the map is shown", true, true, true, true, false, false},
        {"repaint waits for a fresh foreground", false, true, true, false, true, true},
        {"repaint with a fresh foreground", true, true, true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FrameHandOff::mustWait(c.foregroundPending, c.haveForeground, c.mapPending, c.previousDrewMap,
                                         c.repaint),
                  c.wait);
    }
}


TEST(FrameHandOffTest, TakeMovesWhatWaitsAndKeepsTheLastForeground)
{
    FrameHandOff handOff;
    FrameHandOff::Frame frame;
    EXPECT_FALSE(handOff.take(frame, false, false)) << "nothing recorded yet";

    const DrawQueuePtr background = queue(), mapForeground = queue(), foreground = queue();
    handOff.putMap(background, mapForeground);
    EXPECT_FALSE(handOff.hasUntakenFrame()) << "the map alone is not a whole frame";
    handOff.putForeground(foreground);
    EXPECT_TRUE(handOff.hasUntakenFrame());
    ASSERT_TRUE(handOff.take(frame, false, false));
    EXPECT_EQ(frame.foreground, foreground);
    EXPECT_EQ(frame.mapBackground, background);
    EXPECT_EQ(frame.mapForeground, mapForeground);
    EXPECT_FALSE(handOff.hasUntakenFrame()) << "a take empties the slots";

    // A new foreground without the map the screen shows waits; once no map is shown it is taken alone.
    const DrawQueuePtr next = queue();
    handOff.putForeground(next);
    EXPECT_FALSE(handOff.take(frame, true, false));
    EXPECT_EQ(frame.foreground, foreground);
    ASSERT_TRUE(handOff.take(frame, false, false));
    EXPECT_EQ(frame.foreground, next);
    EXPECT_EQ(frame.mapBackground, nullptr);

    // Nothing new: the last foreground is drawn again, except for a repaint, which waits for a new one.
    EXPECT_TRUE(handOff.take(frame, false, false));
    EXPECT_EQ(frame.foreground, next);
    EXPECT_FALSE(handOff.take(frame, false, true));

    handOff.putMap(queue(), queue());
    handOff.putForeground(queue());
    handOff.clear();
    EXPECT_FALSE(handOff.hasUntakenFrame());
}

TEST(FrameHandOffTest, TheRenderThreadTakesWholeMapPairsInOrder)
{
    constexpr int Frames = 2000;
    struct Recorded
    {
        DrawQueuePtr background, mapForeground, foreground;
    };
    std::vector<Recorded> recorded(Frames);
    std::map<const DrawQueue*, int> frameOf;
    for (int i = 0; i < Frames; ++i) {
        recorded[i] = {queue(), queue(), queue()};
        frameOf[recorded[i].background.get()] = frameOf[recorded[i].mapForeground.get()] =
            frameOf[recorded[i].foreground.get()] = i;
    }

    FrameHandOff handOff;
    std::thread logic([&] {
        for (const Recorded& frame : recorded) {
            handOff.putMap(frame.background, frame.mapForeground);
            handOff.putForeground(frame.foreground);
        }
    });
    FrameHandOff::Frame frame;
    int lastForeground = -1;
    while (lastForeground < Frames - 1) {
        if (!handOff.take(frame, false, false))
            continue;
        if (frame.mapBackground) {
            ASSERT_TRUE(frame.mapForeground);
            EXPECT_EQ(frameOf[frame.mapBackground.get()], frameOf[frame.mapForeground.get()]);
        }
        const int foreground = frameOf[frame.foreground.get()];
        ASSERT_GE(foreground, lastForeground);
        lastForeground = foreground;
    }
    logic.join();
}

// The logic thread wakes the render thread only when a take has found nothing to draw since the last
// put; a render thread that took its frame sleeps until the next one is due.
TEST(FrameHandOffTest, APutReportsARenderThreadWaitingForIt)
{
    FrameHandOff handOff;
    FrameHandOff::Frame frame;
    EXPECT_FALSE(handOff.putForeground(queue())) << "no take has been tried";
    ASSERT_TRUE(handOff.take(frame, false, false));
    EXPECT_FALSE(handOff.putForeground(queue())) << "the last take found its frame";

    ASSERT_TRUE(handOff.take(frame, false, false));
    EXPECT_FALSE(handOff.take(frame, false, true)) << "a repaint waits for a fresh foreground";
    EXPECT_TRUE(handOff.putForeground(queue()));
    EXPECT_FALSE(handOff.putForeground(queue())) << "the waiting render thread was told once";

    // A take that finds the map missing waits; the notice comes with the foreground put after the map.
    ASSERT_TRUE(handOff.take(frame, false, false));
    handOff.putForeground(queue());
    EXPECT_FALSE(handOff.take(frame, true, false));
    handOff.putMap(queue(), queue());
    EXPECT_TRUE(handOff.putForeground(queue()));

    // A failed take followed by a successful one leaves nobody waiting.
    ASSERT_TRUE(handOff.take(frame, true, false));
    EXPECT_FALSE(handOff.take(frame, true, false));
    handOff.putMap(queue(), queue());
    ASSERT_TRUE(handOff.take(frame, true, false));
    EXPECT_FALSE(handOff.putForeground(queue()));

    // A render thread that took an unchanged picture waits for the next foreground, unless one waits.
    EXPECT_FALSE(handOff.awaitNext()) << "a foreground waits already";
    ASSERT_TRUE(handOff.take(frame, false, false));
    EXPECT_TRUE(handOff.awaitNext());
    handOff.putMap(queue(), queue());
    EXPECT_TRUE(handOff.putForeground(queue()));
}
