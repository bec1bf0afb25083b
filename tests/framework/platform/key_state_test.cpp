// The window's key state machine: key-down/press/up, auto-repeat pacing, Num Lock, release on focus
// changes, modifiers and the re-posting of calls made off the logic thread.
#include "window_test_support.h"

#include <framework/core/EventDispatcher.h>

#include <gtest/gtest.h>
#include <thread>

namespace {

using Events = std::vector<std::pair<Fw::InputEventType, int>>;

// Drives the window's key handling with a hand-set clock and compares the input events it sends
// out. processKeyDown and processKeyUp change the state, fireKeysPress sends the repeats that are
// due, and the callback of RecordingWindow collects the results in w.events. This helper reduces
// them to type and key code, so that one comparison checks content, count and order.
Events kinds(const std::vector<InputEvent>& events)
{
    Events out;
    for (const auto& e : events)
        out.emplace_back(e.type, e.keyCode);
    return out;
}

TEST(KeyState, DownIsFollowedByPressThenRepeatsAreSpacedAndCarryTimeSinceDown)
{
    RecordingWindow w;
    w.window->processKeyDown(Fw::KeyA);
    ASSERT_EQ(kinds(w.events), (Events{{Fw::InputKeyDown, 65}, {Fw::InputKeyPress, 65}}));
    EXPECT_EQ(w.events[1].autoRepeatTicks, 0);
    EXPECT_TRUE(w.window->isKeyPressed(Fw::KeyA));

    w.window->processKeyDown(Fw::KeyA); // the system's own repeat: ignored
    EXPECT_EQ(w.events.size(), 2u);

    // (clock ms, repeat expected?) — the timer is looked at only after more than 9 ms, a key repeats
    // only after more than 29 ms since its last press.
    struct Step
    {
        // The 40 ticks at 1040 place the key-down at 1000. At 1029 exactly 29 ms have passed,
        // which is not enough. At 1071 the last press is 31 ms old, but the timer was looked at 2
        // ms before, at 1069, so the repeat waits until 1080. Ticks count from the key-down, not
        // from the last press: 1111 gives 111.
        ticks_t ms;
        bool repeat;
        int ticks;
    } steps[] = {{1010, false, 0}, {1029, false, 0}, {1040, true, 40},  {1045, false, 0},
                 {1069, false, 0}, {1071, false, 0}, {1080, true, 80},  {1111, true, 111}};
    for (const auto& s : steps) {
        const size_t before = w.events.size();
        RecordingWindow::setMillis(s.ms);
        w.window->fireKeysPress();
        if (s.repeat) {
            ASSERT_EQ(w.events.size(), before + 1) << s.ms;
            EXPECT_EQ(w.events.back().type, Fw::InputKeyPress);
            EXPECT_EQ(w.events.back().keyCode, Fw::KeyA);
            EXPECT_EQ(w.events.back().autoRepeatTicks, s.ticks) << s.ms;
        } else {
            EXPECT_EQ(w.events.size(), before) << s.ms;
        }
    }

    w.window->processKeyUp(Fw::KeyA);
    EXPECT_EQ(w.events.back().type, Fw::InputKeyUp);
    EXPECT_FALSE(w.window->isKeyPressed(Fw::KeyA));
    w.window->processKeyUp(Fw::KeyA); // not held any more: nothing
    EXPECT_EQ(w.events.back().type, Fw::InputKeyUp);
    // This is 89 ms after the last repeat, past both limits, so silence here shows that the
    // release ended the repeats.
    RecordingWindow::setMillis(1200);
    const size_t count = w.events.size();
    w.window->fireKeysPress();
    EXPECT_EQ(w.events.size(), count);
}

TEST(KeyState, WithoutCallbackStateChangesAndTheFirstRepeatFollowsLater)
{
    RecordingWindow w;
    // Takes away the recording callback, so the key-down changes the state but its press reaches
    // nobody.
    w.window->setOnInputEvent(nullptr);
    w.window->processKeyDown(Fw::KeyB);
    EXPECT_TRUE(w.window->isKeyPressed(Fw::KeyB));

    w.window->setOnInputEvent([&](const InputEvent& e) { w.events.push_back(e); });
    // Only 11 ms after the key-down: enough for the timer to be looked at, but short of the 29 ms
    // between presses. The press still comes, as none was delivered before it.
    RecordingWindow::setMillis(1011);
    w.window->fireKeysPress();
    ASSERT_EQ(kinds(w.events), (Events{{Fw::InputKeyPress, 66}}));
}

TEST(KeyState, ReleasingNumLockFirstReleasesHeldKeypadKeys)
{
    RecordingWindow w;
    w.window->processKeyDown(Fw::KeyNumLock);
    w.window->processKeyDown(Fw::KeyNumpad3);
    w.window->processKeyDown(Fw::KeyNumpad8);
    // Drops the events of the key-downs, leaving only what the release causes.
    w.events.clear();
    w.window->processKeyUp(Fw::KeyNumLock);
    // 144 and 149 are the keypad's 3 and 8; Num Lock itself, 18, comes last.
    EXPECT_EQ(kinds(w.events), (Events{{Fw::InputKeyUp, 144}, {Fw::InputKeyUp, 149}, {Fw::InputKeyUp, 18}}));
}

TEST(KeyState, ModifierKeysOnlyChangeBits)
{
    RecordingWindow w;
    w.window->processKeyDown(Fw::KeyCtrl);
    w.window->processKeyDown(Fw::KeyShift);
    // Modifiers are combined as bits, so releasing Ctrl below leaves Shift and Alt set. None of
    // these calls, nor the unknown key, may send an event.
    EXPECT_EQ(w.window->getKeyboardModifiers(), Fw::ModifierCtrl | Fw::ModifierShift);
    w.window->processKeyDown(Fw::KeyAlt);
    w.window->processKeyUp(Fw::KeyCtrl);
    EXPECT_EQ(w.window->getKeyboardModifiers(), Fw::ModifierAlt | Fw::ModifierShift);
    w.window->processKeyDown(Fw::KeyUnknown);
    EXPECT_TRUE(w.events.empty());
    EXPECT_FALSE(w.window->isKeyPressed(Fw::KeyCtrl));
}

TEST(KeyState, ReleaseAllKeysGoesInKeyOrderAndClearsModifiersAndButtons)
{
    RecordingWindow w;
    w.window->processKeyDown(Fw::KeyZ);
    w.window->processKeyDown(Fw::KeyEscape);
    w.window->processKeyDown(Fw::KeyF1);
    w.window->processKeyDown(Fw::KeyCtrl);
    auto press = w.message(PlatformMessage::MouseDown);
    press.button = PlatformMessage::ButtonLeft;
    press.modifiers = PlatformMessage::ModCtrl;
    w.send(press);
    ASSERT_TRUE(w.window->isMouseButtonPressed(Fw::MouseButtonLeft));
    w.events.clear();

    w.window->releaseAllKeys();
    // The keys went down as Z, Escape, F1 but are released by ascending code: 1, 90, 128. Ctrl and
    // the mouse button are cleared without an event of their own.
    EXPECT_EQ(kinds(w.events), (Events{{Fw::InputKeyUp, 1}, {Fw::InputKeyUp, 90}, {Fw::InputKeyUp, 128}}));
    EXPECT_EQ(w.window->getKeyboardModifiers(), 0);
    EXPECT_FALSE(w.window->isMouseButtonPressed(Fw::MouseButtonLeft));
}

TEST(KeyState, QueriesOfUnknownKeysAndButtonsAnswerFalse)
{
    RecordingWindow w;
    EXPECT_FALSE(w.window->isKeyPressed(Fw::KeyQ));
    // Values outside the known buttons, below and above, must be answered as not pressed.
    EXPECT_FALSE(w.window->isMouseButtonPressed(static_cast<Fw::MouseButton>(-1)));
    EXPECT_FALSE(w.window->isMouseButtonPressed(static_cast<Fw::MouseButton>(9)));
}

TEST(KeyState, CallsFromAnotherThreadRunOnTheLogicThreadInOrder)
{
    RecordingWindow w;
    // Runs whatever is already queued, so that the later poll shows only this test's calls.
    g_dispatcher.poll();
    std::thread([&] {
        w.window->processKeyDown(Fw::KeyC);
        w.window->processKeyUp(Fw::KeyC);
    }).join();
    // The thread has ended by now, so an empty list means its calls were queued and not run there.
    EXPECT_TRUE(w.events.empty());
    g_dispatcher.poll();
    EXPECT_EQ(kinds(w.events), (Events{{Fw::InputKeyDown, 67}, {Fw::InputKeyPress, 67}, {Fw::InputKeyUp, 67}}));
}

} // namespace
