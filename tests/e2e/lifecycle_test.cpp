// The whole program from the outside: start-up order, the entry scripts, the three endings of main,
// signals against "onClose", and input from the X server reaching the scripts.
#include "e2e_support.h"

#include <cstdio>
#include <set>

using namespace e2e;

namespace {

// init.lua of a client that ends by itself as soon as the frame loop runs.
const char* const kRunAndExit = R"lua(
APP_NAME = "e2erun"
g_logger.info("init.lua ran, mobile=" .. tostring(g_app.isMobile()))
g_logger.error("an error ends nothing without the exact --test")
g_app.onRun = function() g_logger.info("onRun reached") g_app.exit() end
g_app.onExit = function() g_logger.info("onExit called") end
g_app.onTerminate = function() g_logger.info("onTerminate called") end
)lua";

} // namespace

TEST_F(ClientRun, ExitFromOnRunEndsWithStatusZeroAfterTheWholeLifeCycle)
{
    script("init.lua", kRunAndExit);
    start({"--testing", "x-mobile-y"});
    ASSERT_EQ(finish(), 0) << output();
    // Two blanks after the colon: each option is preceded by one.
    EXPECT_TRUE(inOrder(log("e2erun"), {"Startup options:  --testing x-mobile-y", "init.lua ran, mobile=true",
                                        "ERROR: an error ends nothing", "onRun reached", "onExit called",
                                        "onTerminate called"}))
        << log("e2erun");
}

