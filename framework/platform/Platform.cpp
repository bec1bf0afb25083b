#include <framework/platform/Platform.h>

#include <framework/core/EventDispatcher.h>
#include <framework/resources/Crypt.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/spawn.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <net/if.h>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>


Platform g_platform;

namespace {

// The layers below take what they need of the platform through their seams: the logger its fatal-error
// box and the native location of a traced message, the machine key the system's names.
[[maybe_unused]] const bool s_seamsInstalled = [] {
    Logger::setFatalBox(&Platform::showFatalError);
    Logger::setNativeTraceback([](const std::string& where) { return g_platform.traceback(where); });
    Crypt::setSystemNameSource([] { return g_platform.getCPUName() + g_platform.getOSName(); });
    return true;
}();

std::string readWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string trimmed(std::string s)
{
    auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    return s;
}

std::mutex s_unreapedMutex;
// Children started while no thread could be made to wait for them.
std::vector<pid_t> s_unreaped;

// Waits for those of them that have ended.
void reapEndedChildren()
{
    std::lock_guard lock(s_unreapedMutex);
    std::erase_if(s_unreaped, [](pid_t pid) {
        int status = 0;
        return stdext::waitForChild(pid, &status, WNOHANG) != 0;
    });
}

// Starts a program without a shell. The child is reaped by a detached thread so that no zombie stays
// behind; its exit status is of no interest to the callers.
bool spawnDetached(const std::string& program, const std::vector<std::string>& args, bool searchPath)
{
    reapEndedChildren();
    if (program.empty())
        return false;
    std::vector<std::string> strings;
    strings.reserve(args.size() + 1);
    strings.push_back(program);
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (stdext::spawnProgram(&pid, program.c_str(), argv.data(), searchPath) != 0)
        return false;
    try {
        std::thread([pid] {
            int status = 0;
            stdext::waitForChild(pid, &status);
        }).detach();
    } catch (const std::system_error&) {
        // At the limit of threads the program runs all the same: a later start waits for it.
        std::lock_guard lock(s_unreapedMutex);
        s_unreaped.push_back(pid);
    }
    return true;
}

// xdg-open takes an argument starting with '-' for one of its options and refuses it; such a name can
// only be relative (a URL starts with its scheme), and "./" names the same entry.
std::string notAnOption(std::string target)
{
    if (!target.empty() && target.front() == '-')
        target.insert(0, "./");
    return target;
}

void runLater(const char* name, std::function<void()> work) { g_dispatcher.scheduleEvent(name, work, 50); }

std::string baseName(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The kernel keeps the first 15 bytes of a program's name, so a name of that length may be cut off.
constexpr size_t kKernelNameMax = 15;

// A name is cut off when the program file or argv[0] is the same name with more after it.
bool isCutOffName(const std::string& name, const std::string& exe, const std::string& argv0)
{
    for (const std::string& full : {baseName(exe), baseName(argv0)}) {
        if (full.size() > name.size() && full.compare(0, name.size(), name) == 0)
            return true;
    }
    return false;
}

// The program names a process is known by: its kernel name and the file name of its argv[0].
bool processHasName(const std::string& pidDir, const std::string& name)
{
    std::string comm = readWholeFile(pidDir + "/comm");
    if (!comm.empty() && comm.back() == '\n')
        comm.pop_back();
    const std::string cmdline = readWholeFile(pidDir + "/cmdline");
    const std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
    if (comm == name) {
        if (name.size() < kKernelNameMax)
            return true;
        std::error_code ec;
        const std::string exe = std::filesystem::read_symlink(pidDir + "/exe", ec).string();
        if (!isCutOffName(name, exe, argv0))
            return true;
    }
    return !argv0.empty() && baseName(argv0) == name;
}

// Ascending process ids of the processes called `name`.
std::vector<pid_t> findProcesses(const std::string& name)
{
    std::vector<pid_t> found;
    if (name.empty())
        return found;
    DIR* dir = opendir("/proc");
    if (!dir)
        return found;
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        if (processHasName(std::string("/proc/") + entry->d_name, name))
            found.push_back(static_cast<pid_t>(pid));
    }
    closedir(dir);
    std::sort(found.begin(), found.end());
    return found;
}

// A name the system can take whole: it reads one only up to a zero byte, so "a.txt\0x" would be "a.txt".
bool namesOneFile(const std::string& file)
{
    return !file.empty() && file.find('\0') == std::string::npos;
}

} // namespace

void Platform::init(std::vector<std::string>& args)
{
    // The system hands us the arguments already split and in UTF-8: nothing to redo.
    (void)args;
}

int Platform::getProcessId() { return static_cast<int>(getpid()); }

bool Platform::isProcessRunning(const std::string& name) { return !findProcesses(name).empty(); }

bool Platform::killProcess(const std::string& name)
{
    // Never ourselves: the caller wants another instance gone, not the one asking.
    for (pid_t pid : findProcesses(name)) {
        if (pid == getpid())
            continue;
        return kill(pid, SIGKILL) == 0;
    }
    return false;
}

