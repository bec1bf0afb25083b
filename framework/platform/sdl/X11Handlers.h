#pragma once

// Our answers to Xlib's two error callbacks. The protocol one goes in before SDL opens its display, so
// SDL's own safety net (which puts the desktop's video mode back) hands errors on to it; the one for a
// lost connection after, so that it is ours whatever SDL set.
// A protocol error (a size the server refuses, say) is logged and the client goes on. A lost display
// connection ends the process after one log line, without static destructors: the logic thread still
// runs on the objects they would destroy, and Xlib forbids returning to it.
#include <cstddef>

struct SDL_Window;

namespace X11Handlers {

void installErrorHandler();
void installConnectionLostHandler();
// The most bytes one property of the window's display can be given in a single request (the clipboard
// text and the title travel that way); 0 when the window is not on an X display.
std::size_t maxPropertyBytes(SDL_Window* window);

} // namespace X11Handlers
