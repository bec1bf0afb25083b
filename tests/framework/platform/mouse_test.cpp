// The cursor manager over the real SDL window under an X server (Xvfb in CI); skipped without DISPLAY.
// Pictures come from a stand-in loader keyed by file name, cursor files from a temporary directory.
// The test thread is the render thread, so cursor operations run at once unless made on another thread.
#include <framework/core/EventDispatcher.h>
#include <framework/stdext/Logger.h>
#include <support/LogLines.h>
#include <framework/platform/Mouse.h>
#include <framework/platform/sdl/SDLWindow.h>
#include <framework/resources/ResourceManager.h>

#include <gtest/gtest.h>
#include <physfs.h>

#include <SDL2/SDL.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Exercises the global cursor manager through a real SDL window and judges it by which SDL_Cursor
// is current. The suite sets up the window, loader and resource directory once; SetUp then empties
// the cursor stack and registers A, B and C anew for each test. Cursor changes may be waiting in
// g_graphicsDispatcher, so shown() polls it before asking SDL. Since the manager, window and
// static members are shared by the tests, each relies on that reset.
class MouseCursors : public ::testing::Test
{
protected:
    // Without DISPLAY this returns before touching anything. s_initialized then stays false, which
    // makes SetUp skip each test and the teardown do nothing.
    static void SetUpTestSuite()
    {
        if (!std::getenv("DISPLAY"))
            return;
        PlatformWindow::setImageLoader([](const std::string& file, PlatformImage& out) {
            // Recorded before the outcome is decided, so failed loads count as requests too.
            s_requested.push_back(file);
            if (file.find("missing") != std::string::npos)
                return false;
            out.size = Size(32, 32);
            // The file name picks the format: "rgb.png" gets 3 bytes per pixel, 3072 in all, other
            // names 4 and 4096.
            out.bpp = file.find("rgb") != std::string::npos ? 3 : 4;
            out.pixels.assign(static_cast<size_t>(32 * 32 * out.bpp), 0xff);
            return true;
        });
        g_window.init();
        s_initialized = true;

        // The arrow that restoreMouseCursor puts back.
        g_mouse.addCursor("probe", "probe.png", Point(0, 0));
        // Popping the only cursor makes the window restore its arrow. The poll must come before
        // SDL is asked, or the restore might still be waiting.
        g_mouse.pushCursor("probe");
        g_mouse.popCursor("probe");
        g_graphicsDispatcher.poll();
        s_arrow = SDL_GetCursor();

        // The process id keeps test programs running at the same time out of each other's
        // directory.
        s_dir = fs::temp_directory_path() / ("velorix-mouse-" + std::to_string(::getpid()));
        fs::remove_all(s_dir);
        fs::create_directories(s_dir / "cursors");
        // PhysFS accepts a mount only once it is initialised, so the resource manager comes first.
        g_resources.init(nullptr);
        PHYSFS_mount(s_dir.c_str(), nullptr, 1);
    }
    static void TearDownTestSuite()
    {
        if (!s_initialized)
            return;
        g_mouse.terminate();
        g_resources.terminate();
        fs::remove_all(s_dir);
        // Runs operations still waiting while the window exists; it is terminated only after this.
        g_graphicsDispatcher.poll();
        g_window.terminate();
        PlatformWindow::setImageLoader(nullptr);
        s_initialized = false;
    }
    void SetUp() override
    {
        if (!s_initialized)
            GTEST_SKIP() << "needs an X display";
        // terminate() drops the names but not the stack, so the stack is emptied separately. The
        // empty name takes whatever is on top.
        g_mouse.terminate();
        while (g_mouse.isCursorChanged())
            g_mouse.popCursor("");
        g_graphicsDispatcher.poll();
        for (const char* name : {"A", "B", "C"})
            g_mouse.addCursor(name, std::string(name) + ".png", Point(1, 1));
        m_a = look("A");
        m_b = look("B");
        m_c = look("C");
        // Forgets the loads of A, B and C made above, so a test sees only its own requests.
        s_requested.clear();
        ASSERT_TRUE(m_a && m_b && m_c && m_a != m_b && m_b != m_c && m_a != s_arrow);
    }

