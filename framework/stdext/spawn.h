#pragma once

// Starting another program. This program ignores SIGPIPE and SIGXFSZ for itself (a failed write is an
// error, not the end), and an ignored signal stays ignored across exec: a child started plainly would
// loop on a closed pipe or grow a file past its limit. Children start with both at their defaults.
#include <csignal>
#include <sys/types.h>

namespace stdext {

// Adds the signals this program ignores for itself, which a child gets back at their defaults.
inline void addSignalsIgnoredHere(sigset_t& set)
{
    sigaddset(&set, SIGPIPE);
    sigaddset(&set, SIGXFSZ);
}

// What a shell command needs beyond a plain start: one end of a pipe as the child's standard input or
// output, and further signals put back at their defaults (a caller ignoring SIGINT while it waits).
struct SpawnExtras
{
    int redirectFrom = -1; // becomes the child's descriptor `redirectTo` when not -1
    int redirectTo = -1;
    sigset_t alsoDefault{};
};

// posix_spawn (posix_spawnp when `searchPath`) with the child's signal dispositions and mask reset;
// the child gets standard input, output and error and no other descriptor of this program.
// Returns 0 or the error number, as posix_spawn does.
int spawnProgram(pid_t* pid, const char* path, char* const argv[], bool searchPath = false,
                 const SpawnExtras* extras = nullptr);

// waitpid, taken up again when a signal interrupts it: the child's id, 0 (WNOHANG, still running) or -1.
pid_t waitForChild(pid_t pid, int* status, int options = 0);

}
