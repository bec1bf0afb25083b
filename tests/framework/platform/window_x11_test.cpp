// The real SDL window with its GL context under an X server (Xvfb in CI). States that Xvfb cannot
// produce without a window manager are pushed as SDL events; real input comes from xdotool.
// Skipped when there is no DISPLAY. The test thread is both the render and the logic thread.
#include <framework/core/Clock.h>
#include <framework/core/EventDispatcher.h>
#include <framework/platform/sdl/SDLWindow.h>
#include <framework/stdext/Logger.h>

#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>
#include <SDL2/SDL_syswm.h> // after gtest: the X11 headers define macros such as None

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <new>
#include <thread>

namespace {

SDLWindow& sdlWindow() { return static_cast<SDLWindow&>(g_window); }

bool haveTool(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) == 0; }

class X11Window : public ::testing::Test
{
protected:
    // The X server resets when its last client leaves, and refuses connections while it does: a
    // connection of the suite's own keeps it up between one test's window and the next.
    static void SetUpTestSuite()
    {
        if (std::getenv("DISPLAY"))
            s_keepServerUp = XOpenDisplay(nullptr);
    }
    static void TearDownTestSuite()
    {
        if (s_keepServerUp)
            XCloseDisplay(s_keepServerUp);
        s_keepServerUp = nullptr;
    }
    // Each test gets the window a new program has: one test's show, resize or maximise would
    // otherwise be the next one's start state.
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs an X display";
        sdlWindow().~SDLWindow();
        new (&sdlWindow()) SDLWindow();
        s_resizes.clear();
        s_events.clear();
        g_window.setOnResize([](const Size& size) { s_resizes.push_back(size); });
        g_window.setOnInputEvent([](const InputEvent& e) { s_events.push_back(e); });
        g_window.init();
        s_initialized = true;
    }
    void TearDown() override
    {
        if (s_initialized)
            g_window.terminate();
        s_initialized = false;
    }

    static void pump()
    {
        g_clock.update();
        g_graphicsDispatcher.poll();
        g_window.poll();
        g_dispatcher.poll();
    }
    template<typename F>
    static bool pumpUntil(F condition, int rounds = 300)
    {
        for (int i = 0; i < rounds; ++i) {
            pump();
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    static void pumpFor(int rounds) { pumpUntil([] { return false; }, rounds); }

    static void showAndWait()
    {
        g_window.show();
        ASSERT_TRUE(pumpUntil([] { return g_window.isVisible(); }));
    }

    static void pushWindowEvent(Uint8 windowEvent)
    {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = windowEvent;
        e.window.windowID = SDL_GetWindowID(sdlWindow().sdlWindow());
        SDL_PushEvent(&e);
    }

    static unsigned long xWindowId()
    {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(sdlWindow().sdlWindow(), &info))
            return 0;
        return static_cast<unsigned long>(info.info.x11.window);
    }

    static inline Display* s_keepServerUp = nullptr;
    static inline bool s_initialized = false;
    static inline std::vector<Size> s_resizes;
    static bool pointerInside();
    static std::vector<int> keysAfter(const char* xdotoolArgs, Fw::InputEventType type);

    static inline std::vector<InputEvent> s_events;
};

