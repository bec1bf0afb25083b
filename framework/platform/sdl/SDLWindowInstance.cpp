// The program's window. Alone in its file so that a program may define g_window itself (the headless
// UI tests put a stand-in there); the linker then leaves this file out.
#include <framework/platform/sdl/SDLWindow.h>

namespace {

SDLWindow g_sdlWindow;

} // namespace

PlatformWindow& g_window = g_sdlWindow;
