#pragma once

// The crash reporter: catches the faults nothing else handled (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT, SIGTRAP) on an alternate stack, writes the dump files and, unless the main loop had already
// returned, appends a report to "crashreport.log" in the write directory, logs it and tells the user.
// Threads: install and markShutdown on the main thread; the handler runs on the faulting thread and
// uses async-signal-safe calls only (the backtrace's and dladdr's first use is made at install): the
// report reaches the log past its lock, and the message box is shown by a fresh copy of the program. Linux has no
// minidumps: the ".dmp" files hold our own plain-text record (signal, registers, stack words, memory map).
#include <cstdint>
#include <string>

class FaultReporter
{
public:
    // Installs the signal handlers. Call first thing in main.
    static void install();
    // The program started as the crash message's process ("--crash-message" and the report's path):
    // shows the box and answers true; the caller then ends. Any other command line answers false.
    static constexpr char kMessageArgument[] = "--crash-message";
    static bool runMessageProcess(int argc, char** argv);
    // Puts the default handlers back (tests).
    static void uninstall();
    // The main loop has returned: a later fault writes "exception2.dmp" and ends the process with 0.
    static void markShutdown();
    static bool isShutdownMarked();

    // The application's identity for the report (defaults "Velorix", "3.2", "0", "devel").
    static void setApplicationInfo(const std::string& name, const std::string& version, const std::string& revision,
                                   const std::string& commit);
    // Tells whether the application is stopping (no message box then). Must be safe in a signal handler.
    static void setStoppingCheck(bool (*isStopping)());
    // Where the files go when the resource layer has no write directory yet (default: the current one).
    static void setFallbackDir(const std::string& dir);

    // The name of an exception code of the report ("Unknown exception" for codes without one).
    static const char* exceptionName(uint32_t code);
    // The exception code that stands for a signal and its si_code.
    static uint32_t exceptionCode(int signal, int code, uintptr_t faultAddress, uintptr_t stackPointer);
    // "%b %d %Y %H:%M:%S" of a local time in seconds, without the C library (safe in the handler).
    static void formatDate(int64_t localSeconds, char out[32]);
};
