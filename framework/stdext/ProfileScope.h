#pragma once

// Times the enclosing scope and adds the sample to g_stats when the scope ends (also during unwinding).
// Any thread. Time is read from a steady clock, so a clock adjustment never yields a negative sample.
// A name given as const char* is not copied: pass literals or text that outlives the scope; a
// std::string is copied (or moved). Nothing is allocated for a sample that stays under 1 ms.
#include <framework/stdext/Stats.h>

#include <chrono>

class ProfileScope
{
public:
    class Text
    {
    public:
        Text(const char* text) : m_text(text ? text : "") {}
        Text(std::string&& text) : m_owned(std::move(text)) {}
        Text(const std::string& text) : m_owned(text) {}
        std::string_view view() const { return m_text ? std::string_view(m_text) : std::string_view(m_owned); }

    private:
        const char* m_text = nullptr;
        std::string m_owned;
    };

    ProfileScope(int type, Text name, Text description = "")
        : m_type(type), m_name(std::move(name)), m_description(std::move(description)),
          m_start(std::chrono::steady_clock::now())
    {}
    ~ProfileScope()
    {
        const auto elapsed = std::chrono::steady_clock::now() - m_start;
        const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
        g_stats.add(m_type, static_cast<uint64>(nanos) / 1000, m_name.view(), m_description.view());
    }

    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;

private:
    int m_type;
    Text m_name;
    Text m_description;
    std::chrono::steady_clock::time_point m_start;
};
