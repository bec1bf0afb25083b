#pragma once

// A steady clock for relay tests that stands still until the test moves it, and counts its reads: a
// relay or session reads it once per check, so reads after a move show that checks have seen the new
// time. The timings it hands out share its state, so it outlives every relay and session that reads it.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <support/RelayStandIn.h>

class ManualClock
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    static constexpr TimePoint Start{std::chrono::hours(1000)};

    std::function<TimePoint()> now()
    {
        return [state = m_state] { return state->read(); };
    }
    void moveTo(std::chrono::nanoseconds sinceStart)
    {
        std::lock_guard lock(m_state->mutex);
        m_state->now = Start + sinceStart;
    }
    // Waits for `count` further reads.
    bool awaitReads(int count = 2)
    {
        const int from = m_state->reads();
        return standin::waitUntil([&] { return m_state->reads() >= from + count; });
    }

private:
    struct State
    {
        std::mutex mutex;
        TimePoint now = Start;
        int readCount = 0;

        TimePoint read()
        {
            std::lock_guard lock(mutex);
            ++readCount;
            return now;
        }
        int reads()
        {
            std::lock_guard lock(mutex);
            return readCount;
        }
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
