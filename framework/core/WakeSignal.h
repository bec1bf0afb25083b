#pragma once

// A sleep that another thread can end early: a loop with nothing to do waits until its next deadline,
// and whoever hands it work (a posted event, a frame, a stop) notifies it. A notify given before the
// wait ends the next wait at once, so no hand-off is missed between the loop's check and its sleep.
// Thread: one waiting thread, any number of notifying ones. Units: microseconds of stdext::micros.
#include <framework/stdext/types.h>

#include <condition_variable>
#include <mutex>

class WakeSignal
{
public:
    void notify();
    // Returns at the deadline or at a notify, whichever comes first, and takes the notification.
    void waitUntil(ticks_t deadlineMicros);

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_notified = false;
};
