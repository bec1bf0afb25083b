/*
 * Passes recorded draw queues between two threads through a single set of slots, each access made
 * under the mutex. A put replaces what still waits, so the taker gets the newest recording, and
 * take moves the queues out. m_takerWaits links the two sides: take or awaitNext sets it, and the
 * next foreground put reports and clears it.
 */
#include <framework/app/FrameHandOff.h>

#include <framework/graphics/DrawQueue.h>

#include <utility>

FrameHandOff::FrameHandOff() = default;
FrameHandOff::~FrameHandOff() = default;

bool FrameHandOff::hasUntakenFrame() const
{
    std::lock_guard lock(m_mutex);
    return m_slots.foreground && m_slots.mapBackground;
}

void FrameHandOff::putMap(DrawQueuePtr background, DrawQueuePtr foreground)
{
    std::lock_guard lock(m_mutex);
    m_slots.mapBackground = std::move(background);
    m_slots.mapForeground = std::move(foreground);
}

bool FrameHandOff::putForeground(DrawQueuePtr foreground)
{
    std::lock_guard lock(m_mutex);
    m_slots.foreground = std::move(foreground);
    return std::exchange(m_takerWaits, false);
}

bool FrameHandOff::take(Frame& frame, bool previousDrewMap, bool repaint)
{
    std::lock_guard lock(m_mutex);
    if (mustWait(m_slots.foreground != nullptr, frame.foreground != nullptr,
                 m_slots.mapBackground && m_slots.mapForeground, previousDrewMap, repaint)) {
        // Set under the same lock as the check, so no put can slip in between and go unreported.
        m_takerWaits = true;
        return false;
    }
    m_takerWaits = false;
    if (m_slots.foreground)
        frame.foreground = std::move(m_slots.foreground);
    frame.mapBackground = std::move(m_slots.mapBackground);
    frame.mapForeground = std::move(m_slots.mapForeground);
    m_slots = {};
    return true;
}

bool FrameHandOff::mustWait(bool foregroundPending, bool haveForeground, bool mapPending, bool previousDrewMap,
                            bool repaint)
{
    if (!foregroundPending && !haveForeground)
        return true;
    // After a frame with a map, a foreground waiting alone would be drawn with the map gone.
    if (!mapPending && previousDrewMap)
        return true;
    return repaint && !foregroundPending;
}

bool FrameHandOff::awaitNext()
{
    std::lock_guard lock(m_mutex);
    if (m_slots.foreground)
        return false;
    m_takerWaits = true;
    return true;
}

void FrameHandOff::clear()
{
    std::lock_guard lock(m_mutex);
    m_slots = {};
    m_takerWaits = false;
}
