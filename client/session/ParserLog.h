#pragma once

// What the game protocol's parsers log when a message names something they cannot take: an error under
// the parser's name.
#include <framework/stdext/Logger.h>
#include <string>

namespace parserlog {

inline void logError(const std::string& message, const char* parser)
{
    g_logger.logFunc(Fw::LogError, message, parser);
}

} // namespace parserlog
