#pragma once

// The lines g_logger took since the capture was made (prefixes included). The history keeps only its
// last 1000 messages, so the capture keeps a copy and finds the new lines past the overlap.
#include <framework/core/Logger.h>
#include <string>
#include <vector>

class LogCapture
{
public:
    LogCapture() : m_before(g_logger.getHistory()) {}

    std::vector<std::string> lines() const
    {
        auto after = g_logger.getHistory();
        // The history drops its oldest entries when full: find how far it moved.
        size_t dropped = 0;
        while (dropped < m_before.size() && !sameFrom(after, dropped))
            ++dropped;
        std::vector<std::string> result;
        for (size_t i = m_before.size() - dropped; i < after.size(); ++i)
            result.push_back(after[i].message);
        return result;
    }

    // The first line of each message (a function-tagged one carries its location below).
    std::vector<std::string> firstLines() const
    {
        std::vector<std::string> result;
        for (const auto& line : lines())
            result.push_back(line.substr(0, line.find('\n')));
        return result;
    }

private:
    bool sameFrom(const std::vector<LogMessage>& after, size_t dropped) const
    {
        for (size_t i = dropped; i < m_before.size(); ++i)
            if (i - dropped >= after.size() || after[i - dropped].message != m_before[i].message) return false;
        return true;
    }
    std::vector<LogMessage> m_before;
};
