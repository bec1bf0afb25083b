#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <framework/platform/FaultReporter.h>
#include <framework/platform/Platform.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/fd_write.h>
#include <framework/stdext/spawn.h>
#include <physfs.h>
#include <setjmp.h>
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

extern char** environ;

namespace {

// Everything the handler reads lives in static storage: no allocation once a fault is in progress.
char s_appName[64] = "Velorix";
char s_appVersion[32] = "3.2";
char s_buildRevision[32] = "0";
char s_buildCommit[64] = "devel";
char s_fallbackDir[1024] = "";
bool (*s_isStopping)() = nullptr;
std::atomic<bool> s_shutdown{false};
// The thread writing the report, 0 before any fault.
std::atomic<pid_t> s_handlingThread{0};
long s_utcOffset = 0; // seconds east of UTC, taken at install
bool s_installed = false;

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
struct sigaction s_previous[kSignalCount];

alignas(16) char s_altStack[256 * 1024];
char s_report[64 * 1024];
char s_reportDir[2048];
char s_path[2048];
char s_line[4096];
bool s_dialogsSuppressed = false;
// The message process starts with no signal blocked (the handler blocks the one it handles) and
// default handling of the faults; made at install, since making it allocates nothing but is not safe.
posix_spawnattr_t s_spawnAttributes;
// Only the standard streams: an inherited socket (asio's have no close-on-exec) would stay held, a
// listening port taken, for as long as the box is up, even once the crashed program has been ended.
posix_spawn_file_actions_t s_spawnActions;
constexpr int kMaxFrames = 128;
void* s_frames[kMaxFrames];
// The unwinder reads the code at each return address it meets: a jump to an unmapped address, or a
// stack overwritten with garbage, faults inside it. Such a fault ends the walk, not the report.
sigjmp_buf s_walkEscape;
volatile sig_atomic_t s_walking = 0;
// The signal trampoline's address: the walk's frame that stands for the handler's return.
uintptr_t s_restorer = 0;

const char* const kBuildCompiler = "gcc " __VERSION__;
const char* const kBuildDate = __DATE__;
const char* const kCrashMessage = "The application has crashed.\n\nA crash report has been written to:\n";

// Append-only text in a fixed buffer; silently cut when full.
struct Text
{
    char* data;
    size_t capacity;
    size_t length = 0;

    Text(char* buffer, size_t size) : data(buffer), capacity(size) { data[0] = '\0'; }

