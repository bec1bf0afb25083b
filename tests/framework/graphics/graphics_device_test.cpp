// The graphics device on a real GL context: driver identification in the log, the maximum texture
// size, the GL error check, and the fatal path of a driver older than OpenGL 2.0.
#include "graphics_test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <framework/graphics/FrameBuffer.h>
#include <framework/graphics/gl.h>

namespace {

TEST(GraphicsDevice, VersionNumberIsTheLeadingNumber)
{
    const struct
    {
        const char* text;
        double number;
    } cases[] = {
        {"4.5 (Compatibility Profile) Mesa 22.3.6", 4.5},
        {"1.4 Mesa 22.3.6", 1.4},
        {"2.1 Mesa", 2.1},
        {"", 0.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(Graphics::versionNumber(c.text), c.number) << c.text;
}

TEST(GraphicsDevice, DriverMaximumOnlyRaisesTheDefault)
{
    const struct
    {
        int driver;
        int expected;
    } cases[] = {{1024, 2048}, {2048, 2048}, {16384, 16384}};
    for (const auto& c : cases) {
        // Each case needs its own object: a maximum raised by one driver value would otherwise
        // carry over into the next case.
        Graphics graphics;
        graphics.applyDriverMaxTextureSize(c.driver);
        EXPECT_EQ(graphics.getMaxTextureSize(), c.expected) << c.driver;
    }
}

TEST(GraphicsDevice, ResizeWithoutPainterOnlyStoresTheSize)
{
    // Once the shared bring-up has succeeded, g_painter stays set for the following tests, so this
    // case can only run before them or in a process without GL.
    if (g_painter) GTEST_SKIP() << "the painter of another test is up";
    Graphics graphics;
    graphics.resize(Size(320, 200));
    EXPECT_EQ(graphics.getViewportSize(), Size(320, 200));
}

TEST(GraphicsDevice, InitLogsTheDriverAndReadsItsLimits)
{
    if (!gfxtest::haveDisplay()) GTEST_SKIP() << "needs an X display with GLX";
    // The bring-up happens once per process and its log lines are kept, so this test sees the same
    // lines whether it runs first or after other GL tests.
    ASSERT_TRUE(gfxtest::GraphicsSuite::up());
    const auto& log = gfxtest::GraphicsSuite::initLog();
    // Compares whole lines, so a text that is only part of a logged line does not count.
    const auto logged = [&](const std::string& text) { return std::find(log.begin(), log.end(), text) != log.end(); };

    const std::string gpuLine = "GPU " + g_graphics.getRenderer() + " (" + g_graphics.getVendor() + ")";
    EXPECT_TRUE(logged(gpuLine)) << gpuLine;
    EXPECT_TRUE(logged("OpenGL " + g_graphics.getVersion()));
    EXPECT_GE(Graphics::versionNumber(g_graphics.getVersion()), 2.0);
    EXPECT_FALSE(g_graphics.getExtensions().empty());
    EXPECT_TRUE(g_graphics.isAlive());

    GLint driverMax = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &driverMax);
    // The same rule as for the plain object above: 2048 is the floor and only a larger driver
    // limit replaces it.
    EXPECT_EQ(g_graphics.getMaxTextureSize(), std::max(2048, static_cast<int>(driverMax)));
    // Nothing of the bring-up is left pending.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Reading a GL error clears it, so one that checkGlError already reported during the bring-up
    // no longer shows in glGetError and has to be looked for in the log.
    for (const auto& line : log)
        EXPECT_EQ(line.find("Render error"), std::string::npos) << line;
}

TEST(GraphicsDevice, CheckGlErrorReportsOnePendingErrorPerCall)
{
    GFX_REQUIRE_GL();
    {
        gfxtest::LogMark mark;
        // GL keeps an error until it is read, so this also proves that earlier tests left none
        // pending that would spoil the count below.
        g_graphics.checkGlError("quiet", "quiet.cpp", 1);
        EXPECT_TRUE(mark.lines().empty());
    }
    gfxtest::LogMark mark;
    glEnable(0xFFFF);                // GL_INVALID_ENUM (1280)
    glBindTexture(GL_TEXTURE_2D, 0); // no error of its own
    // The successful bind in between does not clear the error, so this call still finds 1280 and
    // logs it with the label, file and line it was given. Reading it empties the flag, which is
    // why the second call adds no line.
    g_graphics.checkGlError("probe", "probe.cpp", 42);
    g_graphics.checkGlError("again", "probe.cpp", 43);
    const auto lines = mark.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "ERROR: Render error: 1280 in probe (probe.cpp:42)");
}

// Runs only inside the child processes of the tests below: brings GL up and does what must end it.
TEST(GraphicsDeviceChild, FatalPath)
{
    // The variable is set only by runChild, so an ordinary run of the whole program skips this
    // test instead of being ended by it. The value "old" has no branch below: that process is
    // expected to end inside g_graphics.init().
    const char* what = std::getenv("VELORIX_GFX_CHILD");
    if (!what) GTEST_SKIP() << "child process only";
    g_window.init();
    g_graphics.init();
    if (std::string(what) == "depth")
        g_framebuffers.createFrameBuffer(true);
    std::printf("survived\n");
    // Standard output is a pipe in the child and therefore buffered. The flush gets the word to
    // the parent even if the process dies later, during its teardown.
    std::fflush(stdout);
}

TEST(GraphicsDevice, FrameBufferMisuseIsFatal)
{
    if (!gfxtest::haveDisplay()) GTEST_SKIP() << "needs an X display with GLX";
    const struct
    {
        const char* what;
        const char* message;
    } cases[] = {
        {"depth", "FATAL ERROR: Depth buffer is not supported."},
    };
    for (const auto& c : cases) {
        // The fatal path ends the process, so it runs in a child and the parent judges it by exit
        // code and output.
        const auto child = gfxtest::runChild("GraphicsDeviceChild.FatalPath", {{"VELORIX_GFX_CHILD", c.what}});
        // 255 is how an exit status of -1 arrives, since only its low eight bits are passed on. It
        // differs from 127, which means the program could not be started again, and from -1, which
        // means the child did not exit normally.
        EXPECT_EQ(child.exitCode, 255) << child.output;
        EXPECT_NE(child.output.find(c.message), std::string::npos) << child.output;
        EXPECT_EQ(child.output.find("survived"), std::string::npos) << c.what;
    }
}

TEST(GraphicsDevice, OpenGlOlderThanTwoIsFatal)
{
    if (!gfxtest::haveDisplay()) GTEST_SKIP() << "needs an X display with GLX";
    // The override is set after the fork, so only the child sees the old version and the GL
    // context of this process is untouched.
    const auto child = gfxtest::runChild("GraphicsDeviceChild.FatalPath",
                                         {{"VELORIX_GFX_CHILD", "old"}, {"MESA_GL_VERSION_OVERRIDE", "1.4"}});
    // This looks for the version line of the bring-up, which has no colon. The fatal message
    // writes "OpenGL: 1.4" and cannot satisfy the search by itself.
    if (child.output.find("OpenGL 1.4") == std::string::npos)
        GTEST_SKIP() << "the driver ignores MESA_GL_VERSION_OVERRIDE:\n" << child.output;
    EXPECT_EQ(child.exitCode, 255) << child.output;
    EXPECT_NE(child.output.find("FATAL ERROR: Your device doesn't support OpenGL >= 2.0, try to use DX version or "
                                "install graphics drivers. GPU: "),
              std::string::npos)
        << child.output;
    EXPECT_NE(child.output.find("OpenGL: 1.4"), std::string::npos);
    // The message carries the version twice, as the driver's text and as the parsed number with
    // six decimals, so this also checks what the comparison with 2.0 worked on.
    EXPECT_NE(child.output.find("(1.400000), Ext: "), std::string::npos);
}

} // namespace
