/*
 * Counts the frames drawn in the last five seconds and turns the count into a render level, which
 * picks the entry in each limit table. refresh passes the clock and the frame-rate limit to
 * refreshAt, which records the frame, then obeys a forced level or evaluates the count. The count
 * and levels are atomics because another thread reads them.
 */
#include <framework/app/AdaptiveRenderer.h>

#include <framework/stdext/format.h>
#include <framework/stdext/timing.h>

#include <algorithm>

AdaptiveRenderer g_adaptiveRenderer;

namespace {
constexpr int kEffectsLimit[AdaptiveRenderer::kLevels] = {20, 10, 7, 4, 2};
constexpr int kCreaturesLimit[AdaptiveRenderer::kLevels] = {20, 10, 7, 5, 3};
constexpr int kTextsLimit[AdaptiveRenderer::kLevels] = {1000, 50, 30, 15, 5};

int clampLevel(int level)
{
    return std::clamp(level, 0, AdaptiveRenderer::kLevels - 1);
}
} // namespace

void AdaptiveRenderer::setMaxFpsSource(std::function<int()> source)
{
    m_maxFpsSource = std::move(source);
}

void AdaptiveRenderer::refresh()
{
    refreshAt(stdext::millis(), m_maxFpsSource ? m_maxFpsSource() : 100);
}

void AdaptiveRenderer::resetTime()
{
    resetTimeAt(stdext::millis());
}

void AdaptiveRenderer::resetTimeAt(ticks_t now)
{
    m_lastUpdate = now;
}

void AdaptiveRenderer::refreshAt(ticks_t now, int maxFps)
{
    m_frames.push_back(now);
    // Needs no empty test: the frame just added is never older than the window.
    while (m_frames.front() + kFrameWindow < now)
        m_frames.pop_front();
    m_frameCount.store(static_cast<int>(m_frames.size()), std::memory_order_relaxed);

    const int forced = getForcedLevel();
    if (forced >= 0 && forced < kLevels) {
        m_level = forced;
        return;
    }
    // At most one automatic evaluation per window.
    if (m_lastUpdate + kFrameWindow - 1 >= now)
        return;
    m_lastUpdate = now;

    // Automatic choice stays within 1 to 4; level 0 is left at the first evaluation.
    int level = std::max(getLevel(), 1);
    const int target = (maxFps >= 10 && maxFps <= 99) ? maxFps : 100;
    // Single precision on purpose: the thresholds at the edges (251.999985 frames at level 3) are
    // part of the behaviour.
    const float n = static_cast<float>(m_frames.size());
    const float t = static_cast<float>(level <= 1 ? target : std::min(target, 60));
    // At level 2 with a target of 60, fewer than 204 frames raise the level and more than 258
    // lower it; between them it holds, which prevents flicker.
    const float raiseBelow = (4.0f - 0.3f * static_cast<float>(level)) * t;
    if (raiseBelow > n && level != 4)
        ++level;
    const float lowerAbove = (4.5f - 0.1f * static_cast<float>(level)) * t;
    if (n > lowerAbove && level > 1)
        --level;
    m_level = level;
}

std::string AdaptiveRenderer::getDebugInfo() const
{
    return stdext::format("Frames: %d|%d|%d", m_frameCount.load(std::memory_order_relaxed), getLevel(), getForcedLevel());
}

int AdaptiveRenderer::effectsLimit() const
{
    return kEffectsLimit[clampLevel(getLevel())];
}

int AdaptiveRenderer::creaturesLimit() const
{
    return kCreaturesLimit[clampLevel(getLevel())];
}

int AdaptiveRenderer::textsLimit() const
{
    return kTextsLimit[clampLevel(getLevel())];
}
