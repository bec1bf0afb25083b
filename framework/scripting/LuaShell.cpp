// os.execute and io.popen, with the contracts of the C library's system() and popen() that the stock
// library calls. Those hand the shell this program's ignored SIGPIPE and SIGXFSZ and every descriptor
// it has open: a pipeline's writer then never ends on a closed pipe ("while :; do echo; done | head -n1"
// runs for ever and blocks the client), and a command left running keeps the client's sockets. Here the
// shell starts as any program the client starts does.
#include <framework/scripting/LuaInterfaceInternal.h>
#include <framework/stdext/spawn.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

constexpr const char* kShellPath = "/bin/sh";
// Status of a shell that could not be started, as system() gives it: the shell's exit code 127.
constexpr int kShellNotStarted = 127 << 8;

// While a command runs, SIGINT and SIGQUIT from the terminal end the command, not the client, as
// system() has it. The command gets both at their defaults unless the client was started ignoring them.
class InterruptsHeldOff
{
public:
    InterruptsHeldOff()
    {
        std::lock_guard lock(s_mutex);
        if (s_depth++ > 0)
            return;
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGINT, &ignore, &s_savedInt);
        sigaction(SIGQUIT, &ignore, &s_savedQuit);
    }
    ~InterruptsHeldOff()
    {
        std::lock_guard lock(s_mutex);
        if (--s_depth > 0)
            return;
        sigaction(SIGINT, &s_savedInt, nullptr);
        sigaction(SIGQUIT, &s_savedQuit, nullptr);
    }
    InterruptsHeldOff(const InterruptsHeldOff&) = delete;
    InterruptsHeldOff& operator=(const InterruptsHeldOff&) = delete;

    void addChildDefaults(sigset_t& set) const
    {
        std::lock_guard lock(s_mutex);
        if (s_savedInt.sa_handler != SIG_IGN)
            sigaddset(&set, SIGINT);
        if (s_savedQuit.sa_handler != SIG_IGN)
            sigaddset(&set, SIGQUIT);
    }

private:
    static inline std::mutex s_mutex;
    static inline int s_depth = 0;
    static inline struct sigaction s_savedInt = {};
    static inline struct sigaction s_savedQuit = {};
};

// "sh -c -- command": a command starting with '-' is a command, not an option of the shell.
int spawnShell(pid_t* pid, const char* command, const stdext::SpawnExtras& extras)
{
    char* const argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>("--"),
                          const_cast<char*>(command), nullptr};
    return stdext::spawnProgram(pid, kShellPath, argv, false, &extras);
}

// The child's wait status, or -1 when it cannot be had.
int waitStatus(pid_t pid)
{
    int status = 0;
    return stdext::waitForChild(pid, &status) == pid ? status : -1;
}

int luaOsExecute(lua_State* L)
{
    const char* command = luaL_optstring(L, 1, nullptr);
    if (!command) {
        // Only asks whether a shell is there; it runs nothing of the script's.
        lua_pushinteger(L, std::system(nullptr));
        return 1;
    }
    InterruptsHeldOff held;
    stdext::SpawnExtras extras;
    sigemptyset(&extras.alsoDefault);
    held.addChildDefaults(extras.alsoDefault);
    pid_t pid = -1;
    const int status = spawnShell(&pid, command, extras) == 0 ? waitStatus(pid) : kShellNotStarted;
    lua_pushinteger(L, status);
    return 1;
}

// The results of the io library's failed operations: nil, the message, the error number.
int pushFailure(lua_State* L, int error, const char* what)
{
    lua_pushnil(L);
    if (what)
        lua_pushfstring(L, "%s: %s", what, std::strerror(error));
    else
        lua_pushstring(L, std::strerror(error));
    lua_pushinteger(L, error);
    return 3;
}

