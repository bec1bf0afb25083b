#include <framework/stdext/Logger.h>

#include <framework/stdext/fd_write.h>
#include <framework/stdext/format.h>
#include <framework/stdext/program_threads.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <string_view>
#include <thread>
#include <unistd.h>

// Constructed before any other static object and destroyed after all of them: their constructors
// and destructors may log.
Logger g_logger __attribute__((init_priority(101)));

namespace {

std::atomic<bool> s_exiting{false};
constinit std::atomic<Logger::FatalBox> s_fatalBox{nullptr};
constinit std::atomic<Logger::NativeTraceback> s_nativeTraceback{nullptr};
// g_logger's file descriptor for the crash reporter, which may not take the lock.
constinit std::atomic<int> s_logFd{-1};
// Set while the script callback runs on this thread: what it logs is not fed back to it.
thread_local bool t_inOnLog = false;

constexpr std::string_view s_prefixes[] = {"", "", "WARNING: ", "ERROR: ", "FATAL ERROR: "};

struct OnLogScope
{
    bool previous = t_inOnLog;
    OnLogScope() { t_inOnLog = true; }
    ~OnLogScope() { t_inOnLog = previous; }
};

// The log file may be a named pipe, whose open waits for the other end: none of ours waits. Writes
// to a pipe that has its reader then wait for it as any other output does.
std::FILE* openWithoutWaiting(const std::string& name, int flags, const char* mode)
{
    const int fd = ::open(name.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) return nullptr;
    const int status = fcntl(fd, F_GETFL);
    if (status != -1) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    std::FILE* file = fdopen(fd, mode);
    if (!file) ::close(fd);
    return file;
}

void writeLine(std::FILE* out, const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), out);
    std::fputc('\n', out);
    std::fflush(out);
}

} // namespace

Logger::~Logger()
{
    closeFile();
}

void Logger::writeFromSignalHandler(const char* text, size_t length)
{
    for (const int fd : {STDOUT_FILENO, s_logFd.load()}) {
        if (fd < 0)
            continue;
        stdext::writeAll(fd, text, length);
        stdext::writeAll(fd, "\n", 1);
    }
}

bool Logger::isExiting() { return s_exiting.load(std::memory_order_acquire); }

namespace {

// Bytes of a line the history keeps: a longer one keeps its start and a note of its length, so the
// history's memory stays bounded whatever scripts log. The file and the listeners get it whole.
constexpr size_t HistoryLineLimit = 64 * 1024;

std::string historyLine(std::string line)
{
    if (line.size() <= HistoryLineLimit) return line;
    const size_t length = line.size();
    size_t cut = HistoryLineLimit;
    // Not inside a UTF-8 sequence: back to its lead byte, at most three bytes. Bytes that are no UTF-8
    // (a run of continuation bytes without a lead) are cut where the limit falls.
    const auto byte = [&](size_t at) { return static_cast<unsigned char>(line[at]); };
    size_t back = 0;
    while (back < 3 && back < cut && (byte(cut - back) & 0xC0) == 0x80)
        ++back;
    if (back > 0 && (byte(cut - back) & 0xC0) == 0xC0)
        cut -= back;
    line.resize(cut);
    line.shrink_to_fit();
    line += "... (cut, " + std::to_string(length) + " bytes in all)";
    return line;
}

} // namespace

void Logger::log(Fw::LogLevel level, const std::string& message)
{
    // Scripts can pass any number as a level: unknown ones log like info.
    if (level < Fw::LogDebug || level > Fw::LogFatal)
        level = Fw::LogInfo;
    if (level == Fw::LogDebug || isExiting())
        return;

    bool post = false;
    {
        std::lock_guard lock(m_mutex);
        if (isExiting())
            return;

        const std::string_view prefix = s_prefixes[level];
        std::string line;
        line.reserve(prefix.size() + message.size());
        line.append(prefix).append(message);

        writeLine(stdout, line);
        writeToFile(line);

        const int64 when = static_cast<int64>(std::time(nullptr));
        if (m_onLog && !t_inOnLog) {
            m_pending.push_back({level, line, when});
            if (m_pending.size() > HistoryLimit)
                m_pending.pop_front();
            if (!m_deliveryPosted) {
                m_deliveryPosted = true;
                post = true;
            }
        }
        m_history.push_back({level, historyLine(std::move(line)), when});
        if (m_history.size() > HistoryLimit)
            m_history.pop_front();

        if (level == Fw::LogFatal) {
            if (const FatalBox box = s_fatalBox.load(); box && !m_testMode)
                box(message);
            endProcess();
        }
        if (level == Fw::LogError && m_testMode)
            endProcess();
    }

    // Posted after the lock is released: the dispatcher logs under its own lock (overflow report),
    // so taking its lock while holding ours could deadlock.
    if (post)
        postLog();
}

