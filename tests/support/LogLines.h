#pragma once

// What g_logger took while a test ran. The history keeps only its last 1000 messages, so a mark is a
// copy of it and new messages are found past the overlap (fewer than 1000 may arrive between two looks).
#include <framework/stdext/Logger.h>

#include <string>
#include <vector>

class LogLines
{
public:
    LogLines();

    // Everything logged since construction, and its texts (prefixes included).
    std::vector<LogMessage> messages() const;
    std::vector<std::string> lines() const;
    // The first line of each text (a function-tagged message carries its location below it).
    std::vector<std::string> firstLines() const;
    // Whether a line since construction holds `text`.
    bool contains(const std::string& text) const;
    // The texts logged since the previous call (or construction).
    std::vector<std::string> newLines();

private:
    std::vector<LogMessage> m_start;
    std::vector<LogMessage> m_last;
};

// In a death test's child: the log lines (standard output) go where the death test reads them.
void logToStderr();