bool Platform::openUrl(std::string url, bool now)
{
    url = notAnOption(std::move(url));
    if (now)
        return spawnDetached("xdg-open", {url}, true);
    runLater("openUrl", [url] { spawnDetached("xdg-open", {url}, true); });
    return true;
}

bool Platform::openDir(std::string path, bool now)
{
    path = notAnOption(std::move(path));
    if (now)
        return spawnDetached("xdg-open", {path}, true);
    runLater("openDir", [path] { spawnDetached("xdg-open", {path}, true); });
    return true;
}

bool Platform::spawnProcess(std::string process, const std::vector<std::string>& args)
{
    return spawnDetached(process, args, false);
}

std::string Platform::getTempPath()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = (tmp && *tmp) ? tmp : "/tmp";
    if (dir.back() != '/')
        dir += '/';
    return dir;
}

std::string Platform::getCurrentDir()
{
    std::vector<char> buffer(4096);
    while (!getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
    return std::string(buffer.data()) + "/";
}

std::string Platform::parseCpuName(const std::string& cpuinfo)
{
    std::istringstream in(cpuinfo);
    std::string line;
    while (std::getline(in, line)) {
        auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        if (trimmed(line.substr(0, colon)) == "model name")
            return trimmed(line.substr(colon + 1));
    }
    return {};
}

std::string Platform::getCPUName() { return parseCpuName(readWholeFile("/proc/cpuinfo")); }

double Platform::getTotalSystemMemory()
{
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return static_cast<double>(pages) * static_cast<double>(pageSize);
}

double Platform::getMemoryUsage()
{
    // /proc/self/statm: total pages, then resident pages (the working set).
    std::istringstream in(readWholeFile("/proc/self/statm"));
    long total = 0, resident = 0;
    if (!(in >> total >> resident))
        return 0;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGE_SIZE));
}

// Deliberately empty: the machine-bound key of the resource layer takes this answer as one input.
std::string Platform::getOSName() { return {}; }

int64 Platform::getFileModificationTime(std::string file)
{
    struct stat st{};
    if (!namesOneFile(file) || stat(file.c_str(), &st) != 0)
        return 0;
    constexpr int64 secondsFrom1601To1970 = 11644473600LL;
    return (static_cast<int64>(st.st_mtim.tv_sec) + secondsFrom1601To1970) * 10000000LL +
           static_cast<int64>(st.st_mtim.tv_nsec) / 100;
}

std::string Platform::formatMacAddress(const std::string& sysfsAddress)
{
    // "aa:bb:cc:dd:ee:ff" -> the first eight bytes, zero-padded, as 16 lower-case hex digits.
    std::string text = trimmed(sysfsAddress);
    if (text.empty())
        return {};
    unsigned char bytes[8] = {};
    size_t count = 0;
    bool any = false;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t next = text.find(':', pos);
        std::string part = text.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
        if (part.empty() || part.size() > 2 || !std::all_of(part.begin(), part.end(), ::isxdigit))
            return {};
        unsigned value = static_cast<unsigned>(std::strtoul(part.c_str(), nullptr, 16));
        if (count < 8)
            bytes[count] = static_cast<unsigned char>(value);
        any = any || value != 0;
        ++count;
        if (next == std::string::npos)
            break;
        pos = next + 1;
    }
    if (!any)
        return {};
    char out[17];
    std::snprintf(out, sizeof(out), "%02x%02x%02x%02x%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2], bytes[3],
                  bytes[4], bytes[5], bytes[6], bytes[7]);
    return out;
}

std::vector<std::string> Platform::readMacAddresses(const std::string& netClassDir)
{
    std::vector<std::string> result;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(netClassDir, ec)) {
        std::string dir = entry.path().string();
        std::string flags = trimmed(readWholeFile(dir + "/flags"));
        if (!flags.empty() && (std::strtoul(flags.c_str(), nullptr, 0) & IFF_LOOPBACK))
            continue;
        std::string mac = formatMacAddress(readWholeFile(dir + "/address"));
        if (!mac.empty())
            result.push_back(std::move(mac));
    }
    std::sort(result.begin(), result.end());
    return result;
}

std::vector<std::string> Platform::getMacAddresses() { return readMacAddresses("/sys/class/net"); }

std::string Platform::getUserName()
{
    struct passwd pw{};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    const char* user = std::getenv("USER");
    return user ? user : "";
}

bool Platform::removeFile(std::string file) { return namesOneFile(file) && unlink(file.c_str()) == 0; }

bool Platform::fileExists(std::string file)
{
    struct stat st{};
    return namesOneFile(file) && stat(file.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool Platform::copyFile(std::string from, std::string to)
{
    if (!namesOneFile(from) || !namesOneFile(to)) return false;
    std::error_code ec;
    return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec) && !ec;
}

std::string Platform::traceback(const std::string& where) { return "\nat:\n\t[C++]: " + where; }
