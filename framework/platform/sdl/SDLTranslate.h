#pragma once

// Pure pieces of the SDL window's message handling: key table, key and button translation, typed text
// to engine bytes, mouse and size arithmetic, cursor bit planes. No display needed; any thread.
#include <framework/platform/Keys.h>
#include <framework/platform/PlatformWindow.h>
#include <framework/stdext/point.h>
#include <framework/stdext/size.h>

#include <map>
#include <string>
#include <vector>

namespace SDLTranslate {

// SDL scancode -> key, position based like the desktop's virtual keys. Modifier keys are in the table
// (21..23) but translateKey never returns them.
std::map<int, Fw::Key> buildKeyTable();

// Letters follow the layout (keycode 'a'..'z'); keypad digits and its period follow Num Lock (digits with
// it on, 141..150 / Delete with it off); everything else goes through the table; modifiers give 0.
Fw::Key translateKey(const std::map<int, Fw::Key>& table, int scancode, int keycode, bool numLock);

// 1 left, 2 middle, 3 right, 4 X1, 5 X2; anything else is MouseButtonNone.
Fw::MouseButton translateMouseButton(int button);

// The engine bytes (Windows-1252, 32..255) of typed UTF-8 text, one per character; others are dropped.
std::string typedTextBytes(const char* utf8);

// Client size as the window keeps it: 32..7680 x 32..4320.
Size clampClientSize(int width, int height);

// Window pixels -> UI position: outside-left/above (captured) is 0, right/below is capped at the size
// itself, then divided by the scale in single precision and truncated toward zero.
Point scaledMousePosition(int x, int y, const Size& size, float scale);

// Where the client area goes so that the frame above it stays on the screen.
Point clampedClientPosition(const Point& pos, int topBorder);

// Monochrome cursor planes, one bit per pixel in row order, most significant bit first.
// AND bit: the screen shows through (pixel 0,0,0,0). XOR bit: white (pixel 255,255,255,255).
// Any other pixel sets neither bit and shows black.
struct CursorPlanes
{
    std::vector<uint8_t> andPlane;
    std::vector<uint8_t> xorPlane;
};
CursorPlanes buildCursorPlanes(const PlatformImage& image);

// The same planes in SDL_CreateCursor's terms: data 1 + mask 1 black, data 0 + mask 1 white,
// data 0 + mask 0 transparent.
struct SdlCursorBits
{
    std::vector<uint8_t> data;
    std::vector<uint8_t> mask;
};
SdlCursorBits toSdlCursorBits(const CursorPlanes& planes);

} // namespace SDLTranslate
