#pragma once

// Forward declarations of the platform layer. None of its classes is shared with scripts by pointer:
// the window and the services are process-wide singletons (g_window, g_platform).
class Platform;
class PlatformWindow;
class SDLWindow;
struct InputEvent;
struct PlatformMessage;
struct PlatformImage;
