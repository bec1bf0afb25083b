// The application without a window: the scale and frame-pacing rules, the debug-graph layout, the g_app
// Lua callbacks, the signal rule and restart.
#include <framework/app/GraphicalApplication.h>
#include <framework/core/EventDispatcher.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/resources/Crypt.h>
#include <framework/resources/ResourceManager.h>
#include <framework/scripting/LuaInterface.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/Stats.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <iomanip>
#include <sstream>
#include <utility>
#include <sys/resource.h>
#include <unistd.h>

using ::testing::HasSubstr;

namespace {

using App = GraphicalApplication;

// An application whose frame loop returns at once.
class TestApplication : public Application
{
public:
    void run() override {}
};

class LuaFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_lua.init();
        run("g_app = g_app or {} calls = {}");
    }
    void TearDown() override
    {
        g_dispatcher.poll();
        g_lua.closeState();
    }
    void run(const std::string& code) { g_lua.executeBuffer(code, "=test"); }
    std::string eval(const std::string& expression)
    {
        run("result = tostring(" + expression + ")");
        g_lua.getGlobal("result");
        return g_lua.popString();
    }
};

} // namespace

TEST(ScaleRule, FollowsTheViewportAndTheRequestedScale)
{
    struct Case
    {
        Size viewport;
        float factor, current, requested;
        float scale, newRequested;
    };
    const Case cases[] = {
        {{1920, 1080}, 5.0f, 1.0f, 1.0f, 3.0f, 3.0f},  // min(6, 6) x 0.5 = 3 caps it
        {{1920, 1080}, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f},  // never below 1
        {{1920, 1080}, 2.5f, 1.0f, 1.0f, 2.5f, 2.5f},
        {{500, 300}, 2.0f, 1.0f, 1.0f, 1.0f, 1.0f},    // fewer than two blocks: always 1
        {{559, 1080}, 2.0f, 1.0f, 1.0f, 1.0f, 1.0f},   // one whole block wide
        {{800, 600}, 2.0f, 2.0f, 2.0f, 1.0f, 2.0f},    // a resize keeps what was asked for
        {{1920, 1080}, 1.0f, 1.0f, 2.0f, 2.0f, 2.0f},  // ... and restores it when it fits again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.viewport.width() << "x" << c.viewport.height() << " f=" << c.factor);
        const auto result = App::computeScale(c.factor, c.current, c.requested, c.viewport);
        EXPECT_FLOAT_EQ(result.scale, c.scale);
        EXPECT_FLOAT_EQ(result.requested, c.newRequested);
    }
}

TEST(FramePacing, IntervalAndCatchUp)
{
    EXPECT_EQ(App::frameInterval(100), 10000);
    EXPECT_EQ(App::frameInterval(60), 16666);
    EXPECT_EQ(App::frameInterval(0), 0);
    EXPECT_EQ(App::frameInterval(-5), 0);

    // Up to two intervals late the cadence holds; a 25 ms stall at 100 fps restarts it.
    EXPECT_EQ(App::nextFrameStart(1000000, 10000, 1015000), 1010000);
    EXPECT_EQ(App::nextFrameStart(1000000, 10000, 1020000), 1010000);
    EXPECT_EQ(App::nextFrameStart(1000000, 10000, 1025000), 1025000);
    // Without a limit every frame starts now.
    EXPECT_EQ(App::nextFrameStart(1000000, 0, 1000500), 1000500);
}

TEST(DebugGraphs, ColumnsBreakWhenTheNextGraphWouldReachTheBottom)
{
    const std::vector<Rect> rects = App::graphRects(600, 9);
    ASSERT_EQ(rects.size(), 9u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(rects[i], Rect::fromCorners(60, 30 + 70 * i, 259, 89 + 70 * i)) << i;
    }
    EXPECT_EQ(rects[8], Rect::fromCorners(280, 30, 479, 89));
}

TEST(FrameCounterTest, CountsTheStampsOfTheLastSecond)
{
    FrameCounter counter;
    for (ticks_t t : {0, 400, 800, 1000})
        counter.add(t);
    EXPECT_EQ(counter.count(), 4);
    counter.add(1001); // 0 is now more than 1000 ms old
    EXPECT_EQ(counter.count(), 4);
    counter.add(5000);
    EXPECT_EQ(counter.count(), 1);
}