void Logger::writeToFile(const std::string& line)
{
    if (!m_outFile || std::ferror(m_outFile)) return;
    const int64 bytes = static_cast<int64>(line.size()) + 1;
    if (m_fileIsRegular) {
        followFile();
        if (!m_outFile) return;
    }
    // One previous file is kept: a script that logs every frame must not fill the disk. A pipe or a
    // device holds nothing, and stays where its reader expects it.
    if (m_fileIsRegular && m_fileSize > 0 && m_fileSize + bytes > m_fileSizeLimit) {
        closeFile();
        // A file that cannot move aside (its ".1" a directory, say) starts anew in place all the same.
        const bool movedAside = std::rename(m_fileName.c_str(), (m_fileName + ".1").c_str()) == 0;
        openFile(movedAside ? "abe" : "wbe");
        if (!m_outFile) return;
    }
    writeLine(m_outFile, line);
    m_fileSize += bytes;
}

// Another client started from the same folder writes the same log: when it has moved the file aside,
// the new file under the name is written from then on (else this one, moving it aside in turn, would
// replace the file still being written), and the size that counts is the file's, whoever wrote it.
void Logger::followFile()
{
    struct stat open, named;
    if (fstat(fileno(m_outFile), &open) != 0) return;
    if (::stat(m_fileName.c_str(), &named) == 0 && named.st_dev == open.st_dev && named.st_ino == open.st_ino) {
        m_fileSize = static_cast<int64>(open.st_size);
        return;
    }
    closeFile();
    openFile();
}

// Opens m_fileName with the fopen mode, appending unless told otherwise; without it (m_outFile null)
// lines reach only standard output.
void Logger::openFile(const char* mode)
{
    const bool truncate = mode[0] == 'w';
    m_outFile = openWithoutWaiting(m_fileName, O_WRONLY | O_CREAT | (truncate ? O_TRUNC : O_APPEND),
                                   truncate ? "wb" : "ab");
    if (!m_outFile || std::ferror(m_outFile)) {
        if (m_outFile) std::fclose(m_outFile);
        m_outFile = nullptr;
        return;
    }
    std::fflush(m_outFile);
    struct stat info;
    const bool known = fstat(fileno(m_outFile), &info) == 0;
    m_fileSize = known ? static_cast<int64>(info.st_size) : 0;
    m_fileIsRegular = known && S_ISREG(info.st_mode);
    if (this == &g_logger) s_logFd.store(fileno(m_outFile));
}

void Logger::closeFile()
{
    if (!m_outFile) return;
    if (this == &g_logger) s_logFd.store(-1);
    std::fclose(m_outFile);
    m_outFile = nullptr;
}

void Logger::postLog()
{
    // A dispatcher that was shut down never runs the event; the waiting messages stay bounded.
    postToLogicThread("log", [this] { deliverPending(); });
}

void Logger::deliverPending()
{
    std::deque<LogMessage> batch;
    {
        std::lock_guard lock(m_mutex);
        batch.swap(m_pending);
        m_deliveryPosted = false;
    }
    OnLogScope scope;
    for (const LogMessage& entry : batch) {
        OnLogCallback onLog;
        {
            std::lock_guard lock(m_mutex);
            onLog = m_onLog;
        }
        if (!onLog)
            continue;
        try {
            onLog(entry.level, entry.message, entry.when);
        } catch (const std::exception& e) {
            log(Fw::LogError, stdext::format("log callback failed: %s", e.what()));
        }
    }
}

void Logger::endProcess()
{
    s_exiting.store(true, std::memory_order_release);
    // Flush every stream ourselves, then end without static destructors: another thread may still be
    // running on the objects they would destroy.
    std::fflush(nullptr);
    std::quick_exit(-1);
}

