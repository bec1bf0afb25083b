#pragma once

// One window-system message as the render thread saw it, copied into the "windowProc" event for the
// logic thread. A plain value: no pointers, no allocation. The backend fills it (SDLWindow), the window
// answers it on both threads; keeping SDL out of it lets the translation be tested without a display.
#include <cstdint>

struct PlatformMessage
{
    enum Type : uint8_t {
        Other = 0,   // anything else: it only refreshes the modifiers
        Shown,       // the window became visible; `width`/`height` its size
        Hidden,
        Moved,       // `x`, `y`: the new client position
        SizeChanged, // `width`, `height`
        Minimized,
        Maximized,   // `width`, `height`
        Restored,    // `width`, `height`
        FocusGained,
        FocusLost,
        Close,
        KeyDown,     // `scancode`, `keycode`, `repeat`
        KeyUp,
        Text,        // `text`: UTF-8, zero-terminated
        MouseMove,   // `x`, `y`: window pixels, negative while captured outside
        MouseDown,   // `button`
        MouseUp,
        MouseWheel,  // `wheel`: positive away from the user, 0 for a horizontal-only turn
    };

    // Button numbers as the backend reports them.
    enum Button : uint8_t { ButtonLeft = 1, ButtonMiddle = 2, ButtonRight = 3, ButtonX1 = 4, ButtonX2 = 5 };

    // Modifier bits sampled with the message (Fw::KeyboardModifier values) plus Num Lock, and the left
    // Alt apart: the right one may be AltGr, which types.
    enum : uint8_t { ModCtrl = 1, ModAlt = 2, ModShift = 4, ModNumLock = 8, ModLeftAlt = 16 };

    Type type = Other;
    uint8_t modifiers = 0;
    uint8_t button = 0;
    bool repeat = false;
    bool maximizedNow = false; // the window's maximized state when the message was taken (Shown)
    int32_t scancode = 0;
    int32_t keycode = 0;
    int32_t x = 0, y = 0;
    int32_t width = 0, height = 0;
    int32_t wheel = 0;
    char text[32] = {};

    bool numLock() const { return (modifiers & ModNumLock) != 0; }
};