TEST_F(X11Window, InitGivesAHiddenCentredWindowWithACompatibilityContext)
{
    EXPECT_NE(SDL_GL_GetCurrentContext(), nullptr);
    EXPECT_TRUE(sdlWindow().hasGLContext());
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    EXPECT_GE(std::atof(version), 2.0) << version;
    // Only a compatibility context still answers the old extension string.
    EXPECT_NE(glGetString(GL_EXTENSIONS), nullptr);
    int alpha = 0, doubleBuffer = 0;
    SDL_GL_GetAttribute(SDL_GL_ALPHA_SIZE, &alpha);
    SDL_GL_GetAttribute(SDL_GL_DOUBLEBUFFER, &doubleBuffer);
    EXPECT_GE(alpha, 8);
    EXPECT_EQ(doubleBuffer, 1);

    EXPECT_TRUE(sdlWindow().isHidden());
    EXPECT_FALSE(g_window.isVisible());
    if (!g_window.isMaximized()) { // a fresh process: the window starts at its default size, centred
        EXPECT_EQ(g_window.getSize(), Size(600, 480));
        const Size display = g_window.getDisplaySize();
        EXPECT_GT(display.width(), 0);
        EXPECT_EQ(g_window.getUnmaximizedPos(),
                  Point((display.width() - 600) / 2, (display.height() - 480) / 2));
    }
    EXPECT_EQ(g_window.getPlatformType(), "LINUX-SDL2-GLX-GCC");

    g_window.swapBuffers();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(X11Window, ShowingMakesVisibleAndReportsTheSize)
{
    s_resizes.clear();
    g_window.show();
    EXPECT_FALSE(g_window.isVisible()); // posted: nothing happens before the render dispatcher runs
    ASSERT_TRUE(pumpUntil([] { return g_window.isVisible(); }));
    ASSERT_FALSE(s_resizes.empty());
    int w = 0, h = 0;
    SDL_GetWindowSize(sdlWindow().sdlWindow(), &w, &h);
    EXPECT_EQ(s_resizes.back(), Size(w, h));
    EXPECT_FALSE(sdlWindow().isHidden());
}

// A file or text dropped on the window comes with a name SDL allocated for the receiver to free.
TEST_F(X11Window, DroppedFilesAndTextLeaveNothingAllocated)
{
    const auto drop = [](Uint32 type, const char* name) {
        SDL_Event e{};
        e.type = type;
        e.drop.file = name ? SDL_strdup(name) : nullptr;
        e.drop.windowID = SDL_GetWindowID(sdlWindow().sdlWindow());
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    };
    // SDL keeps the queue's entries for reuse: two of them are made before counting.
    drop(SDL_DROPBEGIN, nullptr);
    drop(SDL_DROPCOMPLETE, nullptr);
    pumpFor(3);
    const int before = SDL_GetNumAllocations();
    drop(SDL_DROPFILE, "/tmp/dropped.txt");
    drop(SDL_DROPTEXT, "dropped text");
    pumpFor(3);
    EXPECT_EQ(SDL_GetNumAllocations(), before);
}

TEST_F(X11Window, ResizeBelowTheMinimumDoesNothingAndKeepsTheCorner)
{
    showAndWait();
    int x0, y0;
    SDL_GetWindowPosition(sdlWindow().sdlWindow(), &x0, &y0);

    const Size before = g_window.getSize();
    g_window.resize(Size(599, 480)); // below the default minimum of 600 x 480
    pumpFor(20);
    EXPECT_EQ(g_window.getSize(), before);

    const Size target = before == Size(800, 600) ? Size(810, 610) : Size(800, 600);
    s_resizes.clear();
    g_window.resize(target);
    ASSERT_TRUE(pumpUntil([&] { return g_window.getSize() == target; }));
    ASSERT_FALSE(s_resizes.empty());
    EXPECT_EQ(s_resizes.back(), target);
    int x1, y1;
    SDL_GetWindowPosition(sdlWindow().sdlWindow(), &x1, &y1);
    EXPECT_EQ(x1, x0);
    EXPECT_EQ(y1, y0);

    g_window.move(Point(100, 100));
    ASSERT_TRUE(pumpUntil([] { return g_window.getPosition() == Point(100, 100); }))
        << g_window.getPosition().x << "," << g_window.getPosition().y;
    EXPECT_EQ(g_window.getSize(), target);
}

TEST_F(X11Window, MinimizeAndRestoreFromTheWindowSystem)
{
    showAndWait();
    s_resizes.clear();
    pushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
    ASSERT_TRUE(pumpUntil([] { return !g_window.isVisible(); }));
    EXPECT_TRUE(s_resizes.empty());

    pushWindowEvent(SDL_WINDOWEVENT_RESTORED);
    ASSERT_TRUE(pumpUntil([] { return g_window.isVisible(); }));
    ASSERT_EQ(s_resizes.size(), 1u); // reported although the size did not change
    EXPECT_EQ(s_resizes[0], g_window.getSize());
}

TEST_F(X11Window, MaximizeWhileHiddenTakesEffectAtShow)
{
    g_window.hide();
    ASSERT_TRUE(pumpUntil([] { return sdlWindow().isHidden() && !g_window.isVisible(); }));
    g_window.maximize();
    pumpFor(3);
    EXPECT_TRUE(g_window.isMaximized());
    EXPECT_FALSE(g_window.isVisible());
    g_window.show();
    ASSERT_TRUE(pumpUntil([] { return g_window.isVisible(); }));
    EXPECT_TRUE(SDL_GetWindowFlags(sdlWindow().sdlWindow()) & SDL_WINDOW_MAXIMIZED);
}

TEST_F(X11Window, TitleAndClipboardSpeakUtf8ToTheDesktop)
{
    g_window.setTitle("Caf\xE9");
    pumpFor(2);
    EXPECT_STREQ(SDL_GetWindowTitle(sdlWindow().sdlWindow()), "Caf\xC3\xA9");

    // The logic thread copies and pastes; the render thread keeps pumping meanwhile.
    auto logic = std::async(std::launch::async, [] {
        g_window.setClipboardText("na\xEFve \x80");
        return g_window.getClipboardText();
    });
    while (logic.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        pump();
    EXPECT_EQ(logic.get(), "na\xEFve \x80");

    if (!haveTool("xclip"))
        return;
    // Another program reads the selection while we serve it from the event pump.
    auto reader = std::async(std::launch::async, [] {
        std::string out;
        if (FILE* pipe = popen("xclip -selection clipboard -o 2>/dev/null", "r")) {
            char buf[256];
            size_t n;
            while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0)
                out.append(buf, n);
            pclose(pipe);
        }
        return out;
    });
    while (reader.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        pump();
    EXPECT_EQ(reader.get(), "na\xC3\xAFve \xE2\x82\xAC");

    ASSERT_EQ(std::system("printf 'd\\303\\251j\\303\\240' | xclip -selection clipboard -i -loops 1 2>/dev/null"), 0);
    EXPECT_TRUE(pumpUntil([] { return g_window.getClipboardText() == "d\xE9j\xE0"; }));
}

// Text another program offers that is not UTF-8 (8-bit text from an older program) pastes as the
// bytes it is, not with its accented letters dropped.
TEST_F(X11Window, ClipboardTextThatIsNotUtf8KeepsItsBytes)
{
    if (!haveTool("xclip"))
        GTEST_SKIP() << "needs xclip";
    ASSERT_EQ(std::system("printf 'd\\351j\\340' | xclip -selection clipboard -i -loops 1 2>/dev/null"), 0);
    EXPECT_TRUE(pumpUntil([] { return g_window.getClipboardText() == "d\xE9j\xE0"; }))
        << g_window.getClipboardText();
}

// A paste on the logic thread while the render thread is busy for a while (a slow frame on a loaded
// machine) waits for the read there: it gave up after a second and handed out the client's own last
// copy instead of what the desktop holds.
TEST_F(X11Window, APasteWaitsForABusyRenderThread)
{
    if (!haveTool("xclip"))
        GTEST_SKIP() << "needs xclip";
    g_window.setClipboardText("ours");
    pumpFor(2);
    // Two requests: the first shows that xclip holds the clipboard, the second answers the paste.
    ASSERT_EQ(std::system("printf elsewhere | xclip -selection clipboard -i -loops 2 2>/dev/null"), 0);
    ASSERT_TRUE(pumpUntil([] { return g_window.getClipboardText() == "elsewhere"; }));

    auto logic = std::async(std::launch::async, [] { return g_window.getClipboardText(); });
    // Busy: nothing is served until the paste has had longer than it used to wait.
    logic.wait_for(std::chrono::seconds(2));
    while (logic.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        pump();
    EXPECT_EQ(logic.get(), "elsewhere");
}

// What the client copies it pastes back unchanged, the bytes that Windows-1252 leaves unassigned and
// the control bytes included.
TEST_F(X11Window, ClipboardGivesBackEveryByteItWasGiven)
{
    std::string all;
    for (int b = 1; b < 256; ++b)
        all += static_cast<char>(b);
    g_window.setClipboardText(all);
    pumpFor(2);
    EXPECT_EQ(g_window.getClipboardText(), all);
}

// Text longer than the display takes in one request is refused in our words; the clipboard keeps
// what it had instead of handing out an older copy as this one.
TEST_F(X11Window, ClipboardRefusesTextTheDisplayCannotTake)
{
    g_window.setClipboardText("earlier");
    pumpFor(2);
    ASSERT_EQ(g_window.getClipboardText(), "earlier");

    g_logger.info("copying a long text");
    g_window.setClipboardText(std::string(24 << 20, 'a'));
    pumpFor(2);
    bool after = false, refused = false, xError = false;
    for (const auto& line : g_logger.getHistory()) {
        after = after || line.message.find("copying a long text") != std::string::npos;
        if (!after)
            continue;
        refused = refused || line.message.find("the text is too long for the clipboard") != std::string::npos;
        xError = xError || line.message.find("X error") != std::string::npos;
    }
    EXPECT_TRUE(refused);
    EXPECT_FALSE(xError);
    EXPECT_EQ(g_window.getClipboardText(), "earlier");
}

TEST_F(X11Window, CursorsComeFromPicturesAndUnknownIdsChangeNothing)
{
    PlatformImage image;
    image.size = Size(32, 32);
    image.pixels.assign(32 * 32 * 4, 255);
    const int first = g_window.internalLoadMouseCursor(image, Point(3, 4));
    ASSERT_GE(first, 0);
    EXPECT_EQ(g_window.internalLoadMouseCursor(image, Point(40, 40)), -1); // hot spot outside the picture

    SDL_Cursor* before = SDL_GetCursor();
    g_window.setMouseCursor(sdlWindow().cursorCount());
    pumpFor(1);
    EXPECT_EQ(SDL_GetCursor(), before);
    g_window.setMouseCursor(first);
    pumpFor(1);
    SDL_Cursor* custom = SDL_GetCursor();
    EXPECT_NE(custom, before);
    g_window.restoreMouseCursor();
    pumpFor(1);
    EXPECT_NE(SDL_GetCursor(), custom);
}

TEST_F(X11Window, VerticalSyncFlagIsStoredAtOnceAndAppliedOnTheRenderThread)
{
    g_window.setVerticalSync(true);
    EXPECT_TRUE(g_window.isVerticalSync());
    pumpFor(1);
    g_window.setVerticalSync(false);
    EXPECT_FALSE(g_window.isVerticalSync());
    pumpFor(1);
    EXPECT_EQ(SDL_GL_GetSwapInterval(), 0);
}

// Shows the window and puts the pointer inside it: without a window manager the keyboard follows the
// pointer. False when xdotool is missing.
bool X11Window::pointerInside()
{
    if (!haveTool("xdotool"))
        return false;
    showAndWait();
    const unsigned long id = xWindowId();
    EXPECT_NE(id, 0u);
    EXPECT_EQ(std::system(("xdotool mousemove --window " + std::to_string(id) + " 120 80").c_str()), 0);
    EXPECT_TRUE(pumpUntil([] { return g_window.getMousePosition() == Point(120, 80); }))
        << g_window.getMousePosition().x << "," << g_window.getMousePosition().y;
    return true;
}

// The key codes of the events of `type` that an xdotool command brings.
std::vector<int> X11Window::keysAfter(const char* xdotoolArgs, Fw::InputEventType type)
{
    s_events.clear();
    EXPECT_EQ(std::system((std::string("xdotool ") + xdotoolArgs).c_str()), 0);
    auto codes = [type] {
        std::vector<int> found;
        for (const auto& e : s_events)
            if (e.type == type)
                found.push_back(e.keyCode);
        return found;
    };
    pumpUntil([&] { return !codes().empty(); }, 100);
    pumpFor(5);
    return codes();
}

TEST_F(X11Window, RealKeysArriveTranslated)
{
    if (!pointerInside())
        GTEST_SKIP() << "xdotool is not installed";
    EXPECT_EQ(keysAfter("key F6", Fw::InputKeyDown), std::vector<int>{134});
    EXPECT_EQ(keysAfter("key Up", Fw::InputKeyDown), std::vector<int>{14});
    EXPECT_EQ(keysAfter("key a", Fw::InputKeyDown), std::vector<int>{'A'});
    // The keypad follows Num Lock (off when the server starts).
    EXPECT_EQ(keysAfter("key KP_Up", Fw::InputKeyDown), std::vector<int>{149});
    EXPECT_EQ(keysAfter("key Num_Lock", Fw::InputKeyDown), std::vector<int>{18});
    EXPECT_EQ(keysAfter("key KP_Up", Fw::InputKeyDown), std::vector<int>{56});
    EXPECT_EQ(keysAfter("key Num_Lock", Fw::InputKeyUp), std::vector<int>{18});
}

TEST_F(X11Window, RealTypingArrivesAsText)
{
    if (!pointerInside())
        GTEST_SKIP() << "xdotool is not installed";
    // A layout that has é on a key of its own; SDL drops what xdotool types through a borrowed keycode.
    ASSERT_EQ(std::system("setxkbmap fr"), 0);
    struct LayoutGuard
    {
        ~LayoutGuard() { std::system("setxkbmap us"); }
    } layoutGuard;
    pumpFor(5);
    s_events.clear();
    ASSERT_EQ(std::system("xdotool type --delay 20 'x\xC3\xA9'"), 0);
    std::string typed;
    pumpUntil([&] {
        typed.clear();
        for (const auto& e : s_events)
            if (e.type == Fw::InputKeyText)
                typed += e.keyText;
        return typed.size() >= 2;
    });
    EXPECT_EQ(typed, "x\xE9");
}

// Events wait for the next poll: a chord made and undone meanwhile keeps its modifier on the key or
// the click it was made with.
TEST_F(X11Window, EventsThatWaitedForThePollCarryTheModifiersOfTheirMoment)
{
    if (!pointerInside())
        GTEST_SKIP() << "xdotool is not installed";
    const struct
    {
        const char* xdotool;
        Fw::InputEventType type;
        int modifiers;
    } cases[] = {
        {"keydown ctrl key a keyup ctrl", Fw::InputKeyDown, Fw::ModifierCtrl},
        {"keydown shift click 1 keyup shift", Fw::InputMousePress, Fw::ModifierShift},
    };
    for (const auto& c : cases) {
        s_events.clear();
        ASSERT_EQ(std::system((std::string("xdotool ") + c.xdotool).c_str()), 0);
        const InputEvent* found = nullptr;
        pumpUntil([&] {
            for (const auto& e : s_events)
                if (e.type == c.type)
                    found = &e;
            return found != nullptr;
        });
        ASSERT_NE(found, nullptr) << c.xdotool;
        EXPECT_EQ(found->keyboardModifiers, c.modifiers) << c.xdotool;
        pumpFor(5);
        EXPECT_EQ(g_window.getKeyboardModifiers(), Fw::ModifierNone) << c.xdotool;
    }
}

// Ctrl with a key that has no control character (a digit) is a command, not typing, and so is the
// left Alt with a key; AltGr, which the engine sees as Alt, still types.
TEST_F(X11Window, CtrlChordsTypeNothingAndAltGrStillTypes)
{
    if (!pointerInside())
        GTEST_SKIP() << "xdotool is not installed";
    ASSERT_EQ(std::system("setxkbmap de"), 0);
    struct LayoutGuard
    {
        ~LayoutGuard() { std::system("setxkbmap us"); }
    } layoutGuard;
    pumpFor(5);
    const struct
    {
        const char* keys;
        const char* typed;
    } cases[] = {
        {"ctrl+1", ""},
        {"ctrl+shift+1", ""},
        {"1", "1"},
        {"ISO_Level3_Shift+q", "@"},
        {"alt+a", ""},
        {"alt+shift+1", ""},
    };
    for (const auto& c : cases) {
        s_events.clear();
        ASSERT_EQ(std::system((std::string("xdotool key ") + c.keys).c_str()), 0);
        pumpUntil([] {
            for (const auto& e : s_events)
                if (e.type == Fw::InputKeyUp)
                    return true;
            return false;
        });
        pumpFor(3);
        std::string typed;
        for (const auto& e : s_events)
            if (e.type == Fw::InputKeyText)
                typed += e.keyText;
        EXPECT_EQ(typed, c.typed) << c.keys;
    }
}

TEST_F(X11Window, RealMouseButtonsAndWheelArriveTranslated)
{
    if (!pointerInside())
        GTEST_SKIP() << "xdotool is not installed";
    s_events.clear();
    ASSERT_EQ(std::system("xdotool click 4 click 5 click 3"), 0);
    std::vector<std::pair<int, int>> mouse;
    pumpUntil([&] {
        mouse.clear();
        for (const auto& e : s_events) {
            if (e.type == Fw::InputMouseWheel)
                mouse.emplace_back(e.type, e.wheelDirection);
            else if (e.type == Fw::InputMousePress || e.type == Fw::InputMouseRelease)
                mouse.emplace_back(e.type, e.mouseButton);
        }
        return mouse.size() >= 4;
    });
    EXPECT_EQ(mouse, (std::vector<std::pair<int, int>>{{Fw::InputMouseWheel, Fw::WheelUp},
                                                        {Fw::InputMouseWheel, Fw::WheelDown},
                                                        {Fw::InputMousePress, Fw::MouseButtonRight},
                                                        {Fw::InputMouseRelease, Fw::MouseButtonRight}}));
}

} // namespace
