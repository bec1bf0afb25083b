// The frame loop: the render thread (main thread) draws, the logic thread records. They meet only in the
// hand-off of the three draw queues (FrameHandOff). An idle thread sleeps until its next deadline (a
// frame, a window poll, a timer) or until it is handed work, instead of waking every millisecond.
#include <framework/app/GraphicalApplication.h>

#include <framework/app/AdaptiveRenderer.h>
#include <framework/core/Clock.h>
#include <framework/core/EventDispatcher.h>
#include <framework/core/Extras.h>
#include <framework/graphics/Atlas.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/graphics/FrameBuffer.h>
#include <framework/graphics/Graph.h>
#include <framework/graphics/Graphics.h>
#include <framework/graphics/Painter.h>
#include <framework/graphics/ShaderManager.h>
#include <framework/graphics/ShaderProgram.h>
#include <framework/graphics/TextCache.h>
#include <framework/net/Connection.h>
#include <framework/platform/PlatformWindow.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/ProfileScope.h>
#include <framework/stdext/format.h>
#include <framework/stdext/program_threads.h>
#include <framework/stdext/timing.h>
#include <framework/ui/UIManager.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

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

// The window is polled once this many microseconds have passed since the last poll.
constexpr ticks_t kWindowPollInterval = 11000;
// The longest the logic thread sleeps with nothing due (a stop set without a notify is seen then).
constexpr ticks_t kLogicLongestSleep = 100000;

// The earlier of deadline and the due time of the dispatcher's next timer (microseconds).
ticks_t beforeNextTimer(const EventDispatcher& dispatcher, ticks_t deadline)
{
    const ticks_t due = dispatcher.nextDueMillis();
    return due >= 0 ? std::min(deadline, due * 1000) : deadline;
}

// Records one pane into a fresh queue, timed under `profileName`.
DrawQueuePtr recordPane(Fw::DrawPane pane, const char* profileName)
{
    ProfileScope scope(1, profileName);
    g_drawQueue = stdext::make_shared_object<DrawQueue>();
    g_ui.render(pane);
    return std::exchange(g_drawQueue, nullptr);
}

} // namespace

ticks_t GraphicalApplication::frameInterval(int maxFps) { return maxFps > 0 ? 1000000 / maxFps : 0; }

