// The crash reporter: exception names, the date of the report, and real faults in child processes
// of this test program (a segmentation fault before and after the main loop has returned).
#include <support/Files.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <atomic>
#include <cerrno>
#include <framework/core/AsyncDispatcher.h>
#include <framework/platform/FaultReporter.h>
#include <framework/stdext/Logger.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <physfs.h>
#include <string>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(FaultReporter, ExceptionNames)
{
    const struct
    {
        uint32_t code;
        const char* name;
    } cases[] = {
        {0xC00000FD, "Stack overflow"},   {0xC0000007, "Unknown exception"}, {0xC000008C, "Array bounds exceeded"},
        {0xC0000005, "Access violation"}, {0x80000001, "Guard page"},        {0xC0000096, "Privileged instruction"},
        {0, "Unknown exception"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(FaultReporter::exceptionName(c.code), c.name) << std::hex << c.code;
}

TEST(FaultReporter, SignalsMapToExceptionCodes)
{
    const uintptr_t sp = 0x7fff0000;
    const struct
    {
        int signal, code;
        uintptr_t address;
        uint32_t expected;
    } cases[] = {
        {SIGSEGV, SEGV_MAPERR, 0x10, 0xC0000005},
        {SIGSEGV, SEGV_MAPERR, sp - 8, 0xC00000FD}, // just below the stack pointer
        {SIGFPE, FPE_INTDIV, 0, 0xC0000094},
        {SIGFPE, FPE_FLTDIV, 0, 0xC000008E},
        {SIGILL, ILL_ILLOPC, 0, 0xC000001D},
        {SIGBUS, BUS_ADRALN, 0, 0x80000002},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FaultReporter::exceptionCode(c.signal, c.code, c.address, sp), c.expected) << c.signal;
    EXPECT_STREQ(FaultReporter::exceptionName(FaultReporter::exceptionCode(SIGABRT, 0, 0, sp)), "Unknown exception");
}

TEST(FaultReporter, DateTextWithoutTheCLibrary)
{
    const struct
    {
        int64_t seconds;
        const char* text;
    } cases[] = {
        {0, "Jan 01 1970 00:00:00"},
        {951782400 + 3600 * 13 + 61, "Feb 29 2000 13:01:01"},
        {1704067199, "Dec 31 2023 23:59:59"},
    };
    for (const auto& c : cases) {
        char out[32];
        FaultReporter::formatDate(c.seconds, out);
        EXPECT_STREQ(out, c.text);
    }
}

// A fatal message whose box never closes: its thread keeps the logger's lock.
std::atomic<bool> s_boxShown{false};
void boxThatNeverCloses(const std::string&)
{
    s_boxShown = true;
    for (;;)
        ::pause();
}

// A real invalid write: the sanitizer build's undefined-behaviour checks would stop the child at it
// before it faults.
__attribute__((noinline, no_sanitize("undefined"))) void writeNowhere()
{
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

// Recursion without end: the stack runs into its guard page.
__attribute__((noinline, no_sanitize("address", "undefined"))) int recurseForever(volatile int depth)
{
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    return recurseForever(depth + 1) + frame[0];
}

// A call through a pointer that leads nowhere (a freed object's table of functions, say): the program
// counter itself is the bad address.
__attribute__((noinline, no_sanitize("undefined"))) void callNowhere(uintptr_t address)
{
    void (*volatile nowhere)() = reinterpret_cast<void (*)()>(address);
    nowhere();
}

// Runs only inside the child processes of the tests below: installs the reporter and faults.
TEST(FaultReporterChild, Crash)
{
    const char* dir = std::getenv("VELORIX_FAULT_DIR");
    if (!dir) GTEST_SKIP() << "child process only";
    FaultReporter::setFallbackDir(dir);
    FaultReporter::install();
    if (std::getenv("VELORIX_FAULT_AFTER_LOOP")) FaultReporter::markShutdown();
    if (std::getenv("VELORIX_FAULT_LOGGER_HELD")) {
        Logger::setFatalBox(&boxThatNeverCloses);
        std::thread([] { g_logger.fatal("holding the logger"); }).detach();
        while (!s_boxShown)
            std::this_thread::yield();
    }
    if (std::getenv("VELORIX_FAULT_AGAIN_WHILE_REPORTING")) {
        // An abort (an uncaught exception, say) whose report itself faults: the stopping check reads
        // the crashed program's state.
        FaultReporter::setStoppingCheck([] {
            writeNowhere();
            return false;
        });
        std::abort();
    }
    if (std::getenv("VELORIX_FAULT_FILES_HELD")) {
        // One thread faults; while its report waits, this one faults inside the virtual file system,
        // whose lock it then holds for good.
        PHYSFS_init(nullptr);
        PHYSFS_setWriteDir(dir);
        PHYSFS_mount(dir, nullptr, 1);
        std::thread([] { writeNowhere(); }).detach();
        while (!fs::exists(fs::path(dir) / "exception_full.dmp"))
            std::this_thread::yield();
        PHYSFS_enumerate(
            "/",
            [](void*, const char*, const char*) {
                writeNowhere();
                return PHYSFS_ENUM_OK;
            },
            nullptr);
    }
    if (std::getenv("VELORIX_FAULT_WORKER_OVERFLOW")) {
        g_asyncDispatcher.init();
        g_asyncDispatcher.dispatch([] { recurseForever(0); });
        for (;;)
            ::pause();
    }
    if (std::getenv("VELORIX_FAULT_BREAKPOINT")) {
#if defined(__x86_64__)
        asm volatile("int3");
#else
        ::raise(SIGTRAP);
#endif
    }
    if (std::getenv("VELORIX_FAULT_CALL_NOWHERE")) callNowhere(0x10);
    if (std::getenv("VELORIX_FAULT_CALL_NULL")) callNowhere(0);
    writeNowhere();
}

struct Child
{
    int exitCode = -1;
    int signal = 0;
    bool hung = false;
    std::string output;
};

Child crashChild(const fs::path& dir, const char* condition = nullptr)
{
    int pipeFds[2];
    Child child;
    if (::pipe(pipeFds) != 0) return child;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        ::dup2(pipeFds[1], 2);
        ::close(pipeFds[0]);
        ::setenv("VELORIX_FAULT_DIR", dir.c_str(), 1);
        ::setenv("VELORIX_NO_DIALOGS", "1", 1);
        if (condition) ::setenv(condition, "1", 1);
        ::execl("/proc/self/exe", "child", "--gtest_filter=FaultReporterChild.Crash", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    char buffer[4096];
    for (;;) {
        // A child that never ends is ended here, so that the test fails instead of waiting for ever.
        pollfd out{pipeFds[0], POLLIN, 0};
        const int ready = ::poll(&out, 1, 120 * 1000);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            child.hung = true;
            ::kill(pid, SIGKILL);
            break;
        }
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        child.output.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) child.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) child.signal = WTERMSIG(status);
    return child;
}

class FaultReporterRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("velorix-fault-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(FaultReporterRun, FaultWritesDumpsAndAppendsTheReport)
{
    for (int run = 1; run <= 2; ++run) {
        const Child child = crashChild(dir);
        EXPECT_EQ(child.signal, SIGSEGV) << child.output;
        EXPECT_NE(child.output.find("Crash report saved to file " + (dir / "crashreport.log").string()),
                  std::string::npos)
            << child.output;
    }
    EXPECT_TRUE(fs::exists(dir / "exception.dmp"));
    EXPECT_TRUE(fs::exists(dir / "exception_full.dmp"));
    EXPECT_FALSE(fs::exists(dir / "exception2.dmp"));
    EXPECT_NE(readFile(dir / "exception_full.dmp").find("memory map:"), std::string::npos);

    const std::string report = readFile(dir / "crashreport.log");
    size_t reports = 0;
    for (size_t pos = 0; (pos = report.find("== application crashed\n", pos)) != std::string::npos; ++pos)
        ++reports;
    EXPECT_EQ(reports, 2u) << "two runs leave two reports";

    const std::string first = report.substr(0, report.find("== application crashed\n", 1));
    const char* lines[] = {"== application crashed\napp name: Velorix\napp version: 3.2\nbuild compiler: gcc ",
                           "\nbuild type: Release\nbuild revision: 0 (devel)\ncrash date: ",
                           "\nexception: Access violation (0xc0000005)\nexception address: 0x",
                           "\n  backtrace:\n    0: "};
    size_t at = 0;
    for (const char* line : lines) {
        const size_t found = first.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\nin:\n" << first;
        at = found;
    }
    // Frames carry their module and the program counter in full width.
    EXPECT_NE(first.find(" [0x"), std::string::npos) << first;
    EXPECT_EQ(first.substr(first.size() - 2), "\n\n");
}

TEST_F(FaultReporterRun, FaultAfterTheMainLoopOnlyDumps)
{
    const Child child = crashChild(dir, "VELORIX_FAULT_AFTER_LOOP");
    EXPECT_EQ(child.exitCode, 0) << child.output;
    EXPECT_EQ(child.signal, 0);
    EXPECT_TRUE(fs::exists(dir / "exception2.dmp"));
    EXPECT_TRUE(fs::exists(dir / "exception_full.dmp"));
    EXPECT_FALSE(fs::exists(dir / "exception.dmp"));
    EXPECT_FALSE(fs::exists(dir / "crashreport.log"));
}

// A thread of the program other than the main one runs out of stack: still reported, as such.
TEST_F(FaultReporterRun, StackOverflowOnAWorkerThreadIsReported)
{
    const Child child = crashChild(dir, "VELORIX_FAULT_WORKER_OVERFLOW");
    EXPECT_EQ(child.signal, SIGSEGV) << child.output;
    EXPECT_NE(readFile(dir / "crashreport.log").find("\nexception: Stack overflow (0xc00000fd)\n"), std::string::npos)
        << child.output;
    EXPECT_TRUE(fs::exists(dir / "exception.dmp"));
}

// The handler takes no lock of the logger: another thread stuck inside it cannot stall the report.
TEST_F(FaultReporterRun, ReportIsLoggedWhileAnotherThreadHoldsTheLogger)
{
    const Child child = crashChild(dir, "VELORIX_FAULT_LOGGER_HELD");
    EXPECT_EQ(child.signal, SIGSEGV) << child.output;
    EXPECT_NE(child.output.find("== application crashed\napp name: Velorix"), std::string::npos) << child.output;
    EXPECT_NE(child.output.find("Crash report saved to file "), std::string::npos) << child.output;
    EXPECT_NE(readFile(dir / "crashreport.log").find("== application crashed"), std::string::npos);
}

// A second fault on the thread that is writing the report ends the process with that fault; the
// thread used to wait for ever for itself to finish the report, and the program stood still.
TEST_F(FaultReporterRun, FaultWhileReportingEndsTheProcess)
{
    const Child child = crashChild(dir, "VELORIX_FAULT_AGAIN_WHILE_REPORTING");
    EXPECT_FALSE(child.hung) << child.output;
    EXPECT_EQ(child.signal, SIGSEGV) << child.output;
    EXPECT_NE(readFile(dir / "crashreport.log").find("== application crashed"), std::string::npos);
}

// A named pipe in place of a dump or of the report, with nobody reading it: opening it waited for a
// reader, and the crashing program stood still. The fault is now reported as far as it can be.
TEST_F(FaultReporterRun, ANamedPipeWithoutReaderNeverHoldsUpTheReport)
{
    for (const char* name : {"exception.dmp", "crashreport.log"}) {
        SCOPED_TRACE(name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        ASSERT_EQ(::mkfifo((dir / name).c_str(), 0600), 0);
        const Child child = crashChild(dir);
        EXPECT_FALSE(child.hung) << child.output;
        EXPECT_EQ(child.signal, SIGSEGV) << child.output;
        EXPECT_NE(child.output.find("== application crashed\n"), std::string::npos) << child.output;
        EXPECT_TRUE(fs::exists(dir / "exception_full.dmp"));
        if (std::string(name) == "crashreport.log")
            EXPECT_NE(child.output.find("ERROR: Failed to save crash report!"), std::string::npos) << child.output;
    }
    EXPECT_TRUE(fs::is_fifo(dir / "crashreport.log"));
}

// Two threads fault at once, the second inside the virtual file system: the report of the first asked
// the file system for the write directory again after its wait, and waited for ever for the lock that
// the second, stopped, holds. The directory is taken once, as the fault comes.
TEST_F(FaultReporterRun, ReportIsWrittenWhileAnotherFaultHoldsTheFileSystem)
{
    const Child child = crashChild(dir, "VELORIX_FAULT_FILES_HELD");
    EXPECT_FALSE(child.hung) << child.output;
    EXPECT_EQ(child.signal, SIGSEGV) << child.output;
    EXPECT_NE(readFile(dir / "crashreport.log").find("== application crashed"), std::string::npos) << child.output;
}

// A jump to an unmapped address: the stack walk read the code at that address and faulted again, so
// the process ended without a report, a log line or a message. The walk now stops there.
TEST_F(FaultReporterRun, FaultAtAnUnmappedAddressIsStillReported)
{
    const Child child = crashChild(dir, "VELORIX_FAULT_CALL_NOWHERE");
    EXPECT_FALSE(child.hung) << child.output;
    EXPECT_EQ(child.signal, SIGSEGV) << child.output;
    const std::string report = readFile(dir / "crashreport.log");
    EXPECT_NE(report.find("\nexception address: 0x00000010\n  backtrace:\n    0: Unknown [0x0000000000000010]\n"),
              std::string::npos)
        << child.output;
    EXPECT_NE(child.output.find("Crash report saved to file "), std::string::npos) << child.output;
}

// The fault's own frame lies in no module. The backtrace then began with the handler's own frames, as
// if they had crashed, and a null program counter had no line at all; now the faulting frame comes
// first, as "Unknown", and the handler's frames are left out.
TEST_F(FaultReporterRun, BacktraceOfABadProgramCounterStartsAtIt)
{
    const struct
    {
        const char* condition;
        const char* backtrace;
    } cases[] = {
        {"VELORIX_FAULT_CALL_NOWHERE", "  backtrace:\n    0: Unknown [0x0000000000000010]\n"},
        {"VELORIX_FAULT_CALL_NULL", "  backtrace:\n    0: Unknown [0x0000000000000000]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.condition);
        fs::remove(dir / "crashreport.log");
        const Child child = crashChild(dir, c.condition);
        EXPECT_EQ(child.signal, SIGSEGV) << child.output;
        const std::string report = readFile(dir / "crashreport.log");
        const size_t at = report.find("  backtrace:\n");
        ASSERT_NE(at, std::string::npos) << child.output;
        EXPECT_EQ(report.substr(at), std::string(c.backtrace) + "\n");
    }
}

// A breakpoint instruction with no debugger attached ended the program with no report at all.
TEST_F(FaultReporterRun, BreakpointIsReported)
{
    const Child child = crashChild(dir, "VELORIX_FAULT_BREAKPOINT");
    EXPECT_FALSE(child.hung) << child.output;
    EXPECT_EQ(child.signal, SIGTRAP) << child.output;
    EXPECT_NE(readFile(dir / "crashreport.log").find("\nexception: Breakpoint (0x80000003)\n"), std::string::npos)
        << child.output;
    EXPECT_TRUE(fs::exists(dir / "exception.dmp"));
}

} // namespace
