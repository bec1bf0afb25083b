#pragma once

// The hand-off of recorded frames from the logic thread to the render thread: three draw-queue slots
// under one mutex. The logic thread puts the map's two queues together, then the foreground; the render
// thread takes what it can draw whole and keeps drawing its last foreground until a new one comes.
// Thread: hasUntakenFrame, putMap and putForeground on the logic thread; take and awaitNext on the render
// thread; clear while neither runs.
#include <framework/graphics/declarations.h>

#include <mutex>

class FrameHandOff
{
public:
    // The queues the render thread draws.
    struct Frame
    {
        DrawQueuePtr foreground;
        DrawQueuePtr mapBackground;
        DrawQueuePtr mapForeground;
    };

    FrameHandOff();
    ~FrameHandOff();
    FrameHandOff(const FrameHandOff&) = delete;
    FrameHandOff& operator=(const FrameHandOff&) = delete;

    // A whole frame (foreground and map) waits that the render thread has not taken yet.
    bool hasUntakenFrame() const;
    void putMap(DrawQueuePtr background, DrawQueuePtr foreground);
    // True when the render thread found nothing it could draw since the last put: only then does it
    // need waking (before its frame is due it sleeps anyway).
    bool putForeground(DrawQueuePtr foreground);

    // Moves the waiting queues into `frame` (its foreground stays when no new one waits) and empties
    // the slots; false, taking nothing, when the render thread must wait for more (mustWait).
    bool take(Frame& frame, bool previousDrewMap, bool repaint);
    // The render thread waits rather than draw a frame it cannot complete.
    static bool mustWait(bool foregroundPending, bool haveForeground, bool mapPending, bool previousDrewMap,
                         bool repaint);
    // After a take that left the picture as it was: true when no new foreground waits, and then the
    // next put reports the render thread as waiting for it.
    bool awaitNext();

    void clear();

private:
    mutable std::mutex m_mutex;
    Frame m_slots;
    bool m_takerWaits = false;
};
