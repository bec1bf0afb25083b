#pragma once

// Framework-wide enumerations (namespace Fw). A plain list: each subsystem appends its own enums.

namespace Fw {

enum LogLevel : int {
    LogDebug = 0,
    LogInfo,
    LogWarning,
    LogError,
    LogFatal,
};

} // namespace Fw
