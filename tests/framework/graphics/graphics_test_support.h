#pragma once

// Shared pieces of the graphics tests: a real window with its GL context (skipped without an X
// display), a private write directory for files, the log since a mark, and child processes of the
// test program for the paths that end the process.
#include <array>
#include <cstdlib>
#include <filesystem>
#include <framework/core/Clock.h>
#include <framework/graphics/BitmapFont.h>
#include <framework/graphics/FrameBuffer.h>
#include <framework/graphics/Graphics.h>
#include <framework/graphics/Image.h>
#include <framework/graphics/Painter.h>
#include <framework/graphics/Texture.h>
#include <framework/graphics/VertexArray.h>
#include <framework/graphics/gl.h>
#include <framework/platform/PlatformWindow.h>
#include <framework/resources/ResourceManager.h>
#include <gtest/gtest.h>
#include <string>
#include <support/LogLines.h>
#include <support/WriteDirSandbox.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace gfxtest {

inline bool haveDisplay()
{
    return std::getenv("DISPLAY") != nullptr;
}

// Window and graphics up for the whole test suite.
struct GraphicsSuite
{
    static bool up()
    {
        static bool started = false;
        static bool ok = false;
        if (!started) {
            started = true;
            if (haveDisplay()) {
                const LogLines log;
                g_window.init();
                g_graphics.init();
                g_graphics.resize(g_window.getSize());
                ok = g_painter != nullptr;
                initLog() = log.lines();
            }
        }
        return ok;
    }
    // What the bring-up logged.
    static std::vector<std::string>& initLog()
    {
        static std::vector<std::string> lines;
        return lines;
    }
};

#define GFX_REQUIRE_GL()                                                                                               \
    do {                                                                                                               \
        if (!gfxtest::GraphicsSuite::up()) GTEST_SKIP() << "needs an X display with GLX";                              \
    } while (0)

// The log lines written after construction.
using LogMark = LogLines;

using ::WriteDirSandbox;

// Pixels as 0..255 channels, red first.
using RGBA = std::array<int, 4>;
inline const RGBA kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kBlack{0, 0, 0, 255},
    kWhite{255, 255, 255, 255};

inline RGBA pixelAt(const std::vector<uint32>& pixels, int width, int x, int y)
{
    const uint32 p = pixels[static_cast<size_t>(y) * width + x];
    return {int(p & 0xff), int((p >> 8) & 0xff), int((p >> 16) & 0xff), int(p >> 24)};
}

// A texture of w x h texels, each given by `texel`(x, y) as RGBA bytes.
template<class F> TexturePtr makeTexture(int w, int h, F texel)
{
    std::vector<uint8> bytes;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c : texel(x, y))
                bytes.push_back(static_cast<uint8>(c));
    return TexturePtr(new Texture(ImagePtr(new Image(Size(w, h), 4, bytes.data()))));
}

inline TexturePtr solidTexture(int w, int h, const RGBA& color)
{
    return makeTexture(w, h, [&](int, int) { return color; });
}

// A loaded font as far as recording and drawing text items care: its number and texture, no glyphs.
class TextureFont : public BitmapFont
{
public:
    explicit TextureFont(const TexturePtr& texture) : BitmapFont("test") { m_texture = texture; }
};

// A frame buffer with nearest filtering to draw into and read back.
class Canvas
{
public:
    explicit Canvas(const Size& size) : m_buffer(g_framebuffers.createFrameBuffer())
    {
        m_buffer->setSmooth(false);
        m_buffer->resize(size);
    }
    // Binds the buffer and clears it to the colour; end() releases it.
    void begin(const Color& clear = Color::black)
    {
        m_buffer->bind();
        g_painter->clear(clear);
    }
    void end() { m_buffer->release(); }
    std::vector<uint32> pixels() { return m_buffer->readPixels(); }
    RGBA at(int x, int y) { return pixelAt(pixels(), m_buffer->getSize().width(), x, y); }
    const FrameBufferPtr& buffer() const { return m_buffer; }

private:
    FrameBufferPtr m_buffer;
};

// The texture's level-0 texels as RGBA bytes, read back from GL after its update.
inline std::vector<uint8> texelsOf(Texture& texture)
{
    texture.update();
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, texture.getId());
    GLint width = 0, height = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    std::vector<uint8> texels(size_t(width) * size_t(height) * 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    return texels;
}

// Moves the frame clock to chosen milliseconds after its construction; the real clock comes back
// at the end.
class FrameClock
{
public:
    FrameClock() : m_start(g_clock.micros()) {}
    ~FrameClock() { g_clock.update(); }
    void at(int64 millis) { g_clock.updateTo(m_start + millis * 1000); }

private:
    ticks_t m_start;
};

struct ChildResult
{
    int exitCode = -1; // -1 when it did not exit normally
    int signal = 0;
    std::string output;
};

// Runs this test program again with only `filter`, extra environment entries and the output captured.
inline ChildResult runChild(const std::string& filter, const std::vector<std::pair<std::string, std::string>>& env)
{
    int pipeFds[2];
    ChildResult result;
    if (::pipe(pipeFds) != 0) return result;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        ::dup2(pipeFds[1], 2);
        ::close(pipeFds[0]);
        for (const auto& [key, value] : env)
            ::setenv(key.c_str(), value.c_str(), 1);
        const std::string filterArg = "--gtest_filter=" + filter;
        ::execl("/proc/self/exe", "child", filterArg.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof(buffer))) > 0)
        result.output.append(buffer, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

// The rectangles of a vertex array's quads, two triangles each, back as inclusive corners.
inline std::vector<Rect> rectsOf(const VertexArray& array)
{
    std::vector<Rect> rects;
    for (uint32 i = 0; i + 12 <= array.count(); i += 12)
        rects.push_back(Rect::fromCorners(int(array.at(i)), int(array.at(i + 1)), int(array.at(i + 10)) - 1,
                                          int(array.at(i + 11)) - 1));
    return rects;
}

} // namespace gfxtest