std::string Logger::functionName(const std::string& signature)
{
    std::string name = signature.substr(0, signature.find('('));
    const size_t blank = name.rfind(' ');
    if (blank != std::string::npos)
        name.erase(0, blank + 1);
    return name;
}

void Logger::logFunc(Fw::LogLevel level, const std::string& message, std::string signature)
{
    if (level == Fw::LogDebug || isExiting())
        return;

    // The text is composed before the lock is taken: the traceback calls into Lua.
    const std::string name = functionName(signature);
    std::string text = message;
    if (!name.empty()) {
        std::function<std::string()> traceback;
        {
            std::lock_guard lock(m_mutex);
            traceback = m_scriptTraceback;
        }
        // Only the thread polling g_dispatcher may run Lua; other threads carry the native location only.
        if (traceback && std::this_thread::get_id() == g_dispatcherThreadId.load())
            text += traceback();
        if (const NativeTraceback native = s_nativeTraceback.load())
            text += native(name);
    }
    log(level, text);
}

void Logger::fatalError(const std::string& message, const char* file, int line)
{
    log(Fw::LogFatal, stdext::format("Fatal error: %s\nIn: %s:%i", message, file ? file : "", line));
}

void Logger::setLogFile(const std::string& file)
{
    // The system would read the name only up to a zero byte, and the previous file's name ("<name>.1")
    // would then be the file itself: the zero bytes are dropped.
    std::string name = file;
    name.erase(std::remove(name.begin(), name.end(), '\0'), name.end());
    bool failed = false;
    {
        std::lock_guard lock(m_mutex);
        closeFile();

        // Keep the tail of the old log for scripts; only a regular file is read (a directory opens
        // for reading on this platform).
        if (std::FILE* in = openWithoutWaiting(name, O_RDONLY, "rb")) {
            struct stat info;
            if (fstat(fileno(in), &info) == 0 && S_ISREG(info.st_mode)) {
                const int64 size = info.st_size;
                const int64 start = size > LastLogLimit ? size - LastLogLimit : 0;
                std::string tail(static_cast<size_t>(size - start), '\0');
                if (fseeko(in, static_cast<off_t>(start), SEEK_SET) == 0)
                    tail.resize(std::fread(tail.data(), 1, tail.size(), in));
                else
                    tail.clear();
                m_lastLog = std::move(tail);
            }
            std::fclose(in);
        }

        m_fileName = name;
        openFile();
        failed = !m_outFile;
    }
    if (failed)
        log(Fw::LogError, stdext::format("Unable to save log to '%s'", file));
}

void Logger::setOnLog(const OnLogCallback& onLog)
{
    std::lock_guard lock(m_mutex);
    m_onLog = onLog;
}

void Logger::fireOldMessages()
{
    // From inside the callback this would call it again, and again, until the stack ends.
    if (t_inOnLog) return;
    OnLogCallback onLog;
    std::deque<LogMessage> history;
    {
        std::lock_guard lock(m_mutex);
        if (!m_onLog)
            return;
        onLog = m_onLog;
        history = m_history;
    }
    // Called outside the lock: the callback may post events or log.
    OnLogScope scope;
    for (const LogMessage& entry : history)
        onLog(entry.level, entry.message, entry.when);
}

std::string Logger::getLastLog()
{
    std::lock_guard lock(m_mutex);
    return m_lastLog;
}

std::vector<LogMessage> Logger::getHistory()
{
    std::lock_guard lock(m_mutex);
    return {m_history.begin(), m_history.end()};
}

void Logger::setFileSizeLimit(int64 bytes)
{
    std::lock_guard lock(m_mutex);
    m_fileSizeLimit = bytes;
}

void Logger::setTestMode(bool testMode)
{
    std::lock_guard lock(m_mutex);
    m_testMode = testMode;
}

bool Logger::isTestMode()
{
    std::lock_guard lock(m_mutex);
    return m_testMode;
}

void Logger::setFatalBox(FatalBox box) { s_fatalBox.store(box); }

void Logger::setNativeTraceback(NativeTraceback traceback) { s_nativeTraceback.store(traceback); }

void Logger::setScriptTraceback(std::function<std::string()> traceback)
{
    std::lock_guard lock(m_mutex);
    m_scriptTraceback = std::move(traceback);
}
