#pragma once

// Chooses a render level from the real frame rate: 0 draws everything, 4 draws least, and the map
// drawing reads its per-level limits (g_adaptiveRenderer).
// Thread: refresh and resetTime run on the render thread; the level and the limits are read by the
// logic thread, and setLevel/getDebugInfo run there. Units: milliseconds of stdext::millis.
#include <framework/stdext/types.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

class AdaptiveRenderer
{
public:
    static constexpr int kLevels = 5;
    static constexpr ticks_t kFrameWindow = 5000;

    // Called once per drawn frame.
    void refresh();
    // refresh with a given time and frame-rate limit.
    void refreshAt(ticks_t now, int maxFps);
    // Restarts the evaluation time base (while the window is hidden no frames are drawn).
    void resetTime();
    void resetTimeAt(ticks_t now);

    int getLevel() const { return m_level.load(std::memory_order_relaxed); }
    // 0..4 fixes the level; anything else returns to automatic.
    void setLevel(int level) { m_forcedLevel.store(level, std::memory_order_relaxed); }
    int getForcedLevel() const { return m_forcedLevel.load(std::memory_order_relaxed); }
    // "Frames: <frames in the window>|<level>|<forced level>"
    std::string getDebugInfo() const;

    int effectsLimit() const;
    int creaturesLimit() const;
    int textsLimit() const;

    // Where refresh reads the application's frame-rate limit (100 until set).
    void setMaxFpsSource(std::function<int()> source);

private:
    std::atomic<int> m_forcedLevel{-1};
    std::atomic<int> m_level{0};
    ticks_t m_lastUpdate = 0;
    std::deque<ticks_t> m_frames;
    std::atomic<int> m_frameCount{0};
    std::function<int()> m_maxFpsSource;
};

extern AdaptiveRenderer g_adaptiveRenderer;
