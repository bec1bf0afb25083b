/*
 * Starts child programs with a clean signal state and few open descriptors, and waits for them.
 * The attributes and file actions are prepared first, handed to the spawn call, then destroyed
 * whatever it returned. Its error number is passed back directly, not through errno.
 */
#include <framework/stdext/spawn.h>

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace stdext {

int spawnProgram(pid_t* pid, const char* path, char* const argv[], bool searchPath, const SpawnExtras* extras)
{
    posix_spawnattr_t attributes;
    if (int rc = posix_spawnattr_init(&attributes); rc != 0)
        return rc;
    sigset_t defaults, none;
    sigemptyset(&defaults);
    addSignalsIgnoredHere(defaults);
    if (extras)
        sigorset(&defaults, &defaults, &extras->alsoDefault);
    // A blocked-signal mask survives exec, so the child is given an empty one.
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // Sockets (asio makes them without close-on-exec) and files open here would stay open in the
    // child for as long as it runs: a listening port stays taken after its server closed.
    posix_spawn_file_actions_t actions;
    if (int rc = posix_spawn_file_actions_init(&actions); rc != 0) {
        posix_spawnattr_destroy(&attributes);
        return rc;
    }
    // File actions run in the order added: the duplicate must be made before the close below,
    // which would otherwise take redirectFrom away when it is above 2.
    if (extras && extras->redirectFrom >= 0)
        posix_spawn_file_actions_adddup2(&actions, extras->redirectFrom, extras->redirectTo);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    const int rc = searchPath ? posix_spawnp(pid, path, &actions, &attributes, argv, environ)
                              : posix_spawn(pid, path, &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return rc;
}

pid_t waitForChild(pid_t pid, int* status, int options)
{
    pid_t done;
    while ((done = waitpid(pid, status, options)) < 0 && errno == EINTR) {
    }
    return done;
}

}
