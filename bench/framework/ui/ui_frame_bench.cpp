// The GL draw calls of a UI frame: 50 styled widgets from a style file (a window holding 49 buttons,
// each with a background, a border and a text in a font loaded from its files), recorded by the UI
// manager and replayed into a frame buffer. Goal: at most 10 draw calls. The counters also give the
// CPU of recording plus replay (without the driver's own work inside glFinish) per frame.
#include <bench/support/GraphicsUp.h>
#include <bench/support/UiFiles.h>
#include <benchmark/benchmark.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/graphics/FontManager.h>
#include <framework/graphics/FrameBuffer.h>
#include <framework/graphics/PngCodec.h>
#include <framework/graphics/gl.h>
#include <framework/ui/UIWidget.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Glyph cells of 8 x 8 with a lit bar in each, from code 32 on.
std::string glyphPng()
{
    std::vector<uint8> rgba(128 * 112 * 4, 0);
    for (int y = 0; y < 112; ++y)
        for (int x = 0; x < 128; ++x)
            if (x % 8 < 5 && y % 8 < 6) std::fill_n(rgba.begin() + (y * 128 + x) * 4, 4, uint8(255));
    std::ostringstream png;
    PngCodec::encode(png, 128, 112, 4, rgba.data());
    return png.str();
}

void BM_UiFrameDrawCalls(benchmark::State& state)
{
    if (!graphicsUp()) {
        state.SkipWithError("needs an X display with GLX");
        return;
    }
    UiFiles files;
    files.write("ui.png", glyphPng());
    files.write("ui.zufont", "Font\n  name: ui\n  texture: ui.png\n  glyph-size: 8 8\n  height: 8\n  first-glyph: 32\n");
    g_fonts.importFont("/ui");
    g_ui.importStyleFromString("BenchWindow < UIWidget\n  size: 800 400\n  background-color: #202020\n"
                               "  border-width: 2\n  border-color: #808080\n  color: #ffffff\n  font: ui\n"
                               "  text-align: top\n  clipping: true\n"
                               "BenchButton < UIWidget\n  size: 120 24\n  background-color: #336699\n"
                               "  border-width: 1\n  border-color: #ffffff\n  color: #ffff00\n  font: ui\n"
                               "  text-align: center\n");
    const UIWidgetPtr window = g_ui.createWidget("BenchWindow", g_ui.getRootWidget());
    window->setRect(Rect(10, 10, 800, 400));
    window->setText("Window");
    for (int i = 0; i < 49; ++i) {
        const UIWidgetPtr button = g_ui.createWidget("BenchButton", window);
        button->setRect(Rect(20 + (i % 6) * 130, 30 + (i / 6) * 30, 120, 24));
        button->setText("Button " + std::to_string(i));
    }
    const FrameBufferPtr target = g_framebuffers.createFrameBuffer();
    target->resize(Size(1280, 1024));

    uint32 calls = 0;
    size_t items = 0;
    for (auto _ : state) {
        g_drawQueue = DrawQueuePtr(new DrawQueue);
        g_ui.render(Fw::ForegroundPane);
        const DrawQueuePtr queue = g_drawQueue;
        g_drawQueue = nullptr;
        target->bind();
        g_painter->drawCallCounter = 0;
        queue->draw(0);
        calls = g_painter->drawCallCounter;
        target->release();
        items = queue->size();
        state.PauseTiming();
        glFinish();
        state.ResumeTiming();
    }
    state.counters["widgets"] = 50;
    state.counters["items"] = double(items);
    state.counters["draw_calls"] = calls;
    state.counters["goal_max"] = 10;
    state.SetLabel(std::string("draw calls ") + std::to_string(calls) + ", goal <= 10: " +
                   (calls <= 10 ? "holds" : "MISSED"));
    window->destroy();
    g_fonts.clearFonts();
}
BENCHMARK(BM_UiFrameDrawCalls)->Unit(benchmark::kMicrosecond);

} // namespace