TEST_F(ClientRun, BrokenInitScriptIsFatalWithOrWithoutTestMode)
{
    struct Case
    {
        std::vector<std::string> args;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{}, {"ERROR: Failed to load script 'init.lua'", "FATAL ERROR: Unable to run script init.lua!"}},
        // Test mode is on before init.lua runs: the script runner's own error already ends the client.
        {{"--test"}, {"ERROR: Failed to load script 'init.lua'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args[0]);
        script("init.lua", "APP_NAME = \"e2ebroken\"\nthis is not lua\n");
        std::filesystem::remove(work / "e2ebroken.log");
        start(c.args);
        EXPECT_EQ(finish(), 255) << output();
        EXPECT_TRUE(inOrder(log("e2ebroken"), c.expected)) << log("e2ebroken");
    }
}

TEST_F(ClientRun, TestModeRunsTestScriptAfterInitScript)
{
    struct Case
    {
        bool withTestScript;
        int status;
        const char* expected;
    };
    for (const Case& c : {Case{true, 0, "test.lua ran"}, Case{false, 255, "ERROR: Failed to load script 'test.lua'"}}) {
        SCOPED_TRACE(c.expected);
        std::filesystem::remove(work / "test.lua");
        std::filesystem::remove(work / "e2etest.log");
        script("init.lua", "APP_NAME = \"e2etest\"\ng_logger.info('init.lua ran')\n"
                           "g_app.onRun = function() g_app.exit() end\n");
        if (c.withTestScript)
            script("test.lua", "g_logger.info('test.lua ran')\n");
        start({"--test"});
        EXPECT_EQ(finish(), c.status) << output();
        EXPECT_TRUE(inOrder(log("e2etest"), {"init.lua ran", c.expected})) << log("e2etest");
    }
}

TEST_F(ClientRun, OnCloseDecidesWhetherSigtermEndsTheClient)
{
    struct Case
    {
        const char* onClose;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        // Refused: the client keeps running and later ends on its own.
        {"g_logger.info('close refused') "
         "Keep.later = function() g_logger.info('still running') g_app.exit() end "
         "g_dispatcher.scheduleEvent('later', Keep.later, 200) return true",
         {"close refused", "still running", "onExit called"}},
        // Not refused: the close goes on to exit.
        {"g_logger.info('close accepted')", {"close accepted", "onExit called"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.front());
        std::filesystem::remove(work / "e2esignal.log");
        script("init.lua", std::string("APP_NAME = \"e2esignal\"\nKeep = {}\n"
                                       "g_app.onRun = function() g_logger.info('running') end\n"
                                       "g_app.onExit = function() g_logger.info('onExit called') end\n"
                                       "g_app.onClose = function() ") +
                               c.onClose + " end\n");
        start({});
        ASSERT_TRUE(waitForLog("e2esignal", "running")) << output();
        kill(pid, SIGTERM);
        EXPECT_EQ(finish(), 0) << output();
        EXPECT_TRUE(inOrder(log("e2esignal"), c.expected)) << log("e2esignal");
    }
}

// The bundled work directory shows its window of styled widgets and text without an error, and ends
// cleanly on SIGTERM and on SIGINT (Ctrl-C).
TEST_F(ClientRun, BundledWorkDirectoryStartsAndClosesOnSigtermAndSigint)
{
    fs::copy(VELORIX_SOURCE_DIR "/workdir", work, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        fs::remove(work / "velorix.log");
        start({});
        ASSERT_TRUE(waitForLog("velorix", "window shown")) << output() << log("velorix");
        kill(pid, signal);
        EXPECT_EQ(finish(), 0) << output();
        const std::string text = log("velorix");
        EXPECT_TRUE(inOrder(text, {"Velorix 3.2 starting on linux", "window shown", "bye"})) << text;
        EXPECT_EQ(text.find("ERROR"), std::string::npos) << text;
    }
}

// os.exit from a script while the frame loop runs: the static destructors ran while the render thread
// still drew, which crashed the client (a fault report, often a segmentation fault).
TEST_F(ClientRun, OsExitFromAScriptEndsTheRunningClientWithItsStatus)
{
    script("init.lua", R"lua(
APP_NAME = "e2eosexit"
Keep = {}
function Keep.leave() g_logger.info("leaving") os.exit(7) end
g_app.onRun = function() g_dispatcher.scheduleEvent("leave", Keep.leave, 100) end
g_app.onTerminate = function() g_logger.info("onTerminate called") end
)lua");
    // The crash depends on where the render thread is: a few runs show it.
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        fs::remove_all(root / "home" / "data");
        fs::create_directories(root / "home" / "data");
        start({});
        EXPECT_EQ(finish(), 7) << output();
        EXPECT_NE(log("e2eosexit").find("leaving"), std::string::npos) << log("e2eosexit");
        // Ended at once: no shut-down, no fault.
        EXPECT_EQ(log("e2eosexit").find("onTerminate called"), std::string::npos) << log("e2eosexit");
        EXPECT_EQ(output().find("terminate called"), std::string::npos) << output();
        for (const auto& entry : fs::recursive_directory_iterator(root / "home" / "data"))
            EXPECT_NE(entry.path().extension(), ".dmp") << entry.path();
    }
}

TEST_F(ClientRun, EncryptRunPacksTheWorkDirectoryAndNeverStartsTheClient)
{
    script("init.lua", "APP_NAME = \"e2ecrypt\"\ng_logger.info('init.lua ran')\n");
    start({"--encrypt"});
    EXPECT_EQ(finish(), 0) << output();
    EXPECT_NE(output().find("Encryption complete"), std::string::npos) << output();
    EXPECT_EQ(readFile(work / "init.lua").substr(0, 4), "ENC3");
    // The log file is opened before the tool runs; the script itself never ran.
    EXPECT_TRUE(std::filesystem::exists(work / "e2ecrypt.log"));
    EXPECT_EQ(output().find("init.lua ran"), std::string::npos);
}

TEST_F(ClientRun, BlockKeySettingPacksAndReadsTheContainers)
{
    const std::string secret = "0123456789abcdef";
    script("init.lua",
           "APP_NAME = \"e2ekey\"\ng_logger.info('init.lua ran')\ng_app.onRun = function() g_app.exit() end\n");
    environment = {{"VELORIX_BLOCK_KEY", secret}};
    start({"--encrypt"});
    ASSERT_EQ(finish(), 0) << output();
    const std::string packed = readFile(work / "init.lua");
    ASSERT_EQ(packed.substr(0, 4), "ENC3");

    // The same setting reads the packed entry script (its name first, before the log file exists).
    start({});
    EXPECT_EQ(finish(), 0) << output();
    EXPECT_NE(log("e2ekey").find("init.lua ran"), std::string::npos) << log("e2ekey");

    // The default constant cannot read it, and says which file failed.
    environment.clear();
    start({});
    EXPECT_EQ(finish(), 255) << output();
    EXPECT_NE(output().find("unable to unpack encrypted file '/init.lua'"), std::string::npos) << output();
    EXPECT_EQ(output().find("init.lua ran"), std::string::npos);

    // A setting that is no 64-bit hexadecimal number stops the program before it reads anything.
    environment = {{"VELORIX_BLOCK_KEY", "0123456789abcdefg"}};
    start({});
    EXPECT_EQ(finish(), 255) << output();
    EXPECT_NE(output().find("The setting VELORIX_BLOCK_KEY must be"), std::string::npos) << output();
    EXPECT_EQ(readFile(work / "init.lua"), packed);

    // Never logged.
    for (const auto& entry : fs::directory_iterator(work)) {
        if (entry.path().extension() == ".log") {
            EXPECT_EQ(readFile(entry.path()).find(secret), std::string::npos) << entry.path();
        }
    }
    EXPECT_EQ(output().find(secret), std::string::npos);
}

TEST_F(ClientRun, KeysFromTheXServerReachTheScriptsInputHandler)
{
    if (!haveTool("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    script("init.lua", R"lua(
APP_NAME = "e2ekeys"
g_ui = g_ui or {}
function g_ui.onKeyDown(code, modifiers) g_logger.info("keydown " .. code .. " " .. modifiers) end
function g_ui.onKeyText(text) g_logger.info("text " .. text) end
g_app.onRun = function() g_logger.info("running") end
)lua");
    start({});
    ASSERT_TRUE(waitForLog("e2ekeys", "running")) << output();
    const std::string window = "$(xdotool search --sync --onlyvisible --pid " + std::to_string(pid) + " | head -n1)";
    // The keyboard follows the pointer when no window manager runs.
    ASSERT_EQ(std::system(("xdotool mousemove --window " + window + " 50 50").c_str()), 0);
    ASSERT_EQ(std::system("xdotool key --delay 30 F6 ctrl+a b"), 0);
    // F6 is 134; Ctrl is modifier 1; letters are their capitals.
    EXPECT_TRUE(waitForLog("e2ekeys", "text b", 20)) << log("e2ekeys");
    EXPECT_TRUE(inOrder(log("e2ekeys"), {"keydown 134 0", "keydown 65 1", "keydown 66 0", "text b"}))
        << log("e2ekeys");
    kill(pid, SIGTERM);
    EXPECT_EQ(finish(), 0) << output();
}

TEST_F(ClientRun, ScreenshotOfTheWindowIsWrittenAsPng)
{
    script("init.lua", R"lua(
APP_NAME = "e2eshot"
Keep = {}
g_app.onRun = function()
  g_app.doScreenshot("")
  Keep.check = function()
    if g_resources.fileExists("/screenshot.png") then g_app.exit() end
  end
  g_dispatcher.cycleEvent("check", Keep.check, 50)
end
)lua");
    start({});
    ASSERT_EQ(finish(), 0) << output();
    fs::path shot;
    for (const auto& entry : fs::recursive_directory_iterator(root / "home"))
        if (entry.path().filename() == "screenshot.png")
            shot = entry.path();
    ASSERT_FALSE(shot.empty());
    const std::string png = readFile(shot);
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    auto bigEndian = [&](size_t at) {
        return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
               (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
    };
    // The whole client area, 600 x 480 at start.
    EXPECT_EQ(bigEndian(16), 600u);
    EXPECT_EQ(bigEndian(20), 480u);
}

// Screenshots asked for as the client closes are still written: the shots go to the background
// worker, which the end of the program stops, and a shot still waiting behind another was dropped.
TEST_F(ClientRun, ScreenshotsTakenAsTheClientClosesAreWritten)
{
    script("init.lua", R"lua(
APP_NAME = "e2eshots"
Keep = {}
Keep.close = function()
  for i = 1, 3 do g_app.doScreenshot("shot-" .. i .. ".png") end
  g_app.exit()
end
g_app.onRun = function() g_dispatcher.scheduleEvent("close", Keep.close, 0) end
)lua");
    start({});
    ASSERT_EQ(finish(), 0) << output();
    std::set<std::string> shots;
    for (const auto& entry : fs::recursive_directory_iterator(root / "home"))
        if (entry.path().extension() == ".png")
            shots.insert(entry.path().filename().string());
    EXPECT_EQ(shots, (std::set<std::string>{"shot-1.png", "shot-2.png", "shot-3.png"})) << log("e2eshots");
}

// A paste in the logic thread's last turn, after the render thread has left its loop, reads the desktop's
// clipboard: only the render thread may, and it waited for the logic thread to end, so the paste gave up
// after a second and got the client's own last copy instead.
TEST_F(ClientRun, APasteInTheLastTurnReadsTheDesktopsClipboard)
{
    if (!haveTool("xclip"))
        GTEST_SKIP() << "xclip is not installed";
    // Another program owns the clipboard for as long as the test runs.
    const pid_t owner = fork();
    ASSERT_GE(owner, 0);
    if (owner == 0) {
        const int fd = open("/dev/null", O_RDWR);
        dup2(fd, 1);
        dup2(fd, 2);
        execlp("sh", "sh", "-c", "printf 'from elsewhere' | exec xclip -quiet -selection clipboard", nullptr);
        _exit(127);
    }
    const bool owned = std::system("for i in $(seq 400); do [ \"$(xclip -o -selection clipboard 2>/dev/null)\" = "
                                   "'from elsewhere' ] && exit 0; sleep 0.05; done; exit 1") == 0;
    script("init.lua", R"lua(
APP_NAME = "e2epaste"
Keep = {}
Keep.paste = function() g_logger.info("pasted [" .. g_window.getClipboardText() .. "]") end
Keep.close = function()
  g_app.exit()
  g_dispatcher.scheduleEvent("paste", Keep.paste, 0) -- due at the next poll: the logic thread's last
end
g_app.onRun = function() g_dispatcher.scheduleEvent("close", Keep.close, 0) end
)lua");
    if (owned) start({});
    const int status = owned ? finish() : -1;
    kill(owner, SIGTERM);
    waitpid(owner, nullptr, 0);
    ASSERT_TRUE(owned) << "xclip did not take the clipboard";
    ASSERT_EQ(status, 0) << output();
    EXPECT_NE(log("e2epaste").find("pasted [from elsewhere]"), std::string::npos) << log("e2epaste");
}

// A script that keeps the logic thread busy for ever (a timer whose function never returns) never lets
// the loops take a signal: the first SIGTERM still ends the program, without its scripts, once the
// grace period is over.
TEST_F(ClientRun, SigtermEndsAProgramWhoseScriptsNeverLetGo)
{
    script("init.lua", R"lua(
APP_NAME = "e2ebusy"
g_app.onTerminate = function() g_logger.info("onTerminate called") end
g_app.onRun = function()
  g_dispatcher.scheduleEvent("busy", function() while true do end end, 0)
  g_logger.info("busy")
end
)lua");
    start({});
    ASSERT_TRUE(waitForLog("e2ebusy", "busy")) << output();
    kill(pid, SIGTERM);
    EXPECT_EQ(finish(30), 128 + SIGTERM) << output();
    EXPECT_TRUE(inOrder(log("e2ebusy"), {"busy", "The program did not stop within 4 seconds of signal 15: it ends "
                                                 "now, without its scripts"}))
        << log("e2ebusy");
    EXPECT_EQ(log("e2ebusy").find("onTerminate called"), std::string::npos);
}

// A timer due again at once, as a cycle of no delay or a run-once event that schedules itself anew
// with none, runs at most once per millisecond of the program's clock: the logic thread rests between
// its polls and does not turn without pause.
TEST_F(ClientRun, TimersDueAgainAtOnceRunAtMostOncePerMillisecond)
{
    const struct
    {
        const char* name;
        const char* arm;
        const char* again;
    } cases[] = {
        {"cycle", "Keep.event = g_dispatcher.cycleEvent('spin', Keep.spin, 0)", ""},
        {"anew", "g_dispatcher.scheduleEvent('spin', Keep.spin, 0)", "g_dispatcher.scheduleEvent('spin', Keep.spin, 0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(work / "e2espin.log");
        script("init.lua", std::string(R"lua(
APP_NAME = "e2espin"
Keep = {runs = 0}
function Keep.spin()
  local now = g_clock.millis()
  Keep.first = Keep.first or now
  Keep.runs = Keep.runs + 1
  if now - Keep.first >= 200 then
    g_logger.info(string.format("runs %d in %d ms", Keep.runs, now - Keep.first))
    if Keep.event then Keep.event:cancel() end
    g_app.exit()
    return
  end
  )lua") + c.again + R"lua(
end
g_app.onRun = function() )lua" + c.arm + " end\n");
        start({});
        ASSERT_EQ(finish(), 0) << output();
        int runs = 0;
        int millis = 0;
        const std::string text = log("e2espin");
        const size_t at = text.find("runs ");
        ASSERT_NE(at, std::string::npos) << text;
        ASSERT_EQ(std::sscanf(text.c_str() + at, "runs %d in %d ms", &runs, &millis), 2) << text;
        EXPECT_LE(runs, millis + 1) << text;
    }
}
