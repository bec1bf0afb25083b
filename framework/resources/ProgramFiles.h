#pragma once

// Program files of the program updates: the names of stored program files, which of them stand for the
// running program, starting one of them, and the libraries that go beside one. On the calling thread
// (the logic thread; the main thread for the hand-over); no state but the library list.
#include <framework/stdext/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ProgramFiles {

// "<stem>-<seconds><extension>" of the running program's path.
std::string storedName(const std::filesystem::path& programPath, int64 seconds);
// Same stem up to its first "-" (letter case ignored) and exactly the same extension.
bool isCandidate(const std::filesystem::path& candidate, const std::filesystem::path& programPath);

// Starts the program (full path, no arguments) and watches it for at most `timeoutMs`: true when it
// still runs then or ended with code 0; false when it could not start or ended otherwise.
bool startAndWatch(const std::filesystem::path& program, int timeoutMs = 5000);

// Libraries a program file started from the write directory needs beside it; none exist on Linux,
// so copying them is a no-op unless a deployment names its own.
const std::vector<std::string>& runtimeLibraries();
void setRuntimeLibraries(std::vector<std::string> names);

} // namespace ProgramFiles
