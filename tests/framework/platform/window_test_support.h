#pragma once

// A window that is never initialised (no display needed) with a recorder of its input events, and
// control over the frame clock that the key repeat reads.
#include <framework/core/Clock.h>
#include <framework/platform/sdl/SDLWindow.h>

#include <memory>
#include <vector>

struct RecordingWindow
{
    RecordingWindow()
    {
        g_clock.updateTo(1000 * 1000); // 1000 ms
        window = std::make_unique<SDLWindow>();
        window->setOnInputEvent([this](const InputEvent& e) { events.push_back(e); });
    }
    ~RecordingWindow() { g_clock.update(); }

    static void setMillis(ticks_t ms) { g_clock.updateTo(ms * 1000); }

    PlatformMessage message(PlatformMessage::Type type)
    {
        PlatformMessage m;
        m.type = type;
        return m;
    }
    void send(const PlatformMessage& m) { window->processWindowMessage(m); }
    void answer(const PlatformMessage& m) { window->answerMessage(m); }

    std::unique_ptr<SDLWindow> window;
    std::vector<InputEvent> events;
};