    // The cursor on screen once the window's posted operations have run.
    static SDL_Cursor* shown()
    {
        g_graphicsDispatcher.poll();
        return SDL_GetCursor();
    }
    // The window cursor registered under a name (null when the name is not registered).
    static SDL_Cursor* look(const std::string& name)
    {
        // Needs an empty stack: a push of an unregistered name is ignored, and only then does an
        // unchanged cursor mean that the name is unknown.
        g_mouse.pushCursor(name);
        if (!g_mouse.isCursorChanged())
            return nullptr;
        SDL_Cursor* cursor = shown();
        g_mouse.popCursor(name);
        g_graphicsDispatcher.poll();
        return cursor;
    }
    // Keeps only the error level, so that other messages do not upset exact comparisons.
    static std::vector<std::string> errorsOf(const LogLines& log)
    {
        std::vector<std::string> errors;
        for (const LogMessage& message : log.messages())
            if (message.level == Fw::LogError)
                errors.push_back(message.message);
        return errors;
    }
    static void write(const std::string& name, const std::string& text)
    {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // it is loaded.
        std::ofstream(s_dir / name, std::ios::binary) << text;
    }

    SDL_Cursor *m_a = nullptr, *m_b = nullptr, *m_c = nullptr;

    static inline bool s_initialized = false;
    static inline SDL_Cursor* s_arrow = nullptr;
    static inline fs::path s_dir;
    static inline std::vector<std::string> s_requested;
};

TEST_F(MouseCursors, PopTakesTheOccurrenceNearestTheTopAndShowsWhatIsLeft)
{
    EXPECT_FALSE(g_mouse.isCursorChanged());
    g_mouse.pushCursor("A");
    g_mouse.pushCursor("B");
    g_mouse.pushCursor("A");
    EXPECT_EQ(shown(), m_a);

    // Taking the lower A instead would leave B, A and still show A; seeing B proves that the upper
    // one went.
    g_mouse.popCursor("A"); // leaves A, B
    EXPECT_EQ(shown(), m_b);
    g_mouse.popCursor("");
    EXPECT_EQ(shown(), m_a);
    EXPECT_TRUE(g_mouse.isCursorChanged());
    g_mouse.popCursor("");
    EXPECT_EQ(shown(), s_arrow);
    EXPECT_FALSE(g_mouse.isCursorChanged());

    // Popping an empty stack is harmless.
    g_mouse.popCursor("");
    g_mouse.popCursor("A");
    EXPECT_EQ(shown(), s_arrow);
    EXPECT_FALSE(g_mouse.isCursorChanged());
}

TEST_F(MouseCursors, PopOfANameNotOnTheStackDependsOnWhetherItIsRegistered)
{
    struct Case
    {
        const char* popped;
        char shownAfter;
        int leftOnStack;
    } cases[] = {
        {"C", 'B', 2},    // registered, not pushed: nothing changes
        {"nope", 'A', 1}, // never registered: the top goes
        {"", 'A', 1},
    };
    for (const auto& c : cases) {
        g_mouse.pushCursor("A");
        g_mouse.pushCursor("B");
        g_mouse.popCursor(c.popped);
        EXPECT_EQ(shown(), c.shownAfter == 'A' ? m_a : m_b) << c.popped;
        int left = 0;
        // Counts what the pop left and also empties the stack for the next case.
        while (g_mouse.isCursorChanged()) {
            g_mouse.popCursor("");
            ++left;
        }
        EXPECT_EQ(left, c.leftOnStack) << c.popped;
        EXPECT_EQ(shown(), s_arrow);
    }
}

TEST_F(MouseCursors, UnknownNamesAreIgnoredAndReplacedNamesShowTheNewCursor)
{
    // Starts collecting before the push, as an unknown name must not log an error either.
    const LogLines log;
    g_mouse.pushCursor("nope");
    EXPECT_FALSE(g_mouse.isCursorChanged());
    EXPECT_TRUE(errorsOf(log).empty());

    g_mouse.addCursor("A", "A2.png", Point(0, 0));
    SDL_Cursor* replaced = look("A");
    EXPECT_NE(replaced, nullptr);
    EXPECT_NE(replaced, m_a);
}

// A widget pushed its cursor, then the cursors were loaded again: leaving it must still pop it.
TEST_F(MouseCursors, ACursorReplacedWhileOnTheStackShowsTheNewPictureAndPopsByItsName)
{
    g_mouse.pushCursor("A");
    g_mouse.pushCursor("B");
    // B is on top, so its new picture must appear without another push.
    g_mouse.addCursor("B", "B2.png", Point(0, 0));
    SDL_Cursor* b2 = shown();
    EXPECT_NE(b2, m_b);
    EXPECT_NE(b2, m_a);

    // A lies under B here, so its replacement becomes visible only once B is popped.
    g_mouse.addCursor("A", "A2.png", Point(0, 0));
    g_mouse.popCursor("B");
    SDL_Cursor* a2 = shown();
    EXPECT_NE(a2, m_a);
    EXPECT_NE(a2, b2);
    EXPECT_NE(a2, s_arrow);
    g_mouse.popCursor("A");
    EXPECT_EQ(shown(), s_arrow);
    EXPECT_FALSE(g_mouse.isCursorChanged());
}

