#include <framework/stdext/spawn.h>

#include <csignal>
#include <spawn.h>

extern char** environ;

namespace stdext {

int spawnProgram(pid_t* pid, const char* path, char* const argv[], bool searchPath)
{
    posix_spawnattr_t attributes;
    if (int rc = posix_spawnattr_init(&attributes); rc != 0)
        return rc;
    sigset_t defaults, none;
    sigemptyset(&defaults);
    addSignalsIgnoredHere(defaults);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    const int rc = searchPath ? posix_spawnp(pid, path, nullptr, &attributes, argv, environ)
                              : posix_spawn(pid, path, nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    return rc;
}

}
