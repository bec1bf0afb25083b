#include <client/data/Animator.h>
#include <client/data/DatReader.h>
#include <climits>
#include <framework/core/Clock.h>
#include <framework/core/Timer.h>
#include <framework/resources/FileStream.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>
#include <framework/stdext/numeric.h>

namespace {

// Shared by every animator and wrapping like the 32-bit integer it is: effects depend on the
// sequence it gives, negative values included.
int32 g_phaseSeed = 6;

void advanceSeed()
{
    g_phaseSeed = static_cast<int32>(static_cast<uint32>(g_phaseSeed) * 7u + 11u);
}

// Durations are ints in milliseconds: a larger value of the file would turn negative.
template<class Reader> int readDuration(Reader& in, int phase)
{
    const uint32 value = in.getU32();
    if (value > static_cast<uint32>(INT_MAX))
        throw stdext::exception(stdext::format("invalid animation phase duration %u at phase %d", value, phase));
    return static_cast<int>(value);
}

} // namespace

// --- file block ---

void Animator::unserialize(int animationPhases, const FileStreamPtr& fin)
{
    DatStreamReader in(*fin);
    read(animationPhases, in);
}

template<class Reader> void Animator::read(int animationPhases, Reader& in)
{
    if (animationPhases < 1)
        throw stdext::exception(stdext::format("invalid animation phase count %d", animationPhases));

    const bool async = in.getU8() == 0;
    const int loopCount = in.get32();
    const int start = in.get8();
    std::vector<PhaseDuration> durations;
    durations.reserve(size_t(animationPhases));
    for (int i = 0; i < animationPhases; ++i) {
        const int minimum = readDuration(in, i);
        const int maximum = readDuration(in, i);
        durations.push_back({minimum, maximum > minimum ? maximum - minimum : 0});
    }

    m_animationPhases = animationPhases;
    m_async = async;
    m_loopCount = loopCount;
    m_startPhase = start;
    m_phaseDurations = std::move(durations);
    m_phase = startPhase();
}

template void Animator::read(int, DatMemoryReader&);
template void Animator::read(int, DatStreamReader&);

void Animator::serialize(const FileStreamPtr& fin) const
{
    fin->addU8(m_async ? 0 : 1);
    fin->add32(m_loopCount);
    fin->add8(static_cast<int8>(m_startPhase));
    for (const auto& duration : m_phaseDurations) {
        fin->addU32(static_cast<uint32>(duration.minimum));
        fin->addU32(static_cast<uint32>(duration.minimum + duration.range));
    }
}

// --- phases and durations ---

int Animator::randomPhase() const
{
    return m_animationPhases > 1 ? stdext::random_range(0, m_animationPhases - 1) : 0;
}

int Animator::startPhase() const
{
    // A start phase beyond the phase list would leave the animation on a phase that has no
    // duration; it is treated like a negative one.
    if (m_startPhase >= 0 && m_startPhase < m_animationPhases) return m_startPhase;
    return randomPhase();
}

int Animator::getPhaseDuration(int phase) const
{
    const PhaseDuration& duration = m_phaseDurations.at(static_cast<size_t>(phase));
    if (duration.range == 0) return duration.minimum;
    return stdext::random_range(duration.minimum, duration.minimum + duration.range);
}

int Animator::getTotalDuration() const
{
    int64 total = 0;
    for (const auto& duration : m_phaseDurations)
        total += static_cast<int64>(duration.minimum) + duration.range;
    return total > INT_MAX ? INT_MAX : static_cast<int>(total);
}

int Animator::pingPongPhase()
{
    // A single phase has no other to turn to.
    if (m_animationPhases <= 1) return m_phase;
    if (!m_isGoingBack) {
        if (m_phase + 1 < m_animationPhases) return m_phase + 1;
        m_isGoingBack = true;
        return m_phase - 1;
    }
    if (m_phase - 1 >= 0) return m_phase - 1;
    m_isGoingBack = false;
    return m_phase + 1;
}