TEST(Screenshot, RowsAreFlippedFromBottomUpToTopDown)
{
    // Three rows of one pixel each, then two rows of two pixels.
    std::vector<uint8> pixels{1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
    App::flipRows(pixels, Size(1, 3));
    EXPECT_EQ(pixels, (std::vector<uint8>{3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1}));
    std::vector<uint8> wide{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    App::flipRows(wide, Size(2, 2));
    EXPECT_EQ(wide, (std::vector<uint8>{9, 10, 11, 12, 13, 14, 15, 16, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(StartupOptions, EachArgumentAfterTheProgramGetsOneBlank)
{
    EXPECT_EQ(Application::joinStartupOptions({"velorix"}), "");
    EXPECT_EQ(Application::joinStartupOptions({"velorix", "a", "-mobile"}), " a -mobile");
    EXPECT_EQ(Application::joinStartupOptions({"velorix", ""}), " ");
}

TEST(StartupOptions, TheLoggedLineMasksThePassword)
{
    EXPECT_EQ(Application::startupOptionsForLog({"velorix", "--account", "k", "--password", "secret", "--x"}),
              " --account k --password *** --x");
    EXPECT_EQ(Application::startupOptionsForLog({"velorix", "--password"}), " --password");
}

// The scripts read the options as the words of the joined line, so the password they take may sit
// inside one argument (a launcher that passes its options as one) or follow a "--password" that does.
TEST(StartupOptions, TheLoggedLineMasksThePasswordTheScriptsRead)
{
    const struct
    {
        std::vector<std::string> args;
        std::string logged;
    } cases[] = {
        {{"velorix", "--host h --password secret --character Bob"}, " --host h --password *** --character Bob"},
        {{"velorix", "--account k --password", "secret"}, " --account k --password ***"},
        {{"velorix", "--password\tsecret"}, " --password\t***"},
        {{"velorix", "--password", "two words"}, " --password ***"},
        {{"velorix", "a--password", "b"}, " a--password b"},
        {{"velorix", "--password --password x"}, " --password *** ***"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Application::startupOptionsForLog(c.args), c.logged) << c.args.back();
}

// Days since the epoch of a compiler date ("Dec 14 2026"), or -1 when it is not one.
static long compilerDay(const std::string& date)
{
    std::tm tm{};
    std::istringstream in(date);
    in >> std::get_time(&tm, "%b %d %Y");
    if (in.fail())
        return -1;
    return static_cast<long>(timegm(&tm) / 86400);
}

TEST(PlatformFacts, DescribeTheRealBuild)
{
    TestApplication app;
    EXPECT_EQ(app.getOs(), "linux");
    EXPECT_EQ(app.getBuildCompiler(), std::string("gcc ") + __VERSION__);
    // The library and this test may be compiled on either side of a midnight.
    const long built = compilerDay(app.getBuildDate());
    ASSERT_GE(built, 0) << app.getBuildDate();
    EXPECT_LE(std::labs(built - compilerDay(__DATE__)), 1) << app.getBuildDate();
#if defined(__x86_64__)
    EXPECT_EQ(app.getBuildArch(), "x64");
#endif
    EXPECT_EQ(app.getName(), "application");
    EXPECT_EQ(app.getCompactName(), "app");
    EXPECT_EQ(app.getVersion(), "none");
}

// Two applications with different compact names never read each other's secrets or machine UUIDs.
TEST(MachineKey, NamesTheProgramsApplication)
{
    const std::string saved = g_app.getCompactName();
    g_app.setCompactName("alpha");
    const std::string key = g_crypt.getMachineKey(false);
    const std::string secret = g_crypt.encryptString("password", false);
    const std::string id = g_crypt.getMachineUUID();

    g_app.setCompactName("beta");
    EXPECT_NE(g_crypt.getMachineKey(false), key);
    EXPECT_EQ(g_crypt.decryptString(secret, false), "");
    EXPECT_FALSE(g_crypt.setMachineUUID(id));

    g_app.setCompactName("alpha");
    EXPECT_EQ(g_crypt.getMachineKey(false), key);
    EXPECT_EQ(g_crypt.decryptString(secret, false), "password");
    EXPECT_TRUE(g_crypt.setMachineUUID(id));
    g_app.setCompactName(saved);
}

TEST_F(LuaFixture, OnCloseAnswerDecidesWhetherTheApplicationStops)
{
    struct Case
    {
        const char* onClose;
        bool stops;
    };
    const Case cases[] = {
        {"function() return true end", false},
        {"function() return false end", true},
        {"nil", true},
        {"function() end", true},
        // A table of handlers: the first true answer counts.
        {"{ function() return false end, function() return true end }", false},
        // A failing handler is logged and counts as no answer.
        {"function() error('boom') end", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.onClose);
        TestApplication app;
        run(std::string("calls = {} g_app.onExit = function() calls[#calls + 1] = 'exit' end g_app.onClose = ") +
            c.onClose);
        app.close();
        EXPECT_EQ(app.isStopping(), c.stops);
        EXPECT_EQ(eval("#calls"), c.stops ? "1" : "0");
    }
    EXPECT_THAT(g_stats.get(4, 100, false), HasSubstr("g_app:onClose"));
}

TEST_F(LuaFixture, SignalsOnlyRecordAndTheLoopPostsOneClose)
{
    // The close is posted once per process: a repeated run (--gtest_repeat) finds it already taken.
    static bool ranBefore = false;
    if (std::exchange(ranBefore, true))
        GTEST_SKIP() << "the first signal of this process was taken by an earlier run";
    // g_app refuses the close, so the test program keeps running.
    run("g_app.onClose = function() calls[#calls + 1] = 'close' return true end");
    Application::installSignalHandlers();
    const size_t queued = g_dispatcher.queuedCount();

    Application::raisePendingSignal(SIGUSR1);
    Application::processPendingSignal();
    EXPECT_EQ(g_dispatcher.queuedCount(), queued);

    // A real signal: the handler records it and the process goes on.
    std::raise(SIGTERM);
    EXPECT_EQ(g_dispatcher.queuedCount(), queued);
    Application::processPendingSignal();
    EXPECT_EQ(g_dispatcher.queuedCount(), queued + 1);
    g_dispatcher.poll();
    EXPECT_EQ(eval("#calls"), "1");
    EXPECT_FALSE(g_app.isStopping());

    // Once per process.
    std::raise(SIGINT);
    Application::processPendingSignal();
    EXPECT_EQ(g_dispatcher.queuedCount(), 0u);
    Application::restoreSignalHandlers();
}

// Under the file-size limit of 4096 bytes, whether a write of three times that is reported as failed.
static bool writePastTheLimitFails()
{
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = 4096;
    setrlimit(RLIMIT_FSIZE, &limit);
    std::FILE* file = std::tmpfile();
    const std::string text(3 * 4096, 'x');
    return file && !(std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0);
}

TEST(FileSizeLimitDeathTest, AWritePastItFailsAndTheProgramGoesOn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Under `ulimit -f` a save or the log growing past the limit is a failed write, not the end.
    EXPECT_EXIT(
        {
            Application::installSignalHandlers();
            std::_Exit(writePastTheLimitFails() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(BrokenStandardOutputDeathTest, ALogLineToItIsLostAndTheProgramGoesOn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Standard output a pipe whose reader is gone: a launcher that exited, a restarted journal.
    EXPECT_EXIT(
        {
            Application::installSignalHandlers();
            int ends[2];
            if (::pipe(ends) != 0) std::_Exit(2);
            ::close(ends[0]);
            ::dup2(ends[1], STDOUT_FILENO);
            g_logger.info("a line nobody reads");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(RestartDeathTest, EndsThisProcessEitherWay)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A new process still running after a second: this one ends with 0.
    EXPECT_EXIT(
        {
            g_resources.setProgramPath("/bin/sleep");
            TestApplication().restartArgs({"3"});
        },
        ::testing::ExitedWithCode(0), "");
    // One that ended within the second: fatal.
    EXPECT_EXIT(
        {
            g_resources.setProgramPath("/bin/true");
            TestApplication().restart();
        },
        ::testing::ExitedWithCode(255), "");
    EXPECT_EXIT(
        {
            g_resources.setProgramPath("/nonexistent/velorix");
            TestApplication().restart();
        },
        ::testing::ExitedWithCode(255), "");
}

TEST(ShownFrame, AnUnchangedFrameIsLeftOnTheWindow)
{
    const auto queueWith = [](const Color& color) {
        DrawQueuePtr queue(new DrawQueue);
        queue->addFilledRect(Rect(0, 0, 10, 10), color);
        return queue;
    };
    App::ShownFrame shown;
    shown.queues.foreground = queueWith(Color::red);
    shown.viewport = Size(800, 600);
    shown.scale = 1.0f;
    shown.drawnAt = 1000;

    FrameHandOff::Frame same;
    same.foreground = queueWith(Color::red);
    FrameHandOff::Frame changed;
    changed.foreground = queueWith(Color::blue);
    FrameHandOff::Frame withMap = same;
    withMap.mapBackground = queueWith(Color::red);

    const struct
    {
        const char* what;
        const FrameHandOff::Frame& frame;
        Size viewport;
        float scale;
        bool repaint, graphs;
        ticks_t now;
        bool kept;
    } cases[] = {
        {"the same recording", same, Size(800, 600), 1.0f, false, false, 1500, true},
        {"a change", changed, Size(800, 600), 1.0f, false, false, 1500, false},
        {"a map appearing", withMap, Size(800, 600), 1.0f, false, false, 1500, false},
        {"another viewport", same, Size(800, 601), 1.0f, false, false, 1500, false},
        {"another scale", same, Size(800, 600), 2.0f, false, false, 1500, false},
        {"a repaint", same, Size(800, 600), 1.0f, true, false, 1500, false},
        {"the debug graphs", same, Size(800, 600), 1.0f, false, true, 1500, false},
        {"a second gone", same, Size(800, 600), 1.0f, false, false, 1000 + App::kLongestShownMillis, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(App::showsAlready(shown, c.frame, c.viewport, c.scale, c.repaint, c.graphs, c.now), c.kept) << c.what;
    EXPECT_FALSE(App::showsAlready(App::ShownFrame{}, same, Size(800, 600), 1.0f, false, false, 1500))
        << "nothing shown yet";
}
