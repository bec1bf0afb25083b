// The frame loop as the program runs it: what the frame count says when nothing paces the loop.
#include "e2e_support.h"

#include <cstdio>

using namespace e2e;

namespace {

// init.lua for a run without a frame limit: `onRun` (Lua) first, then after two seconds the frames and
// logic turns of the last second are logged and the client ends.
std::string countingScript(const std::string& onRun)
{
    return R"lua(APP_NAME = "e2eframes"
g_app.setMaxFps(0)
g_window.setVerticalSync(true)
g_app.onRun = function()
)lua" + onRun + R"lua(
  Counts = function()
    g_logger.info(string.format("counted %d frames, %d turns", g_app.getGraphicsFps(), g_app.getProcessingFps()))
    g_app.exit()
  end
  g_dispatcher.scheduleEvent("counts", Counts, 2000)
end
)lua";
}

bool readCounts(const std::string& log, int& frames, int& turns)
{
    const size_t at = log.find("counted ");
    return at != std::string::npos && std::sscanf(log.c_str() + at, "counted %d frames, %d turns", &frames, &turns) == 2;
}

} // namespace

// Without a frame limit, and with a swap that does not wait for the display (as on this virtual one),
// a picture is shown once per recording the logic thread hands over (or per window poll), never once
// per turn of the render loop: an unchanged one is not counted anew, and after drawing one that changes
// with every recording the loop waits for the next rather than take the picture it has just drawn again.
TEST_F(ClientRun, APictureWithoutAFrameLimitCountsNoMoreFramesThanRecordings)
{
    const struct
    {
        const char* picture;
        const char* onRun;
    } cases[] = {
        {"unchanged", ""},
        {"moving", R"lua(
  local box = g_ui.createWidget("UIWidget", g_ui.getRootWidget())
  box:setBackgroundColor("#ff0000")
  local x = 0
  Keep = {}
  Keep.move = function()
    x = (x + 1) % 200
    box:setRect({ x = x, y = 10, width = 20, height = 20 })
  end
  Keep.event = g_dispatcher.cycleEvent("move", Keep.move, 0)
)lua"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        fs::remove(work / "e2eframes.log");
        script("init.lua", countingScript(c.onRun));
        start({});
        ASSERT_EQ(finish(), 0) << output();
        const std::string log = this->log("e2eframes");
        int frames = -1, turns = -1;
        ASSERT_TRUE(readCounts(log, frames, turns)) << log;
        EXPECT_GT(frames, 0);
        // Each logic turn hands over one recording; a window poll (at most 91 a second) may show the
        // picture once more, and a recording handed over just as a poll wakes the loop once more again.
        EXPECT_LE(frames, turns + 200) << log;
    }
}
