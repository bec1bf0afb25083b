/*
 * Brings window, graphics and user interface up and down around the base application, and carries
 * scaling and screenshots across threads. Work that needs the render thread posts itself to
 * g_graphicsDispatcher when called elsewhere and returns at once, so its effect comes later. A
 * scale change is settled there first, then the new layout size goes to g_dispatcher, whose event
 * ends by asking for a repaint. m_onInputEvent is raised around close, input and that layout, and
 * new events read it through the probe set in the constructor.
 */
#include <framework/app/GraphicalApplication.h>

#include <framework/app/AdaptiveRenderer.h>
#include <framework/core/AsyncDispatcher.h>
#include <framework/core/EventDispatcher.h>
#include <framework/graphics/FrameBuffer.h>
#include <framework/graphics/Graph.h>
#include <framework/graphics/Graphics.h>
#include <framework/graphics/Image.h>
#include <framework/graphics/gl.h>
#include <framework/platform/InputEvent.h>
#include <framework/platform/Mouse.h>
#include <framework/platform/PlatformWindow.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/format.h>
#include <framework/stdext/program_threads.h>
#include <framework/stdext/timing.h>
#include <framework/ui/UIManager.h>

#include <algorithm>

GraphicalApplication g_app;

void FrameCounter::add(ticks_t now)
{
    m_times.push_back(now);
    m_count.fetch_add(1, std::memory_order_relaxed);
    // The stamp just added is 0 ms old, so the loop stops before the queue is empty. A stamp
    // exactly 1000 ms old stays: with 0, 500 and 1001 only the first goes, leaving a count of 2.
    while (now - m_times.front() > 1000) {
        m_times.pop_front();
        m_count.fetch_sub(1, std::memory_order_relaxed);
    }
}

GraphicalApplication::GraphicalApplication()
{
    m_lastWindowPoll = stdext::micros();
    // Events remember whether they were made while input was being handled, from the first one on.
    EventDispatcher::setInputEventProbe([] { return g_app.isOnInputEvent(); });
}

void GraphicalApplication::init(std::vector<std::string>& args, LuaApiRegistration registerLuaApi)
{
    Application::init(args, registerLuaApi);

    g_dispatcher.setEventsCounter([](int count) { g_graphs[GRAPH_DISPATCHER_EVENTS].addValue(count, true); });
    g_graphicsDispatcher.setEventsCounter([](int count) { g_graphs[GRAPH_GRAPHICS_EVENTS].addValue(count, true); });
    g_adaptiveRenderer.setMaxFpsSource([] { return g_app.getMaxFps(); });

    g_window.setClassName(getCompactName());
    g_window.init();
    g_graphics.checkGlError("init", __FILE__, __LINE__);
    g_window.hide();

    // The callbacks are attached after the window's own start-up, so its first size is handed to
    // g_graphics explicitly below.
    g_window.setOnResize([this](const Size& size) { onResize(size); });
    g_window.setOnInputEvent([this](const InputEvent& event) { onInputEvent(event); });
    g_window.setOnClose([this] { close(); });
    g_graphics.checkGlError("init", __FILE__, __LINE__);

    g_mouse.init();
    g_ui.init(isMobile());
    g_graphics.init();
    g_graphics.resize(g_window.getSize());
    // Passing the current scale keeps the requested one; this call applies the window's limit and
    // posts the first layout size.
    scale(m_scale.load());
}

void GraphicalApplication::deinit()
{
    g_window.hide();
    g_asyncDispatcher.terminate();
    Application::deinit();
}

void GraphicalApplication::terminate()
{
    g_ui.terminate();
    Application::terminate();
    g_mouse.terminate();
    g_graphicsDispatcher.shutdown();
    // Goes before the window, since GL calls need the window's context.
    g_graphics.terminate();
    g_window.terminate();
    m_terminated = true;
}

void GraphicalApplication::poll()
{
    const ticks_t start = stdext::millis();
    try {
        Application::poll();
    } catch (const std::exception& e) {
        // A native event callback threw out of the dispatcher's poll; the rest run at the next poll.
        g_logger.error(stdext::format("logic thread event: %s", e.what()));
    }
    g_graphs[GRAPH_PROCESSING_POLL].addValue(static_cast<int>(stdext::millis() - start), true);
}

void GraphicalApplication::close()
{
    m_onInputEvent = true;
    Application::close();
    m_onInputEvent = false;
}

void GraphicalApplication::onResize(const Size& size)
{
    // Must come first, because scale reads the viewport size back from g_graphics.
    g_graphics.resize(size);
    scale(m_scale.load());
}

void GraphicalApplication::onInputEvent(const InputEvent& event)
{
    m_onInputEvent = true;
    g_ui.inputEvent(event);
    m_onInputEvent = false;
}

float GraphicalApplication::maxScaleFor(const Size& viewport)
{
    // The tighter direction decides: 1920x1080 gives min(6, 6) = 6 and so a limit of 3.0, 1000x600
    // gives min(3, 3) = 3 and so 1.5.
    const int blocks = std::min(viewport.width() / 280, viewport.height() / 180);
    const float maxScale = static_cast<float>(blocks);
    return maxScale < 2.0f ? 1.0f : maxScale * 0.5f;
}

