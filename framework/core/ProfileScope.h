#pragma once

// Times the enclosing scope and adds the sample to g_stats when the scope ends (also during unwinding).
// Any thread. Time is read from a steady clock, so a clock adjustment never yields a negative sample.
#include <framework/core/Stats.h>

#include <chrono>

class ProfileScope
{
public:
    ProfileScope(int type, std::string name, std::string description = {})
        : m_type(type), m_start(std::chrono::steady_clock::now())
    {
        m_sample.name = std::move(name);
        m_sample.description = std::move(description);
    }
    ~ProfileScope()
    {
        const auto elapsed = std::chrono::steady_clock::now() - m_start;
        m_sample.time = static_cast<uint64>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) / 1000;
        g_stats.add(m_type, std::move(m_sample));
    }

    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;

private:
    int m_type;
    StatsSample m_sample;
    std::chrono::steady_clock::time_point m_start;
};
