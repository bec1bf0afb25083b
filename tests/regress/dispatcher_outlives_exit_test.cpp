#include <framework/core/EventDispatcher.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Built before the dispatchers, so destroyed after them at exit: the way a frame-buffer pool or a
// texture releases its GL objects while the process ends.
struct LatePoster
{
    ~LatePoster()
    {
        g_graphicsDispatcher.addEvent("releaseTexture", [] {});
        g_dispatcher.addEvent("releaseFields", [] {});
    }
};
LatePoster s_latePoster __attribute__((init_priority(101)));

TEST(DispatcherOutlivesExit, ObjectsReleasedAtExitMayStillPost)
{
    EXPECT_EXIT(std::exit(0), ::testing::ExitedWithCode(0), "");
}

} // namespace
