// The client at its edges: the X server dying under it, a fault while it runs, and scripts handing the
// window sizes no display can take.
#include "e2e_support.h"

#include <algorithm>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <zlib.h>

using namespace e2e;

namespace {

const char* const kRunning = R"lua(
APP_NAME = "e2eedge"
g_app.onRun = function() g_logger.info("running") end
)lua";

// The first file named `name` under `dir`, or an empty path.
fs::path findFile(const fs::path& dir, const std::string& name)
{
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->path().filename() == name) return it->path();
    return {};
}

// The command line of a child of `parent` whose arguments include `argument`; empty when none runs.
std::vector<std::string> childWithArgument(pid_t parent, const std::string& argument, pid_t& child)
{
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = readFile(entry.path() / "stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string state;
        pid_t ppid = 0;
        fields >> state >> ppid;
        if (ppid != parent) continue;
        const std::string cmdline = readFile(entry.path() / "cmdline");
        std::vector<std::string> args;
        for (size_t at = 0; at < cmdline.size(); at = cmdline.find('\0', at) + 1)
            args.push_back(cmdline.c_str() + at);
        if (std::find(args.begin(), args.end(), argument) != args.end()) {
            child = std::stoi(name);
            return args;
        }
    }
    return {};
}

} // namespace

// Xlib's own answer is exit() inside the buffer swap while the logic thread still runs.
TEST_F(ClientRun, LosingTheDisplayEndsTheClientWithALogLineAndNoFault)
{
    PrivateDisplay x;
    if (!haveTool("Xvfb") || !x.start()) GTEST_SKIP() << "needs Xvfb";
    display = x.name;
    script("init.lua", kRunning);
    start({});
    ASSERT_TRUE(waitForLog("e2eedge", "running")) << output();
    x.kill();
    EXPECT_EQ(finish(30), 1) << output();
    EXPECT_NE(log("e2eedge").find("ERROR: The connection to the display server was lost; the client ends."),
              std::string::npos)
        << log("e2eedge") << output();
    EXPECT_EQ(findFile(root, "crashreport.log"), fs::path()) << readFile(findFile(root, "crashreport.log"));
}

