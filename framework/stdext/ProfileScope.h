#pragma once

// Times the enclosing scope and adds the sample to g_stats when the scope ends (also during unwinding).
// Any thread. Time is the cheap monotonic tick count (ticks.h), so a clock adjustment never yields a
// negative sample and a sample costs no system clock read. A name given as const char* is not copied:
// pass literals or text that outlives the scope; a std::string is copied (or moved). Nothing is
// allocated for a sample that stays under 1 ms. A caller that records one name over and over uses
// EntryProfileScope with its kept entry, so the name is not hashed either.
#include <framework/stdext/Stats.h>
#include <framework/stdext/ticks.h>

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
        : m_type(type), m_name(std::move(name)), m_description(std::move(description)), m_start(stdext::ticks())
    {}
    ~ProfileScope()
    {
        g_stats.add(m_type, stdext::ticks_to_micros(m_start, stdext::ticks()), m_name.view(), m_description.view());
    }

    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;

private:
    int m_type;
    Text m_name;
    Text m_description;
    uint64 m_start; // stdext::ticks
};

// The same for a name without description found through the caller's kept entry: nothing copied,
// nothing hashed, for scopes timed by the thousand (each polled batch, each server opcode). `name`
// must outlive the scope.
class EntryProfileScope
{
public:
    EntryProfileScope(int type, std::string_view name, Stats::EntryCache& entry)
        : m_type(type), m_name(name), m_entry(entry), m_start(stdext::ticks())
    {}
    ~EntryProfileScope() { g_stats.add(m_type, stdext::ticks_to_micros(m_start, stdext::ticks()), m_name, m_entry); }

    EntryProfileScope(const EntryProfileScope&) = delete;
    EntryProfileScope& operator=(const EntryProfileScope&) = delete;

private:
    int m_type;
    std::string_view m_name;
    Stats::EntryCache& m_entry;
    uint64 m_start; // stdext::ticks
};