GraphicalApplication::ScaleResult GraphicalApplication::computeScale(float factor, float current, float requested,
                                                                     const Size& viewport)
{
    const float maxScale = maxScaleFor(viewport);
    auto clamp = [maxScale](float x) {
        const float limited = std::min(x, maxScale);
        return limited > 1.0f ? limited : 1.0f;
    };
    // A factor equal to the current scale means "apply again", as after a resize, and leaves the
    // request alone. With 3.0 requested at 1920x1080, shrinking to 1000x600 yields {1.5, 3.0};
    // growing back passes 1.5, which equals the current scale, so 3.0 is taken up again.
    if (factor != current)
        requested = clamp(factor);
    else
        factor = requested;
    return {clamp(factor), requested};
}

void GraphicalApplication::scale(float factor)
{
    if (!onRenderThread()) {
        g_graphicsDispatcher.addEvent("scale", [this, factor] { scale(factor); });
        return;
    }
    const Size viewport = g_graphics.getViewportSize();
    const ScaleResult result = computeScale(factor, m_scale.load(), m_requestedScale.load(), viewport);
    m_requestedScale = result.requested;
    m_scale = result.scale;
    g_window.setScale(result.scale);

    // Widgets belong to the logic thread, so the layout is posted. It captures viewport and scale
    // by value, so the two match even if another change comes first. At 1920x1080 and 1.5 the
    // interface is laid out as 1280x720. The repaint flag follows the resize and lets the render
    // loop skip the rest of its frame interval.
    g_dispatcher.addEvent("scale", [this, viewport, scale = result.scale] {
        m_onInputEvent = true;
        g_ui.resize(Size(static_cast<int>(viewport.width() / scale), static_cast<int>(viewport.height() / scale)));
        m_onInputEvent = false;
        m_mustRepaint = true;
    });
}

void GraphicalApplication::scaleUp()
{
    if (!onRenderThread()) {
        g_graphicsDispatcher.addEvent("scaleUp", [this] { scaleUp(); });
        return;
    }
    // Read only once on the render thread, so two quick calls each step from the result of the one
    // before. The step starts from the applied scale, not the requested one, and replaces the
    // request.
    scale(m_scale.load() + 0.5f);
}

void GraphicalApplication::scaleDown()
{
    if (!onRenderThread()) {
        g_graphicsDispatcher.addEvent("scaleDown", [this] { scaleDown(); });
        return;
    }
    scale(m_scale.load() - 0.5f);
}

void GraphicalApplication::flipRows(std::vector<uint8>& pixels, const Size& size)
{
    const size_t rowBytes = static_cast<size_t>(size.width()) * 4;
    const int height = size.height();
    // Swaps rows in place from the outside in; with 5 rows, 0 and 4 then 1 and 3 change places and
    // row 2 stays. The vector must hold width * height * 4 bytes.
    for (int i = 0; i < height / 2; ++i) {
        uint8* top = pixels.data() + rowBytes * static_cast<size_t>(i);
        uint8* bottom = pixels.data() + rowBytes * static_cast<size_t>(height - 1 - i);
        std::swap_ranges(top, top + rowBytes, bottom);
    }
}

void GraphicalApplication::doScreenshot(std::string file)
{
    if (!onRenderThread()) {
        g_graphicsDispatcher.addEvent("doScreenshot", [this, file] { doScreenshot(file); });
        return;
    }
    if (file.empty())
        file = "screenshot.png";
    const Size size = g_graphics.getViewportSize();
    if (size.width() <= 0 || size.height() <= 0)
        return;
    std::vector<uint8> pixels(static_cast<size_t>(size.width()) * static_cast<size_t>(size.height()) * 4);
    // Rows come without padding, as flipRows and the size of the buffer expect.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    g_graphics.checkGlError("doScreenshot", __FILE__, __LINE__);

    // Only the GL read has to happen on the render thread; flipping and writing the PNG are left
    // to the async dispatcher so they do not hold up the frame loop. A failed save is logged here,
    // as the caller has long returned.
    g_asyncDispatcher.dispatchToFinish([size, file, pixels = std::move(pixels)]() mutable {
        flipRows(pixels, size);
        try {
            const auto image = stdext::make_shared_object<Image>(size, 4, pixels.data());
            image->savePNG(file);
        } catch (const std::exception& e) {
            g_logger.error(stdext::format("Can't save screenshot '%s': %s", file, e.what()));
        }
    });
}

// The map frame buffer belongs to the render thread (run creates and drops it there), so scripts reach
// it through that thread.
void GraphicalApplication::doMapScreenshot(std::string file)
{
    if (!onRenderThread()) {
        g_graphicsDispatcher.addEvent("doMapScreenshot", [this, file] { doMapScreenshot(file); });
        return;
    }
    // Saves the first map's buffer only, even when a frame shows several maps.
    if (!m_mapFrameBuffers.empty())
        m_mapFrameBuffers.front()->doScreenshot(file);
}

void GraphicalApplication::setSmooth(bool smooth)
{
    if (!onRenderThread()) {
        g_graphicsDispatcher.addEvent("setSmooth", [this, smooth] { setSmooth(smooth); });
        return;
    }
    // Buffers made later copy the first one's setting in mapFrameBuffer, so the choice reaches
    // them too.
    for (const FrameBufferPtr& buffer : m_mapFrameBuffers)
        buffer->setSmooth(smooth);
}
