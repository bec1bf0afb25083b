// The frame loop: the render thread (main thread) draws, the logic thread records. They meet only in the
// hand-off of the three draw queues under one mutex; every idle path sleeps 1 ms.
#include <framework/app/GraphicalApplication.h>

#include <framework/app/AdaptiveRenderer.h>
#include <framework/core/Clock.h>
#include <framework/core/EventDispatcher.h>
#include <framework/core/Extras.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/graphics/FrameBuffer.h>
#include <framework/graphics/Graph.h>
#include <framework/graphics/Graphics.h>
#include <framework/graphics/Painter.h>
#include <framework/graphics/ShaderManager.h>
#include <framework/graphics/ShaderProgram.h>
#include <framework/graphics/TextCache.h>
#include <framework/platform/PlatformWindow.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/ProfileScope.h>
#include <framework/stdext/format.h>
#include <framework/stdext/timing.h>
#include <framework/ui/UIManager.h>

#include <mutex>
#include <thread>

namespace {

// A native callback that throws leaves the dispatcher's poll; the loop logs it and goes on.
template<typename Work>
void guarded(const char* where, Work&& work)
{
    try {
        work();
    } catch (const std::exception& e) {
        g_logger.error(stdext::format("%s: %s", where, e.what()));
    }
}

void sleepUnder(int statsType, const char* name)
{
    ProfileScope scope(statsType, name);
    stdext::millisleep(1);
}

} // namespace

ticks_t GraphicalApplication::frameInterval(int maxFps) { return maxFps > 0 ? 1000000 / maxFps : 0; }

ticks_t GraphicalApplication::nextFrameStart(ticks_t frameStart, ticks_t interval, ticks_t now)
{
    if (frameStart + 2 * interval < now)
        return now;
    return frameStart + interval;
}

bool GraphicalApplication::mustWaitForQueues(bool foregroundPending, bool haveForeground, bool mapPending,
                                             bool previousDrewMap, bool repaint)
{
    if (!foregroundPending && !haveForeground)
        return true;
    if (!mapPending && previousDrewMap)
        return true;
    return repaint && !foregroundPending;
}

std::vector<Rect> GraphicalApplication::graphRects(int height, int count)
{
    std::vector<Rect> rects;
    int x = 60;
    int y = 30;
    for (int i = 0; i < count; ++i) {
        rects.push_back(Rect::fromCorners(x, y, x + 199, y + 59));
        if (y + 139 >= height) {
            x += 220;
            y = 30;
        } else {
            y += 70;
        }
    }
    return rects;
}

void GraphicalApplication::pollGraphics()
{
    const ticks_t start = stdext::millis();
    guarded("render thread event", [] { g_graphicsDispatcher.poll(); });
    g_textCache.evict();
    const ticks_t now = stdext::micros();
    if (now - m_lastWindowPoll > 10999) {
        g_window.poll();
        m_lastWindowPoll = now;
    }
    g_graphs[GRAPH_GRAPHICS_POLL].addValue(static_cast<int>(stdext::millis() - start), true);
}

