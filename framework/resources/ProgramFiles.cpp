/*
 * Builds and matches names of stored program files, and starts one of them to see whether it
 * survives its first moments. A name from storedName passes isCandidate for the same program path,
 * because both names are cut to one base before comparison. The library list stands apart from
 * this: setRuntimeLibraries replaces it whole, and runtimeLibraries returns a reference to that
 * same list.
 */
#include <framework/resources/ProgramFiles.h>

#include <framework/stdext/spawn.h>
#include <framework/stdext/text.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>


namespace fs = std::filesystem;

namespace ProgramFiles {

namespace {

std::string baseName(const fs::path& path)
{
    const std::string stem = path.stem().string();
    // Without a "-", find gives npos and the whole stem stays; "App-12-34.bin" and "app.bin" both
    // give "app".
    std::string base = stem.substr(0, stem.find('-'));
    stdext::tolower(base);
    return base;
}

std::vector<std::string>& libraryList()
{
    static std::vector<std::string> names{ "libEGL.dll", "libGLESv2.dll", "d3dcompiler_46.dll", "d3dcompiler_47.dll" };
    return names;
}

} // namespace

std::string storedName(const fs::path& programPath, int64 seconds)
{
    return programPath.stem().string() + "-" + std::to_string(seconds) + programPath.extension().string();
}

bool isCandidate(const fs::path& candidate, const fs::path& programPath)
{
    return baseName(candidate) == baseName(programPath) && candidate.extension() == programPath.extension();
}

bool startAndWatch(const fs::path& program, int timeoutMs)
{
    const std::string path = program.string();
    // The pointers lead into `path`, which must outlive the spawn call; the null ends the list.
    std::vector<char*> argv{ const_cast<char*>(path.c_str()), nullptr };
    pid_t pid = -1;
    if (stdext::spawnProgram(&pid, path.c_str(), argv.data()) != 0)
        return false;

    // Polled rather than waited on with a timeout: no signal handler, no thread, nothing that would
    // end the child when this process stops watching it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        // Tested before the deadline, so a program already ended is judged by its exit code even
        // with a zero timeout; death by a signal counts as failure.
        if (done == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0)
            return false;
        if (std::chrono::steady_clock::now() >= deadline)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

const std::vector<std::string>& runtimeLibraries()
{
    return libraryList();
}

void setRuntimeLibraries(std::vector<std::string> names)
{
    libraryList() = std::move(names);
}

} // namespace ProgramFiles