int Animator::loopPhase()
{
    if (m_phase + 1 < m_animationPhases) return m_phase + 1;
    if (m_loopCount == 0) return 0;
    if (m_currentLoop < m_loopCount - 1) {
        ++m_currentLoop;
        return 0;
    }
    return m_phase;
}

// --- running ---

void Animator::startAt(int phase)
{
    m_phase = phase;
    m_isComplete = false;
    m_lastPhaseTicks = g_clock.millis();
    m_currentLoop = 0;
    m_currentDuration = getPhaseDuration(phase);
}

void Animator::setPhase(int phase)
{
    if (phase == m_phase) return;
    if (!m_async) {
        syncPhaseToClock();
        return;
    }
    if (phase == 255)
        phase = 0;
    else if (phase == 254)
        phase = randomPhase();
    else if (phase < 0 || phase >= m_animationPhases)
        phase = startPhase();
    startAt(phase);
}

void Animator::resetAnimation()
{
    m_isComplete = false;
    m_isGoingBack = false;
    m_currentLoop = 0;
    if (m_phase == -1) return;
    if (!m_async) {
        syncPhaseToClock();
        return;
    }
    startAt(startPhase());
}

int Animator::currentPhase()
{
    const ticks_t now = g_clock.millis();
    if (now == m_lastPhaseTicks || m_isComplete) return m_phase;

    const ticks_t elapsed = now - m_lastPhaseTicks;
    if (m_currentDuration > elapsed) {
        m_currentDuration -= static_cast<int>(elapsed);
        m_lastPhaseTicks = now;
        return m_phase;
    }

    const int next = m_loopCount < 0 ? pingPongPhase() : loopPhase();
    if (next == m_phase) {
        m_isComplete = true;
        m_lastPhaseTicks = now;
        return m_phase;
    }

    const ticks_t rest = getPhaseDuration(next) - (elapsed - m_currentDuration);
    if (rest < 0 && !m_async) {
        syncPhaseToClock();
        return m_phase;
    }
    m_phase = next;
    m_currentDuration = rest < 0 ? 0 : static_cast<int>(rest);
    m_lastPhaseTicks = now;
    return m_phase;
}

void Animator::syncPhaseToClock()
{
    const ticks_t now = g_clock.millis();
    m_lastPhaseTicks = now;

    ticks_t total = 0;
    for (int i = 0; i < m_animationPhases; ++i)
        total += getPhaseDuration(i);
    // Phases that all last 0 ms give the clock nothing to divide: the animation holds its first phase.
    if (total <= 0) {
        m_phase = 0;
        m_currentDuration = 0;
        return;
    }

    const ticks_t t = now % total;
    ticks_t spanStart = 0;
    for (int i = 0; i < m_animationPhases; ++i) {
        const int duration = getPhaseDuration(i);
        if (t >= spanStart && t < spanStart + duration) {
            m_phase = i;
            m_currentDuration = static_cast<int>(spanStart + duration - t);
            return;
        }
        spanStart += duration;
    }
    // The fresh picks fell short of the time: the phase stays and is over at the next update.
    m_currentDuration = 0;
}

int Animator::phaseAfterTime(MilliTimer& timer, int start)
{
    // A start outside the phase list has no phase to run from.
    if (start < 0 || start >= m_animationPhases) return 0;

    ticks_t elapsed = timer.ticksElapsed();
    for (int i = start; i < m_animationPhases; ++i) {
        const PhaseDuration& phase = m_phaseDurations.at(static_cast<size_t>(i));
        // Truncating remainder: once the seed has turned negative a duration can fall below the minimum.
        const int duration = phase.range != 0 ? phase.minimum + g_phaseSeed % phase.range : phase.minimum;
        advanceSeed();
        if (duration > elapsed) {
            timer.restart();
            timer.setStartTicks(timer.startTicks() - elapsed);
            return i;
        }
        elapsed -= duration;
    }
    return 0;
}

int32 Animator::phaseSeed()
{
    return g_phaseSeed;
}
