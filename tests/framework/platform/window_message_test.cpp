// Window messages answered on the render thread (size, visibility) and turned into input events on
// the logic thread (text, mouse, wheel, focus, close), without a display.
#include "window_test_support.h"

#include <framework/core/EventDispatcher.h>

#include <SDL2/SDL_events.h>
#include <SDL2/SDL_keycode.h>
#include <SDL2/SDL_scancode.h>
#include <gtest/gtest.h>

namespace {

// Adds a log of reported sizes to the recorder, so a test can tell a resize that was reported from
// one that was swallowed. The callback captures this; the unique_ptr in the base rules out
// copying, so the pointer stays good while the object lives.
struct SizeWindow : RecordingWindow
{
    SizeWindow()
    {
        window->setOnResize([this](const Size& s) { resizes.push_back(s); });
    }
    // Builds a message that carries a size. Message types sent without one, such as Minimized and
    // Hidden, go through message() instead.
    PlatformMessage sized(PlatformMessage::Type type, int w, int h)
    {
        auto m = message(type);
        m.width = w;
        m.height = h;
        return m;
    }
    std::vector<Size> resizes;
};

TEST(WindowSize, ShownMakesVisibleAndSizesAreClampedAndReported)
{
    SizeWindow w;
    EXPECT_FALSE(w.window->isVisible());
    w.answer(w.sized(PlatformMessage::SizeChanged, 700, 500)); // not visible yet: ignored
    EXPECT_TRUE(w.resizes.empty());

    w.answer(w.sized(PlatformMessage::Shown, 600, 480));
    EXPECT_TRUE(w.window->isVisible());
    ASSERT_EQ(w.resizes, (std::vector<Size>{Size(600, 480)})); // reported even though unchanged

    w.answer(w.sized(PlatformMessage::SizeChanged, 10, 5000));
    // Each side is clamped on its own: width 10 is raised to 32, height 5000 is lowered to 4320.
    EXPECT_EQ(w.window->getSize(), Size(32, 4320));
    w.answer(w.sized(PlatformMessage::SizeChanged, 10, 5000)); // unchanged: not reported again
    // The two reports are 600x480 from Shown and the clamped 32x4320; the identical second message
    // adds none.
    EXPECT_EQ(w.resizes.size(), 2u);
}

TEST(WindowSize, MinimizeHidesWithoutResizeAndRestoreReportsEvenWhenUnchanged)
{
    SizeWindow w;
    w.answer(w.sized(PlatformMessage::Shown, 600, 480));
    w.answer(w.sized(PlatformMessage::Maximized, 1280, 1000));
    EXPECT_TRUE(w.window->isMaximized());
    // Drops the reports of Shown and Maximized, so that what follows counts only what minimizing
    // and restoring report.
    w.resizes.clear();

    w.answer(w.message(PlatformMessage::Minimized));
    EXPECT_FALSE(w.window->isVisible());
    EXPECT_TRUE(w.resizes.empty());

    // Carries the same 1280x1000 that Maximized set, so a plain comparison of sizes would report
    // nothing. Restored must report it anyway, and it also ends the maximized state.
    w.answer(w.sized(PlatformMessage::Restored, 1280, 1000));
    EXPECT_TRUE(w.window->isVisible());
    EXPECT_FALSE(w.window->isMaximized());
    EXPECT_EQ(w.resizes, (std::vector<Size>{Size(1280, 1000)}));

    w.answer(w.message(PlatformMessage::Hidden));
    EXPECT_FALSE(w.window->isVisible());
}

// Each character of the UTF-8 text becomes one event holding a single Windows-1252 byte: C3 A9 (é)
// gives E9, and E2 82 AC (the euro sign) gives 80. Carriage return and backspace give no text
// event at all.
TEST(WindowInput, TextGivesOneByteEventsWithoutKeyCode)
{
    RecordingWindow w;
    struct Case
    {
        const char* utf8;
        std::vector<std::string> texts;
    } cases[] = {
        {"\xC3\xA9", {"\xE9"}},
        {"\r", {}},
        {"\b", {}},
        {"a\xE2\x82\xAC", {"a", "\x80"}},
    };
    for (const auto& c : cases) {
        w.events.clear();
        auto m = w.message(PlatformMessage::Text);
        // Bounded by the size of the message's text buffer and always terminated; the longest case
        // here is four bytes.
        std::snprintf(m.text, sizeof(m.text), "%s", c.utf8);
        w.send(m);
        std::vector<std::string> texts;
        for (const auto& e : w.events) {
            EXPECT_EQ(e.type, Fw::InputKeyText);
            // Text is reported apart from the key that produced it, so a text event names no key.
            EXPECT_EQ(e.keyCode, Fw::KeyUnknown);
            texts.push_back(e.keyText);
        }
        EXPECT_EQ(texts, c.texts) << c.utf8;
    }
}

TEST(WindowInput, KeysAreTranslatedAndModifiersRefreshedFromTheMessage)
{
    RecordingWindow w;
    auto down = w.message(PlatformMessage::KeyDown);
    down.scancode = SDL_SCANCODE_KP_8;
    down.keycode = SDLK_KP_8;
    down.modifiers = PlatformMessage::ModShift | PlatformMessage::ModNumLock;
    w.send(down);
    // One KeyDown message yields two events, a key down followed by a key press, so index 0 is the
    // down event.
    ASSERT_EQ(w.events.size(), 2u);
    EXPECT_EQ(w.events[0].keyCode, Fw::Key8);
    // Num Lock decides that keypad 8 means the digit, but has no bit of its own in the event; only
    // Shift remains.
    EXPECT_EQ(w.events[0].keyboardModifiers, Fw::ModifierShift);

    auto ctrl = w.message(PlatformMessage::KeyDown);
    ctrl.scancode = SDL_SCANCODE_LCTRL;
    ctrl.keycode = SDLK_LCTRL;
    ctrl.modifiers = PlatformMessage::ModCtrl;
    w.send(ctrl); // modifiers are no key events
    EXPECT_EQ(w.events.size(), 2u);
    // The state is replaced by that of the latest message, not added to: the Shift of the previous
    // key is gone although no release of it was sent.
    EXPECT_EQ(w.window->getKeyboardModifiers(), Fw::ModifierCtrl);

    auto up = down;
    up.type = PlatformMessage::KeyUp;
    w.send(up);
    EXPECT_EQ(w.events.back().type, Fw::InputKeyUp);
    EXPECT_EQ(w.events.back().keyCode, Fw::Key8);
}

// The desktop's modifier state as SDL reports it becomes the engine's three bits: either side of a
// modifier counts, lock keys and the Windows keys count for nothing. A mouse event that follows takes
// the state the key left.
TEST(WindowInput, ModifierStatesBecomeCtrlAltShiftBits)
{
    RecordingWindow w;
    const struct
    {
        const char* what;
        unsigned mod;
        int expected;
    } cases[] = {
        {"none", KMOD_NONE, Fw::ModifierNone},
        {"left ctrl", KMOD_LCTRL, Fw::ModifierCtrl},
        {"right ctrl", KMOD_RCTRL, Fw::ModifierCtrl},
        {"left alt", KMOD_LALT, Fw::ModifierAlt},
        {"right alt", KMOD_RALT, Fw::ModifierAlt},
        {"left shift", KMOD_LSHIFT, Fw::ModifierShift},
        {"right shift", KMOD_RSHIFT, Fw::ModifierShift},
        {"both ctrls and left shift", KMOD_LCTRL | KMOD_RCTRL | KMOD_LSHIFT, Fw::ModifierCtrl | Fw::ModifierShift},
        {"all three", KMOD_RCTRL | KMOD_LALT | KMOD_RSHIFT, Fw::ModifierCtrl | Fw::ModifierAlt | Fw::ModifierShift},
        {"caps, num and scroll lock", KMOD_CAPS | KMOD_NUM | KMOD_SCROLL, Fw::ModifierNone},
        {"windows keys and mode switch", KMOD_GUI | KMOD_MODE, Fw::ModifierNone},
        {"shift with caps lock", KMOD_LSHIFT | KMOD_CAPS, Fw::ModifierShift},
    };
    for (const auto& c : cases) {
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        key.key.keysym.scancode = SDL_SCANCODE_B;
        key.key.keysym.sym = SDLK_b;
        // SDL keeps the modifier mask in a 16-bit field, hence the cast from the wider type of the
        // table.
        key.key.keysym.mod = static_cast<Uint16>(c.mod);
        // An SDL motion event has no modifier field, so this one can only show the state left by
        // the key sent just before it. It must therefore be sent between the key's down and up.
        SDL_Event move{};
        move.type = SDL_MOUSEMOTION;
        w.events.clear();
        w.send(w.window->toMessage(key));
        w.send(w.window->toMessage(move));
        key.type = SDL_KEYUP;
        w.send(w.window->toMessage(key));
        ASSERT_EQ(w.events.size(), 4u) << c.what; // down, press, move, up
        for (const auto& e : w.events)
            EXPECT_EQ(e.keyboardModifiers, c.expected) << c.what << ", event type " << e.type;
    }
}

// Num Lock switched off while keypad 8 is held: the key's release must end the key it pressed (a digit),
// not go to the keypad code it would press now, or the digit stays held and repeats.
TEST(WindowInput, KeypadKeyHeldAcrossNumLockIsReleased)
{
    RecordingWindow w;
    auto key = [&](PlatformMessage::Type type, int scancode, int keycode, bool numLock) {
        auto m = w.message(type);
        m.scancode = scancode;
        m.keycode = keycode;
        m.modifiers = numLock ? PlatformMessage::ModNumLock : 0;
        w.send(m);
    };
    key(PlatformMessage::KeyDown, SDL_SCANCODE_KP_8, SDLK_KP_8, true);
    ASSERT_TRUE(w.window->isKeyPressed(Fw::Key8));
    // The Num Lock press already arrives with the lock off, so from here on keypad 8 would
    // translate to KeyNumpad8.
    key(PlatformMessage::KeyDown, SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR, false);
    key(PlatformMessage::KeyUp, SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR, false);
    w.events.clear();
    key(PlatformMessage::KeyUp, SDL_SCANCODE_KP_8, SDLK_KP_8, false);

    EXPECT_FALSE(w.window->isKeyPressed(Fw::Key8));
    EXPECT_FALSE(w.window->isKeyPressed(Fw::KeyNumpad8));
    // Exactly one event: the release of the digit, with no second one for the keypad code.
    ASSERT_EQ(w.events.size(), 1u);
    EXPECT_EQ(w.events[0].type, Fw::InputKeyUp);
    EXPECT_EQ(w.events[0].keyCode, Fw::Key8);
}

// A window shown at 600x480 and scaled by 2, its pointer moved to (401, -3): captured above the window.
struct ScaledPointer : SizeWindow
{
    ScaledPointer()
    {
        answer(sized(PlatformMessage::Shown, 600, 480));
        // Has to come before the moves, since positions are divided by the scale as they arrive.
        window->setScale(2.0f);
        auto move = message(PlatformMessage::MouseMove);
        move.x = 301;
        move.y = 99;
        send(move);
        move.x = 401;
        move.y = -3;
        send(move);
    }
};

TEST(WindowInput, MouseMovesAreScaledAndCapped)
{
    ScaledPointer w;
    ASSERT_EQ(w.events.size(), 2u);
    // 401 / 2 is cut to 200, and the negative y is capped at 0.
    EXPECT_EQ(w.events[1].mousePos, Point(200, 0));
    // The distance is taken between scaled, capped positions: the first move (301, 99) became
    // (150, 49), so the second gives 200 - 150 = 50 and 0 - 49 = -49.
    EXPECT_EQ(w.events[1].mouseMoved, Point(50, -49));
}

TEST(WindowInput, MouseButtonsPressAndReleaseWhereThePointerIs)
{
    ScaledPointer w;
    struct Case
    {
        uint8_t button;
        // SDL numbers the middle button 2 and the right one 3. A number without a mapping, here 7,
        // still gives press and release events, but with MouseButtonNone.
        Fw::MouseButton expected;
    } cases[] = {{1, Fw::MouseButtonLeft},
                 {3, Fw::MouseButtonRight},
                 {2, Fw::MouseButtonMiddle},
                 {4, Fw::MouseButtonX1},
                 {5, Fw::MouseButtonX2},
                 {7, Fw::MouseButtonNone}};
    for (const auto& c : cases) {
        w.events.clear();
        auto press = w.message(PlatformMessage::MouseDown);
        press.button = c.button;
        // Were it used, (5, 5) at scale 2 would give (2, 2) instead of the (200, 0) checked below.
        press.x = press.y = 5; // the event's own position is not used
        w.send(press);
        ASSERT_EQ(w.events.size(), 1u);
        EXPECT_EQ(w.events[0].type, Fw::InputMousePress);
        EXPECT_EQ(w.events[0].mouseButton, c.expected) << int(c.button);
        EXPECT_EQ(w.events[0].mousePos, Point(200, 0));
        // MouseButtonNone stands for no button, so there is no held state to expect after its
        // press.
        if (c.expected != Fw::MouseButtonNone) {
            EXPECT_TRUE(w.window->isMouseButtonPressed(c.expected));
        }
        auto release = press;
        release.type = PlatformMessage::MouseUp;
        w.send(release);
        EXPECT_EQ(w.events.back().type, Fw::InputMouseRelease);
        EXPECT_FALSE(w.window->isMouseButtonPressed(c.expected));
    }
    // Looks at every button, so that an unmapped number cannot have left some other button held.
    for (int b = 0; b < Fw::MouseButtonCount; ++b)
        EXPECT_FALSE(w.window->isMouseButtonPressed(static_cast<Fw::MouseButton>(b)));
}

TEST(WindowInput, WheelTurnsUpOrDownAndHorizontalTurnsAreDropped)
{
    ScaledPointer w;
    struct Wheel
    {
        int wheel;
        // Only the sign counts: a turn of 3 gives one WheelUp event, not three.
        Fw::MouseWheelDirection expected;
    } wheels[] = {{1, Fw::WheelUp}, {3, Fw::WheelUp}, {-1, Fw::WheelDown}};
    for (const auto& c : wheels) {
        w.events.clear();
        auto m = w.message(PlatformMessage::MouseWheel);
        m.wheel = c.wheel;
        w.send(m);
        ASSERT_EQ(w.events.size(), 1u);
        EXPECT_EQ(w.events[0].type, Fw::InputMouseWheel);
        EXPECT_EQ(w.events[0].wheelDirection, c.expected);
        EXPECT_EQ(w.events[0].mouseButton, Fw::MouseButtonMiddle);
        // The (50, -49) of the last pointer move must not be carried into the wheel event.
        EXPECT_EQ(w.events[0].mouseMoved, Point(0, 0));
    }
    w.events.clear();
    w.send(w.message(PlatformMessage::MouseWheel)); // horizontal only
    EXPECT_TRUE(w.events.empty());
}

TEST(WindowInput, FocusMovesAndCloseReachTheLogicThread)
{
    RecordingWindow w;
    int closes = 0;
    w.window->setOnClose([&] { ++closes; });
    // Marks W as held directly, without a message, so that the focus change has a key to release.
    w.window->processKeyDown(Fw::KeyW);

    w.send(w.message(PlatformMessage::FocusGained));
    EXPECT_TRUE(w.window->hasFocus());
    EXPECT_EQ(w.events.back().type, Fw::InputKeyUp); // focus changes release held keys

    // Gaining focus released W, so it is pressed again to show that moving the window releases
    // held keys too.
    w.window->processKeyDown(Fw::KeyW);
    auto moved = w.message(PlatformMessage::Moved);
    moved.x = 40;
    moved.y = -20;
    w.send(moved);
    EXPECT_EQ(w.window->getPosition(), Point(40, -20));
    EXPECT_FALSE(w.window->isKeyPressed(Fw::KeyW));

    w.send(w.message(PlatformMessage::FocusLost));
    EXPECT_FALSE(w.window->hasFocus());
    w.send(w.message(PlatformMessage::Close));
    EXPECT_EQ(closes, 1);
}

// The key is handled in answer(), on the render side, but the close callback is only posted to
// g_dispatcher. Each check of the counter therefore needs a poll before it.
TEST(WindowInput, AltF4WithoutAWindowManagerClosesTheWindow)
{
    RecordingWindow w;
    int closes = 0;
    w.window->setOnClose([&] { ++closes; });
    // The dispatcher is global: this runs whatever is already queued, so that later polls run only
    // what this test posts.
    g_dispatcher.poll();

    auto f4 = w.message(PlatformMessage::KeyDown);
    f4.scancode = SDL_SCANCODE_F4;
    f4.keycode = SDLK_F4;
    w.answer(f4); // F4 alone
    f4.modifiers = PlatformMessage::ModAlt;
    // Alt is set here as well, so the repeat flag alone is what keeps this message from closing
    // the window.
    f4.repeat = true;
    w.answer(f4); // a repeat does not close again
    g_dispatcher.poll();
    EXPECT_EQ(closes, 0);

    f4.repeat = false;
    w.answer(f4);
    g_dispatcher.poll();
    EXPECT_EQ(closes, 1);
}

} // namespace