TEST_F(MouseCursors, APictureWithoutAlphaIsRefusedWithBothMessages)
{
    const LogLines log;
    g_mouse.addCursor("plain", "rgb.png", Point(0, 0));
    // The window gives the reason first, then the manager names the cursor. Nothing is registered,
    // so look() finds no such name.
    EXPECT_EQ(errorsOf(log), (std::vector<std::string>{"ERROR: the cursor image must have 4 channels",
                                                           "ERROR: unable to load cursor plain"}));
    EXPECT_EQ(look("plain"), nullptr);
}

TEST_F(MouseCursors, TerminateForgetsTheNamesButKeepsTheStack)
{
    g_mouse.pushCursor("A");
    g_mouse.pushCursor("B");
    g_mouse.terminate();
    // C was registered in SetUp, but terminate() has forgotten it, so this push is ignored and B
    // stays on top.
    g_mouse.pushCursor("C");
    EXPECT_EQ(shown(), m_b);
    g_mouse.popCursor("B"); // no longer a name: takes the top
    EXPECT_EQ(shown(), m_a);
    EXPECT_TRUE(g_mouse.isCursorChanged());
}

TEST_F(MouseCursors, ElsewhereThanTheRenderThreadTheOperationsWaitForItsNextPoll)
{
    std::thread([] {
        g_mouse.addCursor("D", "D.png", Point(2, 2));
        g_mouse.pushCursor("D");
        g_mouse.pushCursor("A");
        g_mouse.popCursor("A");
    }).join();
    EXPECT_FALSE(g_mouse.isCursorChanged());
    // Even the picture is not loaded on the calling thread; that waits for the poll as well.
    EXPECT_TRUE(s_requested.empty());

    // The poll runs the four calls in order, and popping A uncovers D. Only D.png is requested,
    // because A was loaded in SetUp.
    SDL_Cursor* d = shown();
    EXPECT_TRUE(g_mouse.isCursorChanged());
    EXPECT_NE(d, m_a);
    EXPECT_NE(d, s_arrow);
    EXPECT_EQ(s_requested, (std::vector<std::string>{"D.png"}));
}

TEST_F(MouseCursors, ACursorFileRegistersItsEntriesUntilTheFirstBadOne)
{
    // The first entry is good and its relative image is looked up beside the cursor file. The
    // second lacks a hot-spot and ends the load before its picture is requested, so the third is
    // never reached although it is valid.
    write("cursors/set.zuml", "Cursors\n"
                              "  pointer\n"
                              "    image: pointer.png\n"
                              "    hot-spot: 1 2\n"
                              "  text\n"
                              "    image: /elsewhere/text.png\n"
                              "  hand\n"
                              "    image: hand.png\n"
                              "    hot-spot: 3 3\n");
    const LogLines log;
    g_mouse.loadCursors("/cursors/set"); // the extension is guessed
    EXPECT_EQ(s_requested, (std::vector<std::string>{"/cursors/pointer.png"}));
    const auto errors = errorsOf(log);
    ASSERT_EQ(errors.size(), 1u);
    // A search from the end limited to position 0 matches only at the start of the message.
    EXPECT_EQ(errors[0].rfind("ERROR: unable to load cursors file: ", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find("hot-spot"), std::string::npos) << errors[0];

    EXPECT_NE(look("pointer"), nullptr);
    EXPECT_EQ(look("text"), nullptr);
    EXPECT_EQ(look("hand"), nullptr);
}

TEST_F(MouseCursors, CursorFilesThatCannotBeReadAreLoggedOnce)
{
    // One file has no Cursors node and the other a hot-spot that is not a pair of numbers; both
    // must fail before a picture is requested.
    write("cursors/none.zuml", "Other\n  x: 1\n");
    write("cursors/point.zuml", "Cursors\n  arrow\n    image: /a.png\n    hot-spot: left\n");
    for (const char* file : {"/cursors/missing.zuml", "/cursors/none.zuml", "/cursors/point.zuml"}) {
        // A fresh collector for each file keeps the count of one error from including earlier
        // files.
        const LogLines log;
        g_mouse.loadCursors(file);
        const auto errors = errorsOf(log);
        ASSERT_EQ(errors.size(), 1u) << file;
        EXPECT_EQ(errors[0].rfind("ERROR: unable to load cursors file: ", 0), 0u) << errors[0];
    }
    EXPECT_TRUE(s_requested.empty());
    EXPECT_EQ(look("arrow"), nullptr);
}

} // namespace
