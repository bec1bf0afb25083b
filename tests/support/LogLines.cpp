/*
 * Finds new log messages by comparing copies of g_logger's history. The copy made at construction
 * stays fixed and serves messages() and the methods built on it, while newLines() moves a second
 * one forward at each call.
 */
#include <support/LogLines.h>

#include <cstdio>
#include <unistd.h>

namespace {

// The messages of `now` that came after `before`: the history may have dropped its oldest entries
// since, so `before` is matched against the start of `now` from each possible drop.
std::vector<LogMessage> after(const std::vector<LogMessage>& before, const std::vector<LogMessage>& now)
{
    auto overlapsAt = [&](size_t dropped) {
        const size_t kept = before.size() - dropped;
        if (kept > now.size()) return false;
        for (size_t i = 0; i < kept; ++i)
            if (now[i].message != before[dropped + i].message) return false;
        return true;
    };
    // The smallest drop that fits wins, and dropping all of before fits trivially. With before {a,
    // b, c} and now {b, c, d}, drop 0 fails, drop 1 matches b and c, and {d} is returned.
    size_t dropped = 0;
    while (dropped < before.size() && !overlapsAt(dropped))
        ++dropped;
    return {now.begin() + static_cast<std::ptrdiff_t>(before.size() - dropped), now.end()};
}

std::vector<std::string> textsOf(const std::vector<LogMessage>& messages)
{
    std::vector<std::string> texts;
    for (const LogMessage& message : messages)
        texts.push_back(message.message);
    return texts;
}

} // namespace

LogLines::LogLines() : m_start(g_logger.getHistory()), m_last(m_start) {}

std::vector<LogMessage> LogLines::messages() const { return after(m_start, g_logger.getHistory()); }

std::vector<std::string> LogLines::lines() const { return textsOf(messages()); }

std::vector<std::string> LogLines::firstLines() const
{
    std::vector<std::string> result;
    for (const auto& line : lines())
        result.push_back(line.substr(0, line.find('\n')));
    return result;
}

bool LogLines::contains(const std::string& text) const
{
    for (const std::string& line : lines())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

std::vector<std::string> LogLines::newLines()
{
    // One snapshot serves both the comparison and the next mark, so a message logged in between is
    // not skipped.
    std::vector<LogMessage> now = g_logger.getHistory();
    std::vector<std::string> texts = textsOf(after(m_last, now));
    m_last = std::move(now);
    return texts;
}

void logToStderr()
{
    // Text still buffered for the old standard output must leave before descriptor 1 is
    // redirected, or it would come out on stderr.
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
}
