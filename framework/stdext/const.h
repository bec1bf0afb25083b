#pragma once

// Framework-wide enumerations (namespace Fw) that the ground layer needs. A higher layer keeps its own in
// its own headers (framework/platform/Keys.h, framework/ui/const.h).

namespace Fw {

enum LogLevel : int {
    LogDebug = 0,
    LogInfo,
    LogWarning,
    LogError,
    LogFatal,
};

} // namespace Fw
