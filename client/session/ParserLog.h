#pragma once

// What the game protocol's parsers log when a message names something they cannot take: an error under
// the parser's name, positions as the log shows them.
#include <client/world/Position.h>
#include <framework/stdext/Logger.h>
#include <sstream>
#include <string>

namespace parserlog {

inline void logError(const std::string& message, const char* parser)
{
    g_logger.logFunc(Fw::LogError, message, parser);
}

inline std::string positionText(const Position& pos)
{
    std::ostringstream out;
    out << pos;
    return out.str();
}

} // namespace parserlog
