#pragma once

// Peak resident memory that a piece of work adds, measured in a child process of its own so that the
// test process's earlier peak does not hide it.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Peak resident memory, in KiB, that `work` adds in a child process of its own; -1 when the child
// reported nothing.
template<typename Work> long peakGrowthKiB(Work&& work)
{
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        rusage before{}, after{};
        ::getrusage(RUSAGE_SELF, &before);
        work();
        ::getrusage(RUSAGE_SELF, &after);
        const long growth = after.ru_maxrss - before.ru_maxrss;
        (void)!::write(fds[1], &growth, sizeof(growth));
        ::_exit(0);
    }
    ::close(fds[1]);
    long growth = -1;
    if (::read(fds[0], &growth, sizeof(growth)) != sizeof(growth)) growth = -1;
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    return growth;
}
