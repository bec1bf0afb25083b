#pragma once

// The windowed application (g_app): window and graphics bring-up, the user-interface scale, the frame
// limit and counters, screenshots and the frame loop (GraphicalApplicationRun.cpp). init, run, deinit
// and terminate run on the main thread, which is the render thread; run starts the logic thread, which
// owns the scripts and widgets. scale, requested scale, maxFps and the fps counts are atomics read by
// both threads. Times: frame starts in microseconds, frame-time stamps in milliseconds (stdext clock).
#include <framework/app/Application.h>
#include <framework/app/FrameHandOff.h>
#include <framework/core/WakeSignal.h>
#include <framework/graphics/declarations.h>
#include <framework/stdext/rect.h>
#include <framework/stdext/size.h>
#include <framework/stdext/types.h>

#include <atomic>
#include <deque>
#include <vector>

struct InputEvent;

// Time stamps of the last second and their count (frames drawn or logic turns).
class FrameCounter
{
public:
    // Appends `now` (ms) and drops stamps more than 1000 ms older.
    void add(ticks_t now);
    int count() const { return m_count.load(std::memory_order_relaxed); }

private:
    std::deque<ticks_t> m_times;
    std::atomic<int> m_count{0};
};

class GraphicalApplication : public Application
{
public:
    GraphicalApplication();

    void init(std::vector<std::string>& args, LuaApiRegistration registerLuaApi) override;
    void deinit() override;
    void terminate() override;
    void run() override;
    // Application::poll, timed into the "Processing poll time" graph.
    void poll() override;
    void close() override;
    // The window's input callback: the user interface gets the event while isOnInputEvent is true.
    void onInputEvent(const InputEvent& event);

    void setMaxFps(int maxFps) { m_maxFps.store(maxFps); }
    int getMaxFps() const { return m_maxFps.load(); }
    int getFps() const { return m_graphicsFrames.count(); }
    int getGraphicsFps() const { return m_graphicsFrames.count(); }
    int getProcessingFps() const { return m_processingFrames.count(); }
    bool isOnInputEvent() const { return m_onInputEvent.load(); }
    bool mustRepaint() const { return m_mustRepaint.load(); }

    // Render-thread work; called elsewhere they post themselves to g_graphicsDispatcher.
    void scale(float factor);
    void scaleUp();
    void scaleDown();
    void doScreenshot(std::string file);
    float getScale() const { return m_scale.load(); }
    float getRequestedScale() const { return m_requestedScale.load(); }

    // Need the map frame buffer; nothing before run creates it or after run drops it.
    void doMapScreenshot(std::string file);
    void setSmooth(bool smooth);

    // The rules of the frame loop and the scale, kept pure so they can be checked alone.
    struct ScaleResult
    {
        float scale;
        float requested;
    };
    // Half the number of whole 280x180 blocks that fit, or 1 below two of them.
    static float maxScaleFor(const Size& viewport);
    static ScaleResult computeScale(float factor, float current, float requested, const Size& viewport);
    // 1000000 / maxFps microseconds, 0 without a limit.
    static ticks_t frameInterval(int maxFps);
    // The next frame start: the cadence holds unless the frame came more than two intervals late.
    static ticks_t nextFrameStart(ticks_t frameStart, ticks_t interval, ticks_t now);
    // Where the nine debug graphs go on a painter of `height` pixels.
    static std::vector<Rect> graphRects(int height, int count);
    // Rows from the bottom (as GL reads them) to rows from the top, 4 bytes per pixel.
    static void flipRows(std::vector<uint8>& pixels, const Size& size);

    // What the window shows: the queues of the last frame drawn and what else decided its picture.
    struct ShownFrame
    {
        FrameHandOff::Frame queues;
        Size viewport;
        float scale = 0.0f;
        ticks_t drawnAt = -1; // ms; -1: nothing is known to be shown
    };
    // A window keeps an unchanged frame at most this long before drawing it again, so that a part
    // uncovered meanwhile comes back.
    static constexpr ticks_t kLongestShownMillis = 1000;
    // Whether the window already shows `frame`: its queues draw like the shown ones at the same
    // viewport and scale, neither a repaint nor the debug graphs want a fresh picture, and the shown
    // one is younger than kLongestShownMillis. Such a frame is counted but not drawn again.
    static bool showsAlready(const ShownFrame& shown, const FrameHandOff::Frame& frame, const Size& viewport,
                             float scale, bool repaint, bool debugGraphs, ticks_t now);

private:
    void pollGraphics();
    void onResize(const Size& size);

    // The frame loop's steps (GraphicalApplicationRun.cpp).
    void startRunning();
    void runLogicThread();
    void recordFrame();
    void runRenderLoop();
    void renderSleep(const char* name, ticks_t deadline);
    void logicSleep();
    void finishRunning();
    void drawFrame(const FrameHandOff::Frame& frame, bool& previousDrewMap, ticks_t& lastFrameEnd);
    void keepFrameShown(ticks_t& lastFrameEnd);
    void beginScaling(const Size& viewport, float scale);
    void updateMapFrameBuffers(DrawQueue& mapBackground);
    // The map frame's buffer; buffers for more maps than before are made as they are needed.
    const FrameBufferPtr& mapFrameBuffer(size_t index);
    bool drawMap(const FrameHandOff::Frame& frame);
    void endScaling(const Size& viewport);

    std::atomic<float> m_scale{1.0f};
    std::atomic<float> m_requestedScale{1.0f};
    std::atomic<int> m_maxFps{100};
    std::atomic<bool> m_onInputEvent{false};
    std::atomic<bool> m_mustRepaint{false};
    // Set by the logic thread as its very last step.
    std::atomic<bool> m_logicEnded{false};
    FrameBufferPtr m_scalingFrameBuffer;
    // One per map shown in a frame, the first made with the scaling buffer.
    std::vector<FrameBufferPtr> m_mapFrameBuffers;
    FrameHandOff m_handOff;
    // Each loop sleeps on its own signal until its next deadline or until the other thread, an event
    // or a stop gives it work.
    WakeSignal m_renderWake;
    WakeSignal m_logicWake;
    FrameCounter m_graphicsFrames;
    FrameCounter m_processingFrames;
    ticks_t m_lastWindowPoll = 0;
};

extern GraphicalApplication g_app;