void GraphicalApplication::run()
{
    m_running = true;
    m_lastWindowPoll = stdext::micros();

    g_clock.update();
    poll();
    pollGraphics();
    g_clock.update();

    g_window.show();

    poll();
    pollGraphics();
    g_clock.update();

    callLuaField("onRun");

    m_scalingFrameBuffer = g_framebuffers.createFrameBuffer(false);
    m_mapFrameBuffer = g_framebuffers.createFrameBuffer(false);
    m_scalingFrameBuffer->resize(g_painter->getResolution());
    m_mapFrameBuffer->resize(g_painter->getResolution());

    // The hand-off: filled by the logic thread, emptied by the render thread.
    std::mutex handOff;
    DrawQueuePtr foregroundSlot, mapBackgroundSlot, mapForegroundSlot;

    ticks_t frameStart = stdext::micros();
    std::thread logicThread([&] {
        g_dispatcherThreadId = std::this_thread::get_id();
        while (!m_stopping) {
            m_processingFrames.add(stdext::millis());
            g_clock.update();
            poll();
            g_clock.update();

            {
                std::unique_lock lock(handOff);
                if (foregroundSlot && mapBackgroundSlot && m_maxFps.load() > 0) {
                    lock.unlock();
                    sleepUnder(1, "Sleep");
                    continue;
                }
            }

            const ticks_t recordStart = stdext::millis();
            guarded("recording a frame", [&] {
                DrawQueuePtr mapBackground;
                {
                    ProfileScope scope(1, "DrawMapBackground");
                    g_drawQueue = stdext::make_shared_object<DrawQueue>();
                    g_ui.render(Fw::MapBackgroundPane);
                    mapBackground = g_drawQueue;
                }
                {
                    ProfileScope scope(1, "DrawMapForeground");
                    g_drawQueue = stdext::make_shared_object<DrawQueue>();
                    g_ui.render(Fw::MapForegroundPane);
                }
                {
                    std::lock_guard lock(handOff);
                    mapBackgroundSlot = std::move(mapBackground);
                    mapForegroundSlot = g_drawQueue;
                }
                {
                    ProfileScope scope(1, "DrawForeground");
                    g_drawQueue = stdext::make_shared_object<DrawQueue>();
                    g_ui.render(Fw::ForegroundPane);
                }
                std::lock_guard lock(handOff);
                foregroundSlot = std::move(g_drawQueue);
                g_drawQueue = nullptr;
            });
            g_graphs[GRAPH_CPU_FRAME_TIME].addValue(static_cast<int>(stdext::millis() - recordStart));

            if (m_maxFps.load() > 0 || g_window.isVerticalSync())
                sleepUnder(1, "Sleep");
        }
        guarded("logic thread event", [] { g_dispatcher.poll(); });
        g_dispatcherThreadId = g_mainThreadId;
    });
    ticks_t lastFrameEnd = stdext::millis();

    DrawQueuePtr foreground, mapBackground, mapForeground;
    bool previousDrewMap = false;
    while (!m_stopping) {
        processPendingSignal();
        g_clock.update();
        pollGraphics();

        if (!g_window.isVisible()) {
            sleepUnder(2, "Sleep");
            g_adaptiveRenderer.resetTime();
            continue;
        }

        const ticks_t interval = frameInterval(m_maxFps.load());
        if (stdext::micros() < frameStart + interval && !m_mustRepaint) {
            sleepUnder(2, "Sleep");
            continue;
        }

        {
            std::unique_lock lock(handOff);
            if (mustWaitForQueues(foregroundSlot != nullptr, foreground != nullptr,
                                  mapBackgroundSlot && mapForegroundSlot, previousDrewMap, m_mustRepaint)) {
                lock.unlock();
                sleepUnder(2, "Wait");
                continue;
            }
            if (foregroundSlot)
                foreground = std::move(foregroundSlot);
            mapBackground = std::move(mapBackgroundSlot);
            mapForeground = std::move(mapForegroundSlot);
            foregroundSlot = nullptr;
            mapBackgroundSlot = nullptr;
            mapForegroundSlot = nullptr;
        }

        g_adaptiveRenderer.refresh();
        m_graphicsFrames.add(stdext::millis());
        m_mustRepaint = false;
        frameStart = nextFrameStart(frameStart, interval, stdext::micros());

        g_painter->vertexCounter = 0;
        g_painter->drawCallCounter = 0;
        drawFrame(foreground, mapBackground, mapForeground, previousDrewMap, lastFrameEnd);
    }

    logicThread.join();
    guarded("render thread event", [] { g_graphicsDispatcher.poll(); });
    m_scalingFrameBuffer = nullptr;
    m_mapFrameBuffer = nullptr;
    g_drawQueue = nullptr;
    m_running = false;
    m_stopping = false;
    {
        std::lock_guard lock(handOff);
        foregroundSlot = nullptr;
        mapBackgroundSlot = nullptr;
        mapForegroundSlot = nullptr;
    }
}

