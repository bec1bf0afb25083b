#pragma once

// Timing of the animation phases of one frame group of a thing type: per-phase durations (fixed or
// random within a range), own clock or the global one, loops and the start phase. Logic thread
// only; things sharing a thing type share its animator and so its current phase. Times are
// milliseconds of g_clock. Phases count from 0; a negative start phase means a random one.
#include <framework/resources/declarations.h>
#include <framework/stdext/shared_object.h>
#include <framework/stdext/types.h>
#include <vector>

class MilliTimer;

class Animator : public stdext::shared_object
{
public:
    struct PhaseDuration
    {
        int minimum = 0;
        int range = 0; // never negative
    };

    // Reads the animator block of a thing-type record; a failure leaves the animator as it was.
    void unserialize(int animationPhases, const FileStreamPtr& fin);
    // The same from one of the file's readers (DatReader.h).
    template<class Reader> void read(int animationPhases, Reader& in);
    void serialize(const FileStreamPtr& fin) const;

    void setPhase(int phase);
    void resetAnimation();
    // The phase to draw now; advances the state by the time passed since the last call.
    int currentPhase();
    // The phase reached from start after the time the timer has run; restarts the timer so that it
    // counts the time already spent in that phase.
    int phaseAfterTime(MilliTimer& timer, int start);
    void syncPhaseToClock();

    int startPhase() const;
    int pingPongPhase();
    int loopPhase();
    int getPhaseDuration(int phase) const;
    int getTotalDuration() const;

    int getPhase() const { return m_phase; }
    int getAnimationPhases() const { return m_animationPhases; }
    int getStartPhase() const { return m_startPhase; }
    int getLoopCount() const { return m_loopCount; }
    bool isAsync() const { return m_async; }
    bool isComplete() const { return m_isComplete; }
    const std::vector<PhaseDuration>& getPhaseDurations() const { return m_phaseDurations; }

    // The seed that phaseAfterTime shares between all animators.
    static int32 phaseSeed();

private:
    int randomPhase() const;
    void startAt(int phase);

    int m_animationPhases = 0;
    int m_startPhase = 0;
    int m_loopCount = 0;
    bool m_async = false;
    std::vector<PhaseDuration> m_phaseDurations;

    int m_phase = 0;
    int m_currentDuration = 0;
    bool m_isGoingBack = false;
    int m_currentLoop = 0;
    ticks_t m_lastPhaseTicks = 0;
    bool m_isComplete = false;
};

using AnimatorPtr = stdext::shared_object_ptr<Animator>;
