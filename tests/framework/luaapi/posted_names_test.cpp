// File names that scripts hand to work done on the render thread. The program runs its scripts on the
// logic thread; a name relative to the calling script must reach the render thread completed with that
// script's directory, as the names of work done at once are, for no script runs there to complete it.
#include <framework/core/EventDispatcher.h>
#include <framework/graphics/FontManager.h>
#include <framework/graphics/Graphics.h>
#include <framework/graphics/ShaderManager.h>
#include <framework/graphics/ShaderProgram.h>
#include <framework/graphics/Texture.h>
#include <framework/platform/Mouse.h>
#include <framework/platform/PlatformWindow.h>
#include <framework/stdext/program_threads.h>
#include <iostream>
#include <support/ApiTest.h>
#include <support/Files.h>
#include <support/LogLines.h>
#include <support/PngFiles.h>
#include <thread>

namespace {

class PostedNamesTest : public ApiTest
{
protected:
    void writePng(const std::filesystem::path& file, int width, int height)
    {
        std::filesystem::create_directories(file.parent_path());
        const std::vector<uint8> pixels(size_t(width) * height * 4, 0xff);
        writeFile(file, pngtest::makePng(width, height, 8, 6, pngtest::rgbaRows(width, pixels)));
    }
    // Runs the code as a script of the directory on a thread standing where the logic thread stands,
    // then lets this thread, the render thread, run what the script posted.
    void runAsLogicThread(const std::string& dir, const std::string& code)
    {
        std::thread([&] {
            g_dispatcherThreadId = std::this_thread::get_id();
            g_lua.compileChunk(code, "@/" + dir + "/init.lua");
            g_lua.protectedCall(0, 0);
            g_dispatcherThreadId = g_mainThreadId;
        }).join();
        g_graphicsDispatcher.poll();
    }
};

TEST_F(PostedNamesTest, ARelativeNameIsTheCallingScriptsOnTheRenderThread)
{
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    // In a process of its own, with the window and graphics up as the program has them.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            g_window.init();
            g_graphics.init();
            const std::filesystem::path dir = m_root / "mods" / "extra";
            writePng(dir / "hand.png", 32, 32);
            writePng(dir / "icon.png", 16, 16);
            writePng(dir / "noise.png", 3, 1);
            writePng(m_root / "noise.png", 5, 5); // what the root holds under the same name
            writeFile(dir / "own.zufont", "Font\n  name: own\n  texture: none\n  glyph-size: 6 8\n  height: 8\n");
            const LogLines log;
            runAsLogicThread("mods/extra", "g_fonts.importFont('own') "
                                           "g_mouse.addCursor('hand', 'hand', {x = 1, y = 1}) "
                                           "g_window.setIcon('icon') "
                                           "g_shaders.createShader('s', [[\n"
                                           "attribute vec2 a_Vertex;\n"
                                           "void main() { gl_Position = vec4(a_Vertex, 0.0, 1.0); }\n]], [[\n"
                                           "void main() { gl_FragColor = vec4(1.0); }\n]]) "
                                           "g_shaders.addTexture('s', 'noise')");
            g_mouse.pushCursor("hand");
            const PainterShaderProgramPtr program = g_shaders.getShader("s");
            std::cerr << "font " << g_fonts.fontExists("own") << ", cursor " << g_mouse.isCursorChanged()
                      << ", icon " << !log.contains("icon") << ", texture "
                      << (program && program->multiTextureCount() == 1 &&
                          program->getMultiTextures()[0]->getSize() == Size(3, 1))
                      << std::endl;
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "font 1, cursor 1, icon 1, texture 1");
}

} // namespace