void GraphicalApplication::drawFrame(const DrawQueuePtr& foreground, const DrawQueuePtr& mapBackground,
                                     const DrawQueuePtr& mapForeground, bool& previousDrewMap, ticks_t& lastFrameEnd)
{
    const float scale = m_scale.load();
    const Size viewport = g_graphics.getViewportSize();

    if (scale > 1.0f) {
        ProfileScope scope(2, "SetupScaling");
        const Size resolution(static_cast<int>(viewport.width() / scale), static_cast<int>(viewport.height() / scale));
        g_painter->setResolution(resolution);
        m_scalingFrameBuffer->resize(resolution);
        m_scalingFrameBuffer->bind();
    }

    if (mapBackground && mapBackground->hasFrameBuffer()) {
        ProfileScope scope(2, "UpdateMap");
        m_mapFrameBuffer->resize(mapBackground->getFrameBufferSize());
        m_mapFrameBuffer->bind();
        g_painter->clear(Color::black);
        mapBackground->draw(0);
        m_mapFrameBuffer->release();
    }

    {
        ProfileScope scope(2, "Clear");
        g_painter->clear(Color::alpha);
    }

    if (foreground) {
        ProfileScope scope(2, "DrawFirstForeground");
        foreground->draw(1);
    }

    if (mapBackground) {
        previousDrewMap = mapBackground->hasFrameBuffer();
        if (previousDrewMap) {
            {
                ProfileScope scope(2, "DrawMapBackground");
                PainterShaderProgramPtr shader;
                if (!mapBackground->getShader().empty())
                    shader = g_shaders.getShader(mapBackground->getShader());
                const Rect& dest = mapBackground->getFrameBufferDest();
                const Rect& src = mapBackground->getFrameBufferSrc();
                if (shader) {
                    g_painter->setShaderProgram(shader);
                    shader->bindMultiTextures();
                    shader->setCenter(Point((dest.left() + dest.right()) / 2, (dest.top() + dest.bottom()) / 2));
                    shader->setOffset(src.topLeft());
                }
                m_mapFrameBuffer->draw(dest, src);
                if (shader)
                    g_painter->setShaderProgram(nullptr);
            }
            if (mapForeground) {
                ProfileScope scope(2, "DrawMapForeground");
                mapForeground->draw(0);
            }
        }
    }

    if (foreground) {
        ProfileScope scope(2, "DrawSecondForeground");
        foreground->draw(2);
    }

    if (g_extras.debugRender) {
        ProfileScope scope(2, "DrawGraphs");
        const std::vector<Rect> rects = graphRects(g_painter->getResolution().height(), GRAPH_LAST);
        for (int i = 0; i < GRAPH_LAST; ++i)
            g_graphs[i].draw(rects[i]);
    }

    if (scale > 1.0f) {
        ProfileScope scope(2, "DrawScaling");
        m_scalingFrameBuffer->release();
        g_painter->setResolution(viewport);
        g_painter->clear(Color::alpha);
        m_scalingFrameBuffer->drawWhole(Rect(0, 0, viewport.width(), viewport.height()));
    }

    g_graphs[GRAPH_GPU_CALLS].addValue(static_cast<int>(g_painter->drawCallCounter));
    g_graphs[GRAPH_GPU_DRAWS].addValue(static_cast<int>(g_painter->vertexCounter));

    {
        ProfileScope scope(2, "SwapBuffers");
        g_window.swapBuffers();
        g_graphics.checkGlError("run", __FILE__, __LINE__);
    }

    const ticks_t now = stdext::millis();
    g_graphs[GRAPH_TOTAL_FRAME_TIME].addValue(static_cast<int>(now - lastFrameEnd));
    lastFrameEnd = now;
}