// The report is written and logged first; the box is a fresh process of the program, which the fault
// handler waits for; the client then ends by its signal.
TEST_F(ClientRun, FaultWritesTheReportAndShowsItsBoxFromAFreshProcess)
{
    PrivateDisplay x;
    if (!haveTool("Xvfb") || !x.start()) GTEST_SKIP() << "needs Xvfb";
    display = x.name;
    dialogs = true;
    script("init.lua", kRunning);
    start({});
    ASSERT_TRUE(waitForLog("e2eedge", "running")) << output();
    const pid_t client = pid;
    kill(client, SIGSEGV);

    ASSERT_TRUE(waitForLog("e2eedge", "Crash report saved to file ", 30)) << output() << log("e2eedge");
    const fs::path report = findFile(root / "home", "crashreport.log");
    ASSERT_NE(report, fs::path());
    EXPECT_NE(readFile(report).find("== application crashed\napp name: Velorix"), std::string::npos);

    pid_t box = -1;
    std::vector<std::string> args;
    for (int i = 0; i < 500 && args.empty(); ++i) {
        args = childWithArgument(client, "--crash-message", box);
        if (args.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(args.size(), 3u) << "no message process";
    EXPECT_TRUE(fs::equivalent(args[2], report)) << args[2];
    EXPECT_TRUE(running()) << "the handler waits for the box";
    kill(box, SIGKILL);
    EXPECT_EQ(finish(30), 128 + SIGSEGV) << output();
}

// The sockets and pipes a process holds beyond its standard streams, by their kernel identity.
std::set<std::string> socketsAndPipes(pid_t pid)
{
    std::set<std::string> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        if (std::stoi(entry.path().filename().string()) <= STDERR_FILENO) continue;
        const std::string target = fs::read_symlink(entry.path(), ec).string();
        if (target.rfind("socket:", 0) == 0 || target.rfind("pipe:", 0) == 0) found.insert(target);
    }
    return found;
}

// The crash message's process kept every socket of the client (asio's have no close-on-exec): with the
// crashed client ended while the box is still up, its listening port stayed taken. It gets only the
// standard streams.
TEST_F(ClientRun, CrashMessageProcessHoldsNoneOfTheClientsSockets)
{
    PrivateDisplay x;
    if (!haveTool("Xvfb") || !x.start()) GTEST_SKIP() << "needs Xvfb";
    display = x.name;
    dialogs = true;
    script("init.lua", R"lua(
APP_NAME = "e2eedge"
Listening = Server.create(0)
g_app.onRun = function() g_logger.info("running") end
)lua");
    start({});
    ASSERT_TRUE(waitForLog("e2eedge", "running")) << output();
    const pid_t client = pid;
    const std::set<std::string> held = socketsAndPipes(client);
    ASSERT_FALSE(held.empty()) << "the client holds a socket";
    kill(client, SIGSEGV);

    pid_t box = -1;
    for (int i = 0; i < 1500 && box < 0; ++i) {
        childWithArgument(client, "--crash-message", box);
        if (box < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GT(box, 0) << "no message process" << output();
    for (const std::string& file : socketsAndPipes(box))
        EXPECT_EQ(held.count(file), 0u) << file;
    kill(box, SIGKILL);
    EXPECT_EQ(finish(30), 128 + SIGSEGV) << output();
}

// A fault at the very end, after the resource layer has closed (here while the script state closes), still
// leaves its dumps in the write directory, beside those of every other fault.
TEST_F(ClientRun, FaultAfterTheResourcesClosedDumpsIntoTheWriteDirectory)
{
    script("init.lua", R"lua(
APP_NAME = "e2elate"
LastWords = newproxy(true)
getmetatable(LastWords).__gc = function() os.execute("kill -SEGV " .. g_platform.getProcessId()) end
g_app.onRun = function() g_app.exit() end
)lua");
    start({});
    EXPECT_EQ(finish(), 0) << output();
    EXPECT_NE(findFile(root / "home", "exception2.dmp"), fs::path()) << output();
    EXPECT_NE(findFile(root / "home", "exception_full.dmp"), fs::path());
    EXPECT_EQ(findFile(work, "exception2.dmp"), fs::path());
}

// Finalisers still run while the script state closes, after the file system has shut down: what they
// ask of the files fails as for a file that is not there, and the client ends cleanly, without a fault.
TEST_F(ClientRun, FileCallsFromFinalisersAfterTheFileSystemClosedFailCleanly)
{
    script("init.lua", R"lua(
APP_NAME = "e2eclosed"
local function atClose(name, call)
  local proxy = newproxy(true)
  getmetatable(proxy).__gc = function()
    local ok, result = pcall(call)
    g_logger.info(string.format("%s: %s %s", name, tostring(ok), tostring(result)))
  end
  return proxy
end
Last = {
  atClose("exists", function() return g_resources.fileExists("/init.lua") end),
  atClose("directory", function() return g_resources.directoryExists("/") end),
  atClose("list", function() return #g_resources.listDirectoryFiles("/") end),
  atClose("read", function() return g_resources.readFileContents("/init.lua") end),
  atClose("write", function() return g_resources.writeFileContents("/late.txt", "late") end),
  atClose("delete", function() return g_resources.deleteFile("/init.lua") end),
  atClose("mkdir", function() return g_resources.makeDir("late") end),
  atClose("checksum", function() return g_resources.fileChecksum("/init.lua") end),
  atClose("layout", function() return g_resources.setLayout("other") end),
  atClose("config", function() return g_configs.create("/late.zuml") ~= nil end),
  atClose("modules", function() return g_modules.discoverModules() end),
}
g_app.onRun = function() g_app.exit() end
)lua");
    start({});
    EXPECT_EQ(finish(), 0) << output();
    const std::string text = log("e2eclosed");
    for (const char* line : {"exists: true false", "directory: true false", "list: true 0",
                             "read: false C++ call failed: unable to open file '/init.lua': the file system is closed",
                             "write: true false", "delete: true false", "mkdir: true false", "checksum: true \n",
                             "layout: true nil", "config: true true", "modules: true nil"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_EQ(findFile(root, "exception2.dmp"), fs::path()) << output();
}

TEST_F(ClientRun, WindowSizesFromScriptsAreClampedToTheDisplay)
{
    script("init.lua", R"lua(
APP_NAME = "e2esizes"
Keep = {}
g_app.onRun = function()
  g_window.setMinimumSize({width = 100000, height = 100000})
  g_window.resize({width = 2^31 - 1, height = 2^31 - 1})
  Keep.check = function()
    local display = g_window.getDisplaySize()
    g_logger.info("display " .. display.width .. "x" .. display.height)
    g_logger.info(string.format("fits %s", tostring(g_window.getWidth() <= display.width and
                                                   g_window.getHeight() <= display.height and
                                                   g_window.getWidth() > 600)))
    g_app.exit()
  end
  g_dispatcher.scheduleEvent("check", Keep.check, 1000)
end
)lua");
    start({});
    EXPECT_EQ(finish(), 0) << output();
    EXPECT_NE(log("e2esizes").find("fits true"), std::string::npos) << log("e2esizes");
}

namespace {

std::string bigEndian32(uint32_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string pngChunk(const std::string& type, const std::string& data)
{
    const std::string body = type + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
    return bigEndian32(uint32_t(data.size())) + body + bigEndian32(uint32_t(crc));
}

// Peak resident memory of a running process, in KiB (VmHWM), or -1.
long peakKiB(pid_t process)
{
    std::istringstream status(readFile("/proc/" + std::to_string(process) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

} // namespace

// 66 bytes declaring 16384 x 16384 at 16-bit RGBA once made the client allocate gigabytes.
TEST_F(ClientRun, TinyIconDeclaringAHugeImageCostsNoMemory)
{
    std::string z(64, '\0');
    uLongf zSize = z.size();
    const std::string row(9, '\0');
    compress(reinterpret_cast<Bytef*>(z.data()), &zSize, reinterpret_cast<const Bytef*>(row.data()), row.size());
    z.resize(zSize);
    const std::string header = bigEndian32(16384) + bigEndian32(16384) + std::string{16, 6, 0, 0, 0};
    const std::string png =
        std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", z) + pngChunk("IEND", "");
    ASSERT_LE(png.size(), 70u);
    writeFile(work / "bomb.png", png);
    script("init.lua", R"lua(
APP_NAME = "e2eicon"
Keep = {}
g_app.onRun = function()
  g_window.setIcon("/bomb.png")
  Keep.done = function() g_logger.info("icon tried") end
  g_dispatcher.scheduleEvent("done", Keep.done, 500)
end
)lua");
    start({});
    ASSERT_TRUE(waitForLog("e2eicon", "icon tried")) << output();
    const long peak = peakKiB(pid);
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 512 * 1024) << "KiB";
    kill(pid, SIGTERM);
    EXPECT_EQ(finish(), 0) << output();
}

// Started without standard streams, the first files the client opens would take their numbers: the
// log file or the display connection would then receive what goes to standard output.
TEST_F(ClientRun, ClosedStandardStreamsTakeNoneOfTheClientsFiles)
{
    script("init.lua", R"lua(
APP_NAME = "e2estreams"
g_logger.info("init.lua ran")
g_app.onRun = function() g_logger.info("onRun reached") g_app.exit() end
)lua");
    const std::vector<int> cases[] = {{1}, {1, 2}, {0, 1, 2}};
    for (const auto& closed : cases) {
        SCOPED_TRACE(::testing::PrintToString(closed));
        fs::remove(work / "e2estreams.log");
        closedStreams = closed;
        start({});
        EXPECT_EQ(finish(30), 0);
        const std::string text = log("e2estreams");
        for (const std::string line : {"init.lua ran\n", "onRun reached\n"}) {
            const size_t first = text.find(line);
            EXPECT_NE(first, std::string::npos) << text;
            EXPECT_EQ(text.find(line, first + 1), std::string::npos) << text;
        }
    }
}

// A named pipe in place of the log file: opening it waited for its other end, so the client hung
// before its first line. With a reader the lines go down the pipe; without one the client runs unlogged.
TEST_F(ClientRun, LogFileThatIsANamedPipeNeverHoldsUpTheStart)
{
    script("init.lua", R"lua(
APP_NAME = "e2epipe"
g_app.onRun = function() g_logger.info("onRun reached") g_app.exit() end
)lua");
    const fs::path pipe = work / "e2epipe.log";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const bool reader : {false, true}) {
        SCOPED_TRACE(reader ? "with a reader" : "without a reader");
        const int fd = reader ? open(pipe.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        start({});
        EXPECT_EQ(finish(30), 0) << output();
        EXPECT_NE(output().find("onRun reached"), std::string::npos) << output();
        if (reader) {
            std::string piped(65536, '\0');
            const ssize_t n = read(fd, piped.data(), piped.size());
            piped.resize(n > 0 ? static_cast<size_t>(n) : 0);
            EXPECT_NE(piped.find("onRun reached"), std::string::npos) << piped;
            close(fd);
        } else {
            EXPECT_NE(output().find("Unable to save log to"), std::string::npos) << output();
        }
    }
}

// A user the system does not know, with HOME unset or naming no directory (a container started under a
// bare user id): the file system found no home directory and did not start, and the first use of it
// crashed.
TEST_F(ClientRun, NoHomeDirectoryEndsTheStartWithAnError)
{
    if (geteuid() != 0 || !haveTool("setpriv"))
        GTEST_SKIP() << "needs root and setpriv to start the client as an unknown user";
    uid_t stranger = 60000;
    while (getpwuid(stranger))
        --stranger;
    script("init.lua", kRunning);
    fs::permissions(root, fs::perms::all);
    fs::permissions(work, fs::perms::all);
    const std::string id = std::to_string(stranger);
    for (const std::string& home : {std::string("-u"), "HOME=" + (root / "missing").string()}) {
        SCOPED_TRACE(home);
        std::vector<std::string> args{"--reuid", id, "--regid", id, "--clear-groups", "env", "-u", "XDG_DATA_HOME"};
        if (home == "-u")
            args.insert(args.end(), {"-u", "HOME"});
        else
            args.push_back(home);
        args.push_back(kClient);
        start(args, "/usr/bin/setpriv");
        EXPECT_EQ(finish(), 255) << output();
        EXPECT_NE(output().find("FATAL ERROR: Unable to start the file system: no home directory"), std::string::npos)
            << output();
    }
}

// Standard output a pipe whose reader is gone, and a log file that does not open: the line saying so
// went to standard output before the client ignored the broken-pipe signal, which ended it without a
// word.
TEST_F(ClientRun, DeadStandardOutputAndNoLogFileStillStart)
{
    if (!haveTool("perl"))
        GTEST_SKIP() << "perl is not installed";
    script("init.lua", R"lua(
APP_NAME = "e2edeadout"
g_app.onRun = function() g_app.exit() end
)lua");
    fs::create_directories(work / "e2edeadout.log");
    start({"-e", "pipe(R, W) or die; close R; open(STDOUT, '>&', \\*W) or die; exec @ARGV", kClient}, "/usr/bin/perl");
    EXPECT_EQ(finish(), 0) << output();
}

// An empty or relative XDG_DATA_HOME counts as unset: the write directory is then the one under HOME.
// The empty one made it a directory at the root of the file system (a fatal error for any user but
// root), a relative one a directory under wherever the client was started.
TEST_F(ClientRun, EmptyOrRelativeDataHomeLeavesTheWriteDirectoryUnderHome)
{
    script("init.lua", R"lua(
APP_NAME = "e2exdg"
g_logger.info("write dir: " .. g_resources.getWriteDir())
g_app.onRun = function() g_app.exit() end
)lua");
    const std::string expected = "write dir: " + (root / "home" / ".local" / "share" / "e2exdg").string() + "/\n";
    for (const std::string value : {"", "relative/data"}) {
        SCOPED_TRACE("XDG_DATA_HOME=" + value);
        fs::remove(work / "e2exdg.log");
        environment = {{"XDG_DATA_HOME", value}};
        start({});
        EXPECT_EQ(finish(), 0) << output();
        EXPECT_NE(log("e2exdg").find(expected), std::string::npos) << log("e2exdg");
        EXPECT_FALSE(fs::exists(work / "relative"));
    }
    std::error_code ec;
    fs::remove("/e2exdg", ec); // where an empty value put it, when the test runs as root
}

// Under a limit on processes (a container's, or ulimit -u) the start-up's threads cannot be created:
// the client ended in std::terminate with a crash report.
TEST_F(ClientRun, NoRoomForThreadsEndsTheStartWithAnError)
{
    if (geteuid() != 0 || !haveTool("setpriv") || !haveTool("prlimit"))
        GTEST_SKIP() << "needs root, setpriv and prlimit to start the client as a user at its process limit";
    uid_t stranger = 60000;
    while (getpwuid(stranger))
        --stranger;
    script("init.lua", kRunning);
    for (const fs::path& dir : {root, work, root / "home", root / "home" / "data"})
        fs::permissions(dir, fs::perms::all);
    const std::string id = std::to_string(stranger);
    start({"--reuid", id, "--regid", id, "--clear-groups", "prlimit", "--nproc=1:1", kClient}, "/usr/bin/setpriv");
    EXPECT_EQ(finish(), 255) << output();
    EXPECT_NE(output().find("FATAL ERROR: Unable to start the client: "), std::string::npos) << output();
}

// The frame loop's logic thread is the last the start creates: with room for every thread but that one
// the client ended in std::terminate with a crash report.
TEST_F(ClientRun, NoRoomForTheLogicThreadEndsTheStartWithAnError)
{
    if (geteuid() != 0 || !haveTool("setpriv") || !haveTool("prlimit"))
        GTEST_SKIP() << "needs root, setpriv and prlimit to start the client as a user at its process limit";
    // A display that user may open: one of the test's own, without an authority file.
    PrivateDisplay x;
    if (!haveTool("Xvfb") || !x.start()) GTEST_SKIP() << "needs Xvfb";
    display = x.name;
    uid_t stranger = 60000;
    while (getpwuid(stranger))
        --stranger;
    script("init.lua", R"lua(
APP_NAME = "e2eedge"
g_app.onRun = function() g_dispatcher.scheduleEvent("up", function() g_logger.info("logic thread up") end, 0) end
)lua");
    for (const fs::path& dir : {root, work, root / "home", root / "home" / "data"})
        fs::permissions(dir, fs::perms::all);
    const std::string id = std::to_string(stranger);
    const std::vector<std::string> asStranger{"--reuid", id, "--regid", id, "--clear-groups"};

    // The threads of a client that runs, counted as that user.
    std::vector<std::string> args = asStranger;
    args.push_back(kClient);
    start(args, "/usr/bin/setpriv");
    ASSERT_TRUE(waitForLog("e2eedge", "logic thread up")) << output();
    int threads = 0;
    std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0)
            threads = std::stoi(line.substr(8));
    kill(pid, SIGTERM);
    ASSERT_EQ(finish(), 0) << output();
    ASSERT_GT(threads, 1);

    fs::remove(work / "e2eedge.log");
    args = asStranger;
    for (const std::string& arg : {std::string("prlimit"), "--nproc=" + std::to_string(threads - 1), kClient})
        args.push_back(arg);
    start(args, "/usr/bin/setpriv");
    EXPECT_EQ(finish(), 255) << output();
    EXPECT_NE(output().find("FATAL ERROR: Unable to start the client: "), std::string::npos) << output();
    EXPECT_EQ(log("e2eedge").find("logic thread up"), std::string::npos) << log("e2eedge");
}
