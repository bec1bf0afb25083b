/*
 * Connects Xlib's two error callbacks to the logger and works out how much data one X request can
 * carry. The install functions only register the file-local handlers; Xlib then calls those
 * itself.
 */
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <cstdio>
#include <framework/platform/sdl/X11Handlers.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/format.h>
#include <unistd.h>

namespace {

int onProtocolError(Display* display, XErrorEvent* event)
{
    char text[256] = "";
    XGetErrorText(display, event->error_code, text, sizeof(text));
    g_logger.error(stdext::format("X error: %s (request %d.%d, resource 0x%llx)", std::string(text),
                                  static_cast<int>(event->request_code), static_cast<int>(event->minor_code),
                                  static_cast<unsigned long long>(event->resourceid)));
    return 0;
}

int onConnectionLost(Display*)
{
    g_logger.error("The connection to the display server was lost; the client ends.");
    // _exit skips the stdio flush of a normal exit, so buffered output is pushed out here first.
    std::fflush(nullptr);
    ::_exit(1);
}

} // namespace

void X11Handlers::installErrorHandler()
{
    XSetErrorHandler(onProtocolError);
}

void X11Handlers::installConnectionLostHandler()
{
    XSetIOErrorHandler(onConnectionLost);
}

std::size_t X11Handlers::maxPropertyBytes(SDL_Window* window)
{
    if (!window)
        return 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return 0;
    // Xlib counts in four-byte units and gives 0 here when the server lacks big requests; the
    // plain limit then applies, so 65535 units leave 65535 * 4 - 28 = 262112 bytes.
    long units = XExtendedMaxRequestSize(info.info.x11.display);
    if (units <= 0)
        units = XMaxRequestSize(info.info.x11.display);
    // A ChangeProperty request with the big-request length field has 28 bytes before its data.
    const long bytes = units * 4 - 28;
    return bytes > 0 ? static_cast<std::size_t>(bytes) : 0;
}
