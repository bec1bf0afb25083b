// The frame loop as the program runs it: what the frame count says when nothing paces the loop.
#include "e2e_support.h"

#include <cstdio>

using namespace e2e;

// Without a frame limit, and with a swap that does not wait for the display (as on this virtual one),
// an unchanged picture is shown once per recording the logic thread hands over (or per window poll),
// never once per turn of the render loop.
TEST_F(ClientRun, AnUnchangedPictureWithoutAFrameLimitCountsNoMoreFramesThanRecordings)
{
    script("init.lua", R"lua(APP_NAME = "e2eframes"
g_app.setMaxFps(0)
g_window.setVerticalSync(true)
g_app.onRun = function()
  g_dispatcher.scheduleEvent("counts", function()
    g_logger.info(string.format("counted %d frames, %d turns", g_app.getGraphicsFps(), g_app.getProcessingFps()))
    g_app.exit()
  end, 2000)
end
)lua");
    start({});
    ASSERT_EQ(finish(), 0) << output();
    const std::string log = this->log("e2eframes");
    const size_t at = log.find("counted ");
    ASSERT_NE(at, std::string::npos) << log;
    int frames = -1, turns = -1;
    ASSERT_EQ(std::sscanf(log.c_str() + at, "counted %d frames, %d turns", &frames, &turns), 2) << log;
    EXPECT_GT(frames, 0);
    // Each logic turn hands over at most one recording; a window poll (at most 91 a second) may show
    // the picture once more.
    EXPECT_LE(frames, 2 * turns + 100) << log;
}