    void add(const char* text)
    {
        while (text && *text && length + 1 < capacity)
            data[length++] = *text++;
        data[length] = '\0';
    }
    void addChar(char c)
    {
        const char text[2] = {c, '\0'};
        add(text);
    }
    void addHex(uint64_t value, int minDigits, bool upper)
    {
        const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        char buffer[17];
        int n = 0;
        do {
            buffer[n++] = digits[value & 0xf];
            value >>= 4;
        } while (value && n < 16);
        while (n < minDigits && n < 16)
            buffer[n++] = '0';
        while (n > 0)
            addChar(buffer[--n]);
    }
    void addDec(int64_t value)
    {
        char buffer[24];
        int n = 0;
        uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        do {
            buffer[n++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude);
        if (value < 0) addChar('-');
        while (n > 0)
            addChar(buffer[--n]);
    }
    void addPadded(int value)
    {
        if (value < 10) addChar('0');
        addDec(value);
    }
};

void copyText(char* out, size_t size, const std::string& text)
{
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// Memory that may not be readable goes through the write system call: the kernel refuses it with
// EFAULT instead of faulting again inside the handler. The call is made raw, past the sanitizer's
// wrapper of write(), which would take the stack's redzones for a bad read.
void writeMemory(int fd, uintptr_t from, size_t length)
{
    constexpr size_t kChunk = 4096;
    for (size_t done = 0; done < length; done += kChunk) {
        if (::syscall(SYS_write, fd, reinterpret_cast<const void*>(from + done), kChunk) != static_cast<long>(kChunk))
            return;
    }
}

// A named pipe in the place of a file opens without waiting for a reader, which may never come while
// the program is crashing; what is written then goes to a reader that is there.
int openForWriting(const char* path, int flags, mode_t mode)
{
    const int fd = ::open(path, flags | O_WRONLY | O_CREAT | O_NONBLOCK, mode);
    if (fd >= 0) {
        const int status = ::fcntl(fd, F_GETFL);
        if (status != -1) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    }
    return fd;
}

// Taken once, as the fault comes: the file system's lock may later be held for good by another thread
// that faulted inside it and waits in the handler.
void takeReportDir()
{
    const char* dir = nullptr;
    if (PHYSFS_isInit()) dir = PHYSFS_getWriteDir();
    if (!dir) dir = s_fallbackDir[0] ? s_fallbackDir : ".";
    Text(s_reportDir, sizeof(s_reportDir)).add(dir);
}

const char* reportDir()
{
    return s_reportDir;
}

const char* pathOf(const char* dir, const char* file)
{
    Text path(s_path, sizeof(s_path));
    path.add(dir);
    if (path.length > 0 && path.data[path.length - 1] != '/') path.addChar('/');
    path.add(file);
    return s_path;
}

uintptr_t programCounter(const ucontext_t* context)
{
#if defined(__x86_64__)
    return static_cast<uintptr_t>(context->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(context->uc_mcontext.pc);
#else
    return 0;
#endif
}

uintptr_t stackPointer(const ucontext_t* context)
{
#if defined(__x86_64__)
    return static_cast<uintptr_t>(context->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(context->uc_mcontext.sp);
#else
    return 0;
#endif
}

// Our stand-in for a minidump: the fault, the registers, raw stack bytes and (full) the memory map.
void writeDump(const char* file, int signal, const siginfo_t* info, const ucontext_t* context, size_t stackBytes,
               bool withMaps)
{
    const int fd = openForWriting(pathOf(reportDir(), file), O_TRUNC, 0600);
    if (fd < 0) return;
    static char header[4096];
    Text text(header, sizeof(header));
    text.add("velorix fault record\nsignal: ");
    text.addDec(signal);
    text.add("\ncode: ");
    text.addDec(info ? info->si_code : 0);
    text.add("\nfault address: 0x");
    text.addHex(info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0, 16, false);
    text.add("\nthread: ");
    text.addDec(static_cast<int64_t>(::gettid()));
#if defined(__x86_64__)
    static const char* const names[] = {"r8",  "r9",  "r10", "r11", "r12", "r13", "r14", "r15", "rdi",
                                        "rsi", "rbp", "rbx", "rdx", "rax", "rcx", "rsp", "rip"};
    for (int i = 0; context && i < 17; ++i) {
        text.add(i % 4 == 0 ? "\n" : "  ");
        text.add(names[i]);
        text.add("=0x");
        text.addHex(static_cast<uint64_t>(context->uc_mcontext.gregs[i]), 16, false);
    }
#endif
    const uintptr_t sp = context ? stackPointer(context) & ~uintptr_t(4095) : 0;
    text.add("\nstack bytes from 0x");
    text.addHex(sp, 16, false);
    text.add(":\n");
    stdext::writeAll(fd, text.data, text.length);
    if (sp) writeMemory(fd, sp, stackBytes);
    if (withMaps) {
        const char* mapsTitle = "\nmemory map:\n";
        stdext::writeAll(fd, mapsTitle, std::strlen(mapsTitle));
        const int maps = ::open("/proc/self/maps", O_RDONLY);
        if (maps >= 0) {
            char chunk[4096];
            ssize_t n;
            while ((n = ::read(maps, chunk, sizeof(chunk))) > 0)
                stdext::writeAll(fd, chunk, static_cast<size_t>(n));
            ::close(maps);
        }
    }
    ::close(fd);
}

// The frames found before a fault in the walk are kept: backtrace fills the array as it goes.
int walkStack()
{
    std::memset(s_frames, 0, sizeof(s_frames));
    if (sigsetjmp(s_walkEscape, 1) != 0) {
        int count = 0;
        while (count < kMaxFrames && s_frames[count])
            ++count;
        return count;
    }
    sigset_t faults, previous;
    sigemptyset(&faults);
    for (const int signal : kSignals)
        sigaddset(&faults, signal);
    s_walking = 1;
    ::pthread_sigmask(SIG_UNBLOCK, &faults, &previous);
    const int count = ::backtrace(s_frames, kMaxFrames);
    s_walking = 0;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return count;
}

void writeBacktrace(Text& text, const ucontext_t* context)
{
    const uintptr_t pc = context ? programCounter(context) : 0;
    const int count = walkStack();
    // The first frames are the handler's own and the signal trampoline: start at the faulting one.
    int first = -1;
    for (int i = 0; i < count && first < 0; ++i)
        if (reinterpret_cast<uintptr_t>(s_frames[i]) == pc) first = i;
    // A program counter the walk could not start from (a call through a bad pointer): it comes first,
    // then whatever the walk found past the trampoline.
    const bool pcMissing = first < 0;
    for (int i = 0; i < count && first < 0; ++i)
        if (s_restorer && reinterpret_cast<uintptr_t>(s_frames[i]) == s_restorer) first = i + 1;
    if (first < 0) first = 0;
    int number = 0;
    const auto addFrame = [&](uintptr_t address) {
        Dl_info info{};
        const bool found = ::dladdr(reinterpret_cast<void*>(address), &info) != 0;
        text.add("    ");
        text.addDec(number++);
        text.add(": ");
        text.add(found && info.dli_fname && info.dli_fname[0] ? info.dli_fname : "Unknown");
        if (found && info.dli_sname) {
            const uintptr_t displacement = address - reinterpret_cast<uintptr_t>(info.dli_saddr);
            text.addChar('(');
            text.add(info.dli_sname);
            text.add("+");
            if (displacement) {
                text.add("0x");
                text.addHex(displacement, 1, false);
            } else {
                text.add("0");
            }
            text.addChar(')');
        }
        text.add(" [0x");
        text.addHex(address, 16, true);
        text.add("]\n");
    };
    if (pcMissing && context) addFrame(pc);
    for (int i = first; i < count; ++i)
        addFrame(reinterpret_cast<uintptr_t>(s_frames[i]));
}

// The box comes from a fresh copy of the program: inside the handler SDL could wait for ever on a lock
// of the crashed allocator. posix_spawn runs no fork handlers and allocates nothing here (its attributes
// and file actions are made at install).
void showCrashMessage(const char* reportPath)
{
    if (s_dialogsSuppressed) {
        Text line(s_line, sizeof(s_line));
        line.add("Application crashed: ");
        line.add(kCrashMessage);
        line.add(reportPath);
        line.add("\n");
        stdext::writeAll(STDERR_FILENO, line.data, line.length);
        return;
    }
    char program[] = "/proc/self/exe";
    char argument[sizeof(FaultReporter::kMessageArgument)];
    std::memcpy(argument, FaultReporter::kMessageArgument, sizeof(argument));
    char* const argv[] = {program, argument, const_cast<char*>(reportPath), nullptr};
    pid_t child = -1;
    if (::posix_spawn(&child, program, &s_spawnActions, &s_spawnAttributes, argv, environ) != 0) return;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

void saveReport(int signal, const siginfo_t* info, const ucontext_t* context)
{
    const uintptr_t pc = context ? programCounter(context) : 0;
    const uintptr_t sp = context ? stackPointer(context) : 0;
    const uintptr_t faultAddress = info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
    const uint32_t code = FaultReporter::exceptionCode(signal, info ? info->si_code : 0, faultAddress, sp);

    Text text(s_report, sizeof(s_report));
    text.add("== application crashed\n");
    text.add("app name: ");
    text.add(s_appName);
    text.add("\napp version: ");
    text.add(s_appVersion);
    text.add("\nbuild compiler: ");
    text.add(kBuildCompiler);
    text.add("\nbuild date: ");
    text.add(kBuildDate);
    text.add("\nbuild type: Release\nbuild revision: ");
    text.add(s_buildRevision);
    text.add(" (");
    text.add(s_buildCommit);
    text.add(")\ncrash date: ");
    char date[32];
    FaultReporter::formatDate(static_cast<int64_t>(::time(nullptr)) + s_utcOffset, date);
    text.add(date);
    text.add("\nexception: ");
    text.add(FaultReporter::exceptionName(code));
    text.add(" (0x");
    text.addHex(code, 8, false);
    text.add(")\nexception address: 0x");
    text.addHex(pc, 8, false);
    text.add("\n  backtrace:\n");
    writeBacktrace(text, context);
    text.add("\n");

    const char* reportPath = pathOf(reportDir(), "crashreport.log");
    const int fd = openForWriting(reportPath, O_APPEND, 0644);
    if (fd >= 0) {
        stdext::writeAll(fd, text.data, text.length);
        ::close(fd);
    }
    // Past the logger's lock: the crashed thread, or one stopped beside it, may hold it.
    Logger::writeFromSignalHandler(text.data, text.length);
    Text saved(s_line, sizeof(s_line));
    if (fd < 0) {
        saved.add("ERROR: Failed to save crash report!");
    } else {
        saved.add("Crash report saved to file ");
        saved.add(reportPath);
    }
    Logger::writeFromSignalHandler(saved.data, saved.length);

    const bool stopping = s_isStopping && s_isStopping();
    if (!stopping && !s_shutdown.load()) showCrashMessage(reportPath);
}

// The default action ends the process with this signal once the handler returns.
void endWithSignal(int signal)
{
    struct sigaction fallback
    {
    };
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

void onFault(int signal, siginfo_t* info, void* rawContext)
{
    pid_t handling = 0;
    if (!s_handlingThread.compare_exchange_strong(handling, ::gettid())) {
        if (handling == ::gettid()) {
            if (s_walking) {
                s_walking = 0;
                ::siglongjmp(s_walkEscape, 1);
            }
            // The report itself faulted: it will not be finished, so end with this fault.
            endWithSignal(signal);
            return;
        }
        // Another thread is writing the report; it ends the process.
        for (;;)
            ::pause();
    }
    const auto* context = static_cast<const ucontext_t*>(rawContext);
    const bool afterMainLoop = s_shutdown.load();
    takeReportDir();

    writeDump(afterMainLoop ? "exception2.dmp" : "exception.dmp", signal, info, context, 16 * 1024, false);
    writeDump("exception_full.dmp", signal, info, context, 1024 * 1024, true);
    if (afterMainLoop) ::_exit(0);

    const timespec second{1, 0};
    ::nanosleep(&second, nullptr);
    saveReport(signal, info, context);
    endWithSignal(signal);
}

} // namespace

void FaultReporter::install()
{
    if (s_installed) return;
    // The first backtrace and dladdr load what they need now, not inside the handler.
    void* warm[4];
    ::backtrace(warm, 4);
    Dl_info info;
    ::dladdr(reinterpret_cast<void*>(&FaultReporter::install), &info);
    s_dialogsSuppressed = Platform::dialogsSuppressed();
    sigset_t none, faults;
    sigemptyset(&none);
    sigemptyset(&faults);
    for (const int signal : kSignals)
        sigaddset(&faults, signal);
    // Ignored by the program for itself; the reporter gets the usual end on a closed pipe.
    stdext::addSignalsIgnoredHere(faults);
    ::posix_spawnattr_init(&s_spawnAttributes);
    ::posix_spawnattr_setsigmask(&s_spawnAttributes, &none);
    ::posix_spawnattr_setsigdefault(&s_spawnAttributes, &faults);
    ::posix_spawnattr_setflags(&s_spawnAttributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    ::posix_spawn_file_actions_init(&s_spawnActions);
    ::posix_spawn_file_actions_addclosefrom_np(&s_spawnActions, STDERR_FILENO + 1);
    ::tzset();
    const time_t now = ::time(nullptr);
    struct tm local
    {
    };
    ::localtime_r(&now, &local);
    s_utcOffset = local.tm_gmtoff;

    stack_t stack{};
    stack.ss_sp = s_altStack;
    stack.ss_size = sizeof(s_altStack);
    ::sigaltstack(&stack, nullptr);

    struct sigaction action
    {
    };
    action.sa_sigaction = onFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i)
        ::sigaction(kSignals[i], &action, &s_previous[i]);
#if defined(__x86_64__)
    struct sigaction installed
    {
    };
    if (::sigaction(SIGSEGV, nullptr, &installed) == 0)
        s_restorer = reinterpret_cast<uintptr_t>(installed.sa_restorer);
#endif
    s_installed = true;
}

void FaultReporter::uninstall()
{
    if (!s_installed) return;
    for (int i = 0; i < kSignalCount; ++i)
        ::sigaction(kSignals[i], &s_previous[i], nullptr);
    s_installed = false;
}

bool FaultReporter::runMessageProcess(int argc, char** argv)
{
    if (argc != 3 || std::strcmp(argv[1], kMessageArgument) != 0) return false;
    Platform::showMessageBox("Application crashed", std::string(kCrashMessage) + argv[2]);
    return true;
}

void FaultReporter::markShutdown()
{
    s_shutdown.store(true);
}

bool FaultReporter::isShutdownMarked()
{
    return s_shutdown.load();
}

void FaultReporter::setApplicationInfo(const std::string& name, const std::string& version, const std::string& revision,
                                       const std::string& commit)
{
    copyText(s_appName, sizeof(s_appName), name);
    copyText(s_appVersion, sizeof(s_appVersion), version);
    copyText(s_buildRevision, sizeof(s_buildRevision), revision);
    copyText(s_buildCommit, sizeof(s_buildCommit), commit);
}

void FaultReporter::setStoppingCheck(bool (*isStopping)())
{
    s_isStopping = isStopping;
}

void FaultReporter::setFallbackDir(const std::string& dir)
{
    copyText(s_fallbackDir, sizeof(s_fallbackDir), dir);
}

const char* FaultReporter::exceptionName(uint32_t code)
{
    switch (code) {
    case 0x80000001:
        return "Guard page";
    case 0x80000002:
        return "Datatype misalignment";
    case 0x80000003:
        return "Breakpoint";
    case 0x80000004:
        return "Single step";
    case 0xC0000005:
        return "Access violation";
    case 0xC0000006:
        return "In page error";
    case 0xC0000008:
        return "Invalid handle";
    case 0xC000001D:
        return "Illegal instruction";
    case 0xC0000025:
        return "Noncontinuable exception";
    case 0xC0000026:
        return "Invalid disposition";
    case 0xC00000FD:
        return "Stack overflow";
    case 0xC000008C:
        return "Array bounds exceeded";
    case 0xC000008D:
        return "Float denormal operand";
    case 0xC000008E:
        return "Float divide by zero";
    case 0xC000008F:
        return "Float inexact result";
    case 0xC0000090:
        return "Float invalid operation";
    case 0xC0000091:
        return "Float overflow";
    case 0xC0000092:
        return "Float stack check";
    case 0xC0000093:
        return "Float underflow";
    case 0xC0000094:
        return "Integer divide by zero";
    case 0xC0000095:
        return "Integer overflow";
    case 0xC0000096:
        return "Privileged instruction";
    default:
        return "Unknown exception";
    }
}

uint32_t FaultReporter::exceptionCode(int signal, int code, uintptr_t faultAddress, uintptr_t stackPointer)
{
    switch (signal) {
    case SIGSEGV: {
        // A fault just below the stack pointer is the stack running into its guard page.
        const uintptr_t distance =
            faultAddress > stackPointer ? faultAddress - stackPointer : stackPointer - faultAddress;
        if (stackPointer && distance < 64 * 1024) return 0xC00000FD;
        return 0xC0000005;
    }
    case SIGBUS:
        return code == BUS_ADRALN ? 0x80000002 : 0xC0000006;
    case SIGILL:
        return code == ILL_PRVOPC || code == ILL_PRVREG ? 0xC0000096 : 0xC000001D;
    case SIGFPE:
        switch (code) {
        case FPE_INTDIV:
            return 0xC0000094;
        case FPE_INTOVF:
            return 0xC0000095;
        case FPE_FLTDIV:
            return 0xC000008E;
        case FPE_FLTOVF:
            return 0xC0000091;
        case FPE_FLTUND:
            return 0xC0000093;
        case FPE_FLTRES:
            return 0xC000008F;
        case FPE_FLTINV:
            return 0xC0000090;
        case FPE_FLTSUB:
            return 0xC000008C;
        default:
            return 0xC0000090;
        }
    case SIGTRAP:
        return code == TRAP_TRACE ? 0x80000004 : 0x80000003;
    default:
        return 0x40000015; // an abort: no name of its own
    }
}

void FaultReporter::formatDate(int64_t localSeconds, char out[32])
{
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int64_t days = localSeconds / 86400;
    int64_t rest = localSeconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01.
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned day = doy - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2);

    Text text(out, 32);
    text.add(months[month - 1]);
    text.addChar(' ');
    text.addPadded(static_cast<int>(day));
    text.addChar(' ');
    text.addDec(year);
    text.addChar(' ');
    text.addPadded(static_cast<int>(rest / 3600));
    text.addChar(':');
    text.addPadded(static_cast<int>(rest / 60 % 60));
    text.addChar(':');
    text.addPadded(static_cast<int>(rest % 60));
}