ticks_t GraphicalApplication::nextFrameStart(ticks_t frameStart, ticks_t interval, ticks_t now)
{
    if (frameStart + 2 * interval < now)
        return now;
    return frameStart + interval;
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

namespace {

bool sameQueue(const DrawQueuePtr& a, const DrawQueuePtr& b)
{
    if (!a || !b) return !a && !b;
    return a->drawsLike(*b);
}

} // namespace

bool GraphicalApplication::showsAlready(const ShownFrame& shown, const FrameHandOff::Frame& frame,
                                        const Size& viewport, float scale, bool repaint, bool debugGraphs,
                                        ticks_t now)
{
    if (repaint || debugGraphs || shown.drawnAt < 0 || now - shown.drawnAt >= kLongestShownMillis) return false;
    if (shown.viewport != viewport || shown.scale != scale) return false;
    return sameQueue(shown.queues.foreground, frame.foreground) &&
           sameQueue(shown.queues.mapBackground, frame.mapBackground) &&
           sameQueue(shown.queues.mapForeground, frame.mapForeground);
}

void GraphicalApplication::pollGraphics()
{
    const ticks_t start = stdext::millis();
    guarded("render thread event", [] { g_graphicsDispatcher.poll(); });
    g_textCache.evict();
    const ticks_t now = stdext::micros();
    if (now - m_lastWindowPoll >= kWindowPollInterval) {
        g_window.poll();
        m_lastWindowPoll = now;
    }
    g_graphs[GRAPH_GRAPHICS_POLL].addValue(static_cast<int>(stdext::millis() - start), true);
}

// The render thread's idle step: until `deadline`, the next window poll or the next graphics timer;
// a graphics event, a recorded frame or a stop ends it early.
void GraphicalApplication::renderSleep(const char* name, ticks_t deadline)
{
    ProfileScope scope(2, name);
    deadline = std::min(deadline, m_lastWindowPoll + kWindowPollInterval);
    m_renderWake.waitUntil(beforeNextTimer(g_graphicsDispatcher, deadline));
}

// The logic thread's idle step: until the render thread takes the frame, an event is posted or the
// next timer is due. Network input is seen only by polling, so while any network operation is
// pending it looks again after 1 ms as it always did.
void GraphicalApplication::logicSleep()
{
    ProfileScope scope(1, "Sleep");
    const ticks_t deadline = stdext::micros() + (Connection::isIdle() ? kLogicLongestSleep : 1000);
    // Never less than 1 ms: a timer due again at once (a cycle of no delay, one a callback schedules
    // anew with none) and the wake of the poll's own posting would otherwise turn the loop without
    // rest. A wake given meanwhile still ends the wait right after.
    stdext::millisleep(1);
    m_logicWake.waitUntil(beforeNextTimer(g_dispatcher, deadline));
}

// ---------------------------------------------------------------- the two threads

void GraphicalApplication::run()
{
    startRunning();
    g_dispatcher.setWakeSignal(&m_logicWake);
    g_graphicsDispatcher.setWakeSignal(&m_renderWake);
    std::thread logicThread;
    try {
        logicThread = std::thread([this] { runLogicThread(); });
    } catch (const std::system_error& e) {
        // At the limit of processes and threads (ulimit -u) the start ends with its reason, not a crash.
        g_logger.fatal(stdext::format("Unable to start the client: %s", e.what()));
    }
    runRenderLoop();
    m_logicWake.notify(); // the stop
    // The logic thread's last turn may still wait on this thread (a clipboard read, which only this
    // thread may make): its events are served until it has ended.
    while (logicThread.joinable() && !m_logicEnded.load()) {
        guarded("render thread event", [] { g_graphicsDispatcher.poll(); });
        m_renderWake.waitUntil(stdext::micros() + kWindowPollInterval);
    }
    if (logicThread.joinable())
        logicThread.join();
    g_dispatcher.setWakeSignal(nullptr);
    g_graphicsDispatcher.setWakeSignal(nullptr);
    finishRunning();
}

// The first polls, the window shown, the scripts' "onRun", and the frame buffers of the map and the
// scaling.
void GraphicalApplication::startRunning()
{
    m_running = true;
    m_logicEnded = false;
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
    m_mapFrameBuffers.assign(1, g_framebuffers.createFrameBuffer(false));
    m_scalingFrameBuffer->resize(g_painter->getResolution());
    m_mapFrameBuffers.front()->resize(g_painter->getResolution());
}

// Polls and records frames until the application stops; while the render thread has not taken the
// last frame and a frame limit is set, it sleeps instead of recording another.
void GraphicalApplication::runLogicThread()
{
    prepareThreadForFaults();
    g_dispatcherThreadId = std::this_thread::get_id();
    while (!m_stopping) {
        m_processingFrames.add(stdext::millis());
        g_clock.update();
        poll();
        g_clock.update();

        if (m_handOff.hasUntakenFrame() && m_maxFps.load() > 0) {
            logicSleep();
            continue;
        }

        const ticks_t recordStart = stdext::millis();
        guarded("recording a frame", [this] { recordFrame(); });
        g_graphs[GRAPH_CPU_FRAME_TIME].addValue(static_cast<int>(stdext::millis() - recordStart));

        // With a frame limit nothing is recorded until this frame is taken, so wait for that (or an event,
        // a timer); vertical sync alone keeps recording a fresh frame every millisecond.
        if (m_maxFps.load() > 0)
            logicSleep();
        else if (g_window.isVerticalSync())
            sleepUnder(1, "Sleep");
    }
    guarded("logic thread event", [] { g_dispatcher.poll(); });
    g_dispatcherThreadId = g_mainThreadId;
    m_logicEnded = true;
    m_renderWake.notify();
}

// The map's two panes go to the render thread together, then the foreground.
void GraphicalApplication::recordFrame()
{
    DrawQueuePtr mapBackground = recordPane(Fw::MapBackgroundPane, "DrawMapBackground");
    DrawQueuePtr mapForeground = recordPane(Fw::MapForegroundPane, "DrawMapForeground");
    m_handOff.putMap(std::move(mapBackground), std::move(mapForeground));
    // A render thread sleeping until its frame is due is left to sleep; only one waiting for a frame is
    // woken.
    if (m_handOff.putForeground(recordPane(Fw::ForegroundPane, "DrawForeground")))
        m_renderWake.notify();
}

// Draws a frame when the window is visible, the frame interval has passed (or a repaint is due) and
// the hand-off has a frame it can draw whole.
void GraphicalApplication::runRenderLoop()
{
    ticks_t frameStart = stdext::micros();
    ticks_t lastFrameEnd = stdext::millis();
    FrameHandOff::Frame frame;
    ShownFrame shown;
    bool previousDrewMap = false;
    while (!m_stopping) {
        processPendingSignal();
        g_clock.update();
        pollGraphics();

        // Visibility changes arrive with the window poll.
        if (!g_window.isVisible()) {
            renderSleep("Sleep", m_lastWindowPoll + kWindowPollInterval);
            g_adaptiveRenderer.resetTime();
            shown = {};
            continue;
        }

        const ticks_t interval = frameInterval(m_maxFps.load());
        if (stdext::micros() < frameStart + interval && !m_mustRepaint) {
            renderSleep("Sleep", frameStart + interval);
            continue;
        }
        if (!m_handOff.take(frame, previousDrewMap, m_mustRepaint)) {
            renderSleep("Wait", m_lastWindowPoll + kWindowPollInterval);
            continue;
        }
        m_logicWake.notify(); // it may record the next frame

        g_adaptiveRenderer.refresh();
        const ticks_t now = stdext::millis();
        m_graphicsFrames.add(now);
        const bool repaint = m_mustRepaint.exchange(false);
        frameStart = nextFrameStart(frameStart, interval, stdext::micros());

        g_painter->vertexCounter = 0;
        g_painter->drawCallCounter = 0;
        const Size viewport = g_graphics.getViewportSize();
        const float scale = m_scale.load();
        // An unchanged frame is not rasterized again: the window keeps showing it.
        if (showsAlready(shown, frame, viewport, scale, repaint, g_extras.debugRender, now)) {
            keepFrameShown(lastFrameEnd);
        } else {
            g_atlas.beginFrame();
            drawFrame(frame, previousDrewMap, lastFrameEnd);
            shown = {frame, viewport, scale, now};
        }
        // Without a frame limit nothing else paces the loop (no swap waits for the display): wait for the
        // next recording, drawn or not, rather than take the same picture again at once and count it anew.
        if (interval == 0 && m_handOff.awaitNext())
            renderSleep("Wait", m_lastWindowPoll + kWindowPollInterval);
    }
}

void GraphicalApplication::finishRunning()
{
    guarded("render thread event", [] { g_graphicsDispatcher.poll(); });
    m_scalingFrameBuffer = nullptr;
    m_mapFrameBuffers.clear();
    g_drawQueue = nullptr;
    m_running = false;
    m_stopping = false;
    m_handOff.clear();
}

// ---------------------------------------------------------------- one frame

void GraphicalApplication::drawFrame(const FrameHandOff::Frame& frame, bool& previousDrewMap, ticks_t& lastFrameEnd)
{
    const float scale = m_scale.load();
    const Size viewport = g_graphics.getViewportSize();

    if (scale > 1.0f)
        beginScaling(viewport, scale);
    if (frame.mapBackground && frame.mapBackground->hasFrameBuffer())
        updateMapFrameBuffers(*frame.mapBackground);
    {
        ProfileScope scope(2, "Clear");
        g_painter->clear(Color::alpha);
    }
    if (frame.foreground) {
        ProfileScope scope(2, "DrawFirstForeground");
        frame.foreground->draw(1);
    }
    if (frame.mapBackground)
        previousDrewMap = drawMap(frame);
    if (frame.foreground) {
        ProfileScope scope(2, "DrawSecondForeground");
        frame.foreground->draw(2);
    }
    if (g_extras.debugRender) {
        ProfileScope scope(2, "DrawGraphs");
        const std::vector<Rect> rects = graphRects(g_painter->getResolution().height(), GRAPH_LAST);
        for (int i = 0; i < GRAPH_LAST; ++i)
            g_graphs[i].draw(rects[i]);
    }
    if (scale > 1.0f)
        endScaling(viewport);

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

// A frame counted as drawn while the window keeps the picture it shows: no GL work at all.
void GraphicalApplication::keepFrameShown(ticks_t& lastFrameEnd)
{
    g_graphs[GRAPH_GPU_CALLS].addValue(0);
    g_graphs[GRAPH_GPU_DRAWS].addValue(0);
    const ticks_t now = stdext::millis();
    g_graphs[GRAPH_TOTAL_FRAME_TIME].addValue(static_cast<int>(now - lastFrameEnd));
    lastFrameEnd = now;
}

// Above scale 1 the frame is drawn at the reduced resolution into the scaling frame buffer.
void GraphicalApplication::beginScaling(const Size& viewport, float scale)
{
    ProfileScope scope(2, "SetupScaling");
    const Size resolution(static_cast<int>(viewport.width() / scale), static_cast<int>(viewport.height() / scale));
    g_painter->setResolution(resolution);
    m_scalingFrameBuffer->resize(resolution);
    m_scalingFrameBuffer->bind();
}

namespace {

void showMapFrame(const DrawQueue::MapFrame& map, FrameBuffer& buffer)
{
    // Widgets clipping the map cut the buffer where it is shown.
    if (map.clipped && !map.clip.isValid()) return;
    ProfileScope scope(2, "DrawMapBackground");
    PainterShaderProgramPtr shader;
    if (!map.shader.empty())
        shader = g_shaders.getShader(map.shader);
    if (shader) {
        g_painter->setShaderProgram(shader);
        shader->bindMultiTextures();
        shader->setCenter(Point((map.dest.left() + map.dest.right()) / 2, (map.dest.top() + map.dest.bottom()) / 2));
        shader->setOffset(map.src.topLeft());
    }
    if (map.clipped)
        g_painter->setClipRect(map.clip);
    buffer.draw(map.dest, map.src);
    if (map.clipped)
        g_painter->setClipRect(Rect::fromCorners(0, 0, -1, -1));
    if (shader)
        g_painter->setShaderProgram(nullptr);
}

} // namespace

const FrameBufferPtr& GraphicalApplication::mapFrameBuffer(size_t index)
{
    while (m_mapFrameBuffers.size() <= index) {
        // Smoothed as the first, which every setSmooth reaches.
        const bool smooth = m_mapFrameBuffers.front()->isSmooth();
        m_mapFrameBuffers.push_back(g_framebuffers.createFrameBuffer(false));
        m_mapFrameBuffers.back()->setSmooth(smooth);
    }
    return m_mapFrameBuffers[index];
}

// Each map's buffer is drawn before the frame: showing them all comes between the foreground's parts.
void GraphicalApplication::updateMapFrameBuffers(DrawQueue& mapBackground)
{
    ProfileScope scope(2, "UpdateMap");
    for (size_t i = 0; i < mapBackground.mapFrameCount(); ++i) {
        const FrameBufferPtr& buffer = mapFrameBuffer(i);
        buffer->resize(mapBackground.mapFrame(i).size);
        buffer->bind();
        g_painter->clear(Color::black);
        mapBackground.drawMapFrame(i);
        buffer->release();
    }
}

// The map frame buffers (each through its map's shader, if it names one) and the map foreground over
// them; whether a map was drawn.
bool GraphicalApplication::drawMap(const FrameHandOff::Frame& frame)
{
    const DrawQueue& mapBackground = *frame.mapBackground;
    if (!mapBackground.hasFrameBuffer())
        return false;
    for (size_t i = 0; i < mapBackground.mapFrameCount(); ++i)
        showMapFrame(mapBackground.mapFrame(i), *mapFrameBuffer(i));
    if (frame.mapForeground) {
        ProfileScope scope(2, "DrawMapForeground");
        frame.mapForeground->draw(0);
    }
    return true;
}

void GraphicalApplication::endScaling(const Size& viewport)
{
    ProfileScope scope(2, "DrawScaling");
    m_scalingFrameBuffer->release();
    g_painter->setResolution(viewport);
    g_painter->clear(Color::alpha);
    m_scalingFrameBuffer->drawWhole(Rect(0, 0, viewport.width(), viewport.height()));
}
