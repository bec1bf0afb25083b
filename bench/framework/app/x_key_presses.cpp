// Kept apart from the benchmarks: the X headers define macros (None, Status, KeyPress...) that clash
// with the framework's names.
#include "x_key_presses.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <random>
#include <thread>

// Drives a window with synthetic key presses and measures how long each takes to be noticed. A
// window id from xWindowOf goes to focus, then latenciesMs sends the presses and its result can be
// summarised by percentilesOf. Both focus and latenciesMs use the display unchecked, so usable()
// must be true first. The callback's times must come from monotonicMicros, since they are
// subtracted from its readings.
long long monotonicMicros()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

unsigned long xWindowOf(SDL_Window* window)
{
    SDL_SysWMinfo info;
    // SDL reads the version to learn the struct's layout, so it must be set before the query.
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return 0;
    return static_cast<unsigned long>(info.info.x11.window);
}

XKeyPresses::XKeyPresses()
{
    m_display = XOpenDisplay(nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    // XKeysymToKeycode gives 0 when no key carries the symbol, which also leaves usable() false.
    if (m_display && XTestQueryExtension(m_display, &event, &error, &major, &minor))
        m_key = static_cast<unsigned char>(XKeysymToKeycode(m_display, XK_a));
}

XKeyPresses::~XKeyPresses()
{
    if (m_display)
        XCloseDisplay(m_display);
}

bool XKeyPresses::focus(unsigned long window)
{
    using namespace std::chrono_literals;
    // The sleep sits in the loop's increment, so each `continue` waits too: 500 × 10 ms.
    for (int i = 0; i < 500; ++i, std::this_thread::sleep_for(10ms)) {
        XWindowAttributes attributes;
        // Focusing a window that isn't viewable is a BadMatch error in X.
        if (!XGetWindowAttributes(m_display, window, &attributes) || attributes.map_state != IsViewable)
            continue;
        XSetInputFocus(m_display, window, RevertToPointerRoot, CurrentTime);
        XSync(m_display, False);
        // The focus change reaches the window before the first press.
        std::this_thread::sleep_for(200ms);
        return true;
    }
    return false;
}

std::vector<double> XKeyPresses::latenciesMs(int count, const std::function<long long(long long)>& seenFrom)
{
    // The fixed seed repeats the same sequence of gaps on every call.
    std::mt19937 random(18);
    std::uniform_int_distribution<int> gapMs(20, 45);
    std::vector<double> latencies;
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(gapMs(random)));
        const long long sent = monotonicMicros();
        XTestFakeKeyEvent(m_display, m_key, True, CurrentTime);
        // Xlib buffers requests; without the flush the press could stay unsent while seenFrom
        // waits.
        XFlush(m_display);
        const long long seen = seenFrom(sent);
        XTestFakeKeyEvent(m_display, m_key, False, CurrentTime);
        XFlush(m_display);
        if (seen >= 0)
            latencies.push_back(static_cast<double>(seen - sent) / 1000.0);
    }
    return latencies;
}

Percentiles percentilesOf(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const auto at = [&](double fraction) {
        // Nearest rank, without interpolation: for 10 values, 0.95 gives ceil(9.5) = 10, index 9,
        // and 0.5 gives index 4.
        const size_t rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(values.size())));
        return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
    };
    return {at(0.5), at(0.95)};
}
