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