// The closer the io library calls for a file of io.popen: closes the stream and reaps the command.
// As pclose() has it, a failed last write counts only when the command itself ended with 0.
int luaPipeClose(lua_State* L)
{
    FILE** slot = static_cast<FILE**>(luaL_checkudata(L, 1, LUA_FILEHANDLE));
    lua_getfenv(L, 1);
    lua_getfield(L, -1, "pid");
    const pid_t pid = static_cast<pid_t>(lua_tointeger(L, -1));
    lua_pop(L, 2);
    const bool flushed = std::fclose(*slot) == 0;
    const int flushError = errno;
    *slot = nullptr;
    if (pid <= 0)
        return pushFailure(L, ECHILD, nullptr);
    const int status = waitStatus(pid);
    if (status < 0)
        return pushFailure(L, errno, nullptr);
    if (status == 0 && !flushed)
        return pushFailure(L, flushError, nullptr);
    lua_pushboolean(L, 1);
    return 1;
}

// popen()'s modes: 'r' or 'w', and 'e' for close-on-exec (every pipe here has it).
bool readPopenMode(const char* mode, bool& reading)
{
    bool read = false, write = false;
    for (; *mode; ++mode) {
        if (*mode == 'r')
            read = true;
        else if (*mode == 'w')
            write = true;
        else if (*mode != 'e')
            return false;
    }
    reading = read;
    return read != write;
}

// Keeps the child's end of the pipe off descriptors 0 to 2, which the redirection would overwrite.
int aboveStandardStreams(int fd)
{
    if (fd > STDERR_FILENO)
        return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    return moved;
}

// Starts the command with one end of a pipe as its standard input or output; the other end as a
// stream, or null with errno set.
FILE* openPipe(const char* command, bool reading, pid_t& pid)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return nullptr;
    const int ours = reading ? fds[0] : fds[1];
    const int theirs = aboveStandardStreams(reading ? fds[1] : fds[0]);
    FILE* stream = theirs >= 0 ? fdopen(ours, reading ? "r" : "w") : nullptr;
    if (!stream) {
        const int error = errno;
        close(ours);
        if (theirs >= 0)
            close(theirs);
        errno = error;
        return nullptr;
    }
    stdext::SpawnExtras extras;
    sigemptyset(&extras.alsoDefault);
    extras.redirectFrom = theirs;
    extras.redirectTo = reading ? STDOUT_FILENO : STDIN_FILENO;
    const int rc = spawnShell(&pid, command, extras);
    close(theirs);
    if (rc != 0) {
        std::fclose(stream);
        errno = rc;
        return nullptr;
    }
    return stream;
}

int luaIoPopen(lua_State* L)
{
    const char* command = luaL_checkstring(L, 1);
    const char* mode = luaL_optstring(L, 2, "r");
    FILE** slot = static_cast<FILE**>(lua_newuserdata(L, sizeof(FILE*)));
    *slot = nullptr;
    luaL_getmetatable(L, LUA_FILEHANDLE);
    lua_setmetatable(L, -2);
    // The io library closes a file through the __close of its environment; each pipe has its own
    // to carry the command's process id.
    lua_createtable(L, 0, 2);
    lua_pushcfunction(L, luaPipeClose);
    lua_setfield(L, -2, "__close");
    lua_pushvalue(L, -1);
    lua_setfenv(L, -3);

    bool reading = true;
    if (!readPopenMode(mode, reading))
        return pushFailure(L, EINVAL, command);
    // What the script wrote into its files is there for the command to read, as the stock io.popen has it.
    std::fflush(nullptr);
    pid_t pid = -1;
    FILE* stream = openPipe(command, reading, pid);
    if (!stream)
        return pushFailure(L, errno, command);
    lua_pushinteger(L, pid);
    lua_setfield(L, -2, "pid");
    lua_pop(L, 1);
    *slot = stream;
    return 1;
}

void replaceField(lua_State* L, const char* table, const char* name, lua_CFunction function)
{
    lua_getglobal(L, table);
    if (lua_istable(L, -1)) {
        lua_pushcfunction(L, function);
        lua_setfield(L, -2, name);
    }
    lua_pop(L, 1);
}

} // namespace

void luaInstallShellCommands(lua_State* L)
{
    replaceField(L, "os", "execute", luaOsExecute);
    replaceField(L, "io", "popen", luaIoPopen);
}
