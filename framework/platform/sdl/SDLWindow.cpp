#include <framework/platform/sdl/SDLWindow.h>

#include <framework/core/EventDispatcher.h>
#include <framework/platform/Platform.h>
#include <framework/platform/TextCodec.h>
#include <framework/platform/sdl/SDLTranslate.h>
#include <framework/platform/sdl/X11Handlers.h>
#include <framework/resources/ResourceManager.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/ProfileScope.h>
#include <framework/stdext/format.h>
#include <framework/stdext/program_threads.h>

#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>
#include <string>
#include <vector>
#endif

namespace {

const char* const kDriverAdvice = "Try to update your graphics drivers or use DirectX version if available.";

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer builds only: closing the display unloads the GL driver before the leak check runs, and
// what the driver's globals still hold then looks leaked, from frames of no library a suppression
// could name. Kept loaded, the driver's globals keep it reachable.
void keepGLDriversLoaded()
{
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* found) {
            const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
            if (name.ends_with("_dri.so")) static_cast<std::vector<std::string>*>(found)->emplace_back(name);
            return 0;
        },
        &drivers);
    for (const std::string& driver : drivers)
        dlopen(driver.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}
#endif

} // namespace

SDLWindow::SDLWindow()
{
    m_width = 600;
    m_height = 480;
    m_minWidth = 600;
    m_minHeight = 480;
    m_keyMap = SDLTranslate::buildKeyTable();
}

void SDLWindow::init()
{
    if (!startVideo())
        return;
    m_defaultCursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);

    const Size display = getDisplaySize();
    const Size size = getSize();
    m_position = Point(static_cast<int>((display.width() - size.width()) * 0.5f),
                       static_cast<int>((display.height() - size.height()) * 0.5f));
    updateUnmaximizedCoords();

    if (!createWindow(size) || !createGLContext())
        return;
    internalRestoreGLContext();
    SDL_StartTextInput();
}

bool SDLWindow::startVideo()
{
    // The application core owns SIGINT/SIGTERM; closing the last window is not a quit either: onClose decides.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // GLEW is built for GLX: an EGL or Wayland surface would leave it without entry points.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "0");
    setenv("SDL_VIDEO_X11_WMCLASS", m_className.c_str(), 1);
    X11Handlers::installErrorHandler();

    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        g_logger.error(stdext::format("SDL video: %s", std::string(SDL_GetError())));
        g_logger.fatal("Failed to register the window class.");
        return false;
    }
    m_videoStarted = true;
    X11Handlers::installConnectionLostHandler();
    return true;
}

bool SDLWindow::createWindow(const Size& size)
{
    // 32-bit RGBA, double buffered, nothing else. No version and no profile: SDL then makes a legacy
    // GLX context, which is the compatibility profile the painter needs.
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, 0);

    m_window = SDL_CreateWindow("", m_position.x, m_position.y, size.width(), size.height(),
                                SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (!m_window) {
        const std::string error = SDL_GetError();
        g_logger.error(stdext::format("SDL window: %s", error));
        if (error.find("visual") != std::string::npos || error.find("pixel format") != std::string::npos)
            g_logger.fatal(std::string("Could not find a suitable pixel format\n") + kDriverAdvice);
        else
            g_logger.fatal("Unable to create window");
        return false;
    }
    m_hidden = true;
    SDL_SetWindowMinimumSize(m_window, m_minWidth.load(), m_minHeight.load());
    return true;
}

bool SDLWindow::createGLContext()
{
    m_glContext = SDL_GL_CreateContext(m_window);
    if (!m_glContext) {
        g_logger.error(stdext::format("SDL GL context: %s", std::string(SDL_GetError())));
        g_logger.fatal(std::string("Unable to create GL context.\n") + kDriverAdvice);
        return false;
    }
    // SDL made the new context current.
    GLint dims[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
    if (dims[0] > 0 && dims[1] > 0) {
        m_maxViewportWidth = std::min<int>(m_maxViewportWidth, dims[0]);
        m_maxViewportHeight = std::min<int>(m_maxViewportHeight, dims[1]);
    }
    return true;
}

Size SDLWindow::clampToDisplay(const Size& size)
{
    int width = m_maxViewportWidth, height = m_maxViewportHeight;
    const Size display = getDisplaySize();
    if (display.width() > 0 && display.height() > 0) {
        width = std::min(width, display.width());
        height = std::min(height, display.height());
    }
    return Size(std::min(size.width(), width), std::min(size.height(), height));
}

void SDLWindow::internalRestoreGLContext()
{
    if (!m_window || !m_glContext)
        return;
    int rc = SDL_GL_MakeCurrent(m_window, m_glContext);
    if (rc != 0) {
        g_logger.error(stdext::format("SDL GL make current: %s", std::string(SDL_GetError())));
        g_logger.fatal(stdext::format("Unable to make current WGL context (error: %i, report it)", rc));
    }
}

void SDLWindow::terminate()
{
    if (m_videoStarted)
        SDL_SetCursor(nullptr);
    m_currentCursor = nullptr;
    for (SDL_Cursor* cursor : m_cursors)
        SDL_FreeCursor(cursor);
    m_cursors.clear();
    if (m_defaultCursor) {
        SDL_FreeCursor(m_defaultCursor);
        m_defaultCursor = nullptr;
    }
    if (m_glContext) {
        if (SDL_GL_MakeCurrent(m_window, nullptr) != 0)
            g_logger.error("Release of dc and rc failed.");
        SDL_GL_DeleteContext(m_glContext);
        m_glContext = nullptr;
    }
    if (m_window) {
        SDL_DestroyWindow(m_window);
        m_window = nullptr;
    }
    if (m_videoStarted) {
#if defined(__SANITIZE_ADDRESS__)
        keepGLDriversLoaded();
#endif
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        m_videoStarted = false;
    }
    m_hidden = true;
    m_visible = false;
}

void SDLWindow::poll()
{
    ProfileScope scope(2, "PollWindow");
    // Before SDL reads the new events: the modifiers they start from.
    m_eventModState = SDL_GetModState();
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        windowProc(event);
        // Nothing takes files or text dropped on the window; their names are ours to free.
        if (event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT)
            SDL_free(event.drop.file);
    }
    g_dispatcher.addEvent("poll", [this] {
        fireKeysPress();
        updateUnmaximizedCoords();
    });
}

void SDLWindow::swapBuffers()
{
    if (m_window)
        SDL_GL_SwapWindow(m_window);
}

void SDLWindow::showMouse()
{
    // Cursor calls talk to the display server: only the render thread may make them.
    if (!onRenderThread()) {
        g_graphicsDispatcher.addEvent("showMouse", [this] { showMouse(); });
        return;
    }
    SDL_ShowCursor(SDL_ENABLE);
}

void SDLWindow::hideMouse()
{
    if (!onRenderThread()) {
        g_graphicsDispatcher.addEvent("hideMouse", [this] { hideMouse(); });
        return;
    }
    SDL_ShowCursor(SDL_DISABLE);
}

void SDLWindow::displayFatalError(const std::string& message) { Platform::showFatalError(message); }

void SDLWindow::move(const Point& pos)
{
    g_graphicsDispatcher.addEvent("move", [this, pos] {
        if (!m_window)
            return;
        int top = 0;
        if (SDL_GetWindowBordersSize(m_window, &top, nullptr, nullptr, nullptr) != 0)
            top = 0;
        const Point client = SDLTranslate::clampedClientPosition(pos, top);
        SDL_SetWindowPosition(m_window, client.x, client.y);
        // SDL records the new position itself and then drops the window system's move notice, so the
        // logic thread would never learn it: tell it as the system's own message would.
        PlatformMessage moved;
        moved.type = PlatformMessage::Moved;
        SDL_GetWindowPosition(m_window, &moved.x, &moved.y);
        postWindowMessage(moved);
    });
}

void SDLWindow::resize(const Size& size)
{
    g_graphicsDispatcher.addEvent("resize", [this, size] {
        if (size.width() < m_minWidth.load() || size.height() < m_minHeight.load())
            return;
        // Larger than the display, a size ends inside the driver's buffer swap.
        const Size clamped = clampToDisplay(size);
        if (m_window)
            SDL_SetWindowSize(m_window, clamped.width(), clamped.height());
    });
}

void SDLWindow::show()
{
    g_graphicsDispatcher.addEvent("show", [this] {
        m_hidden = false;
        if (!m_window)
            return;
        SDL_ShowWindow(m_window);
        if (m_maximized.load())
            SDL_MaximizeWindow(m_window);
    });
}

void SDLWindow::hide()
{
    g_graphicsDispatcher.addEvent("hide", [this] {
        m_hidden = true;
        if (m_window)
            SDL_HideWindow(m_window);
    });
}

void SDLWindow::maximize()
{
    g_graphicsDispatcher.addEvent("maximize", [this] {
        // While hidden only remember it: the next show maximizes.
        if (m_hidden)
            m_maximized = true;
        else if (m_window)
            SDL_MaximizeWindow(m_window);
    });
}

void SDLWindow::minimize()
{
    g_graphicsDispatcher.addEvent("minimize", [this] {
        // A hidden window has nothing to minimize and the request is not remembered. The maximized flag
        // stays, so restoring brings the window back as it was.
        if (!m_hidden && m_window)
            SDL_MinimizeWindow(m_window);
    });
}

void SDLWindow::setMouseCursor(int cursorId)
{
    g_graphicsDispatcher.addEvent("setMouseCursor", [this, cursorId] {
        if (cursorId < 0 || cursorId >= static_cast<int>(m_cursors.size()))
            return;
        m_currentCursor = m_cursors[cursorId];
        SDL_SetCursor(m_currentCursor);
        SDL_ShowCursor(SDL_ENABLE);
    });
}

void SDLWindow::restoreMouseCursor()
{
    g_graphicsDispatcher.addEvent("restoreMouseCursor", [this] {
        if (!m_currentCursor)
            return;
        m_currentCursor = nullptr;
        if (m_defaultCursor)
            SDL_SetCursor(m_defaultCursor);
        SDL_ShowCursor(SDL_ENABLE);
    });
}

void SDLWindow::setTitle(const std::string& title)
{
    g_graphicsDispatcher.addEvent("setTitle", [this, title] {
        if (m_window)
            SDL_SetWindowTitle(m_window, TextCodec::toDisplayUtf8(title).c_str());
    });
}

void SDLWindow::setMinimumSize(const Size& minimumSize)
{
    g_graphicsDispatcher.addEvent("setMinimumSize", [this, minimumSize] {
        // A minimum the display cannot hold draws an X error and would refuse every resize.
        const Size clamped = clampToDisplay(minimumSize);
        m_minWidth = clamped.width();
        m_minHeight = clamped.height();
        if (m_window) SDL_SetWindowMinimumSize(m_window, std::max(clamped.width(), 1), std::max(clamped.height(), 1));
    });
}

void SDLWindow::setFullscreen(bool fullscreen)
{
    g_graphicsDispatcher.addEvent("setFullscreen", [this, fullscreen] {
        if (m_fullscreen.load() == fullscreen)
            return;
        m_fullscreen = fullscreen;
        // SDL keeps the windowed placement itself and puts it back when fullscreen ends.
        if (m_window)
            SDL_SetWindowFullscreen(m_window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    });
}

void SDLWindow::setVerticalSync(bool enable)
{
    m_vsync = enable;
    g_graphicsDispatcher.addEvent("setVerticalSync", [this, enable] { internalSetVerticalSync(enable); });
}

void SDLWindow::internalSetVerticalSync(bool enable)
{
    if (!m_glContext)
        return;
    if (!enable) {
        SDL_GL_SetSwapInterval(0);
        return;
    }
    // Adaptive sync where the driver has it, plain sync otherwise; silence when neither exists.
    if (SDL_GL_SetSwapInterval(-1) != 0)
        SDL_GL_SetSwapInterval(1);
}

void SDLWindow::setIcon(const std::string& iconFile)
{
    g_graphicsDispatcher.addEvent("setIcon", [this, iconFile = g_resources.completeScriptPath(iconFile)] {
        PlatformImage image;
        if (!loadImage(iconFile, image)) {
            g_logger.logFunc(Fw::LogError, stdext::format("unable to load icon file %s", iconFile),
                             "SDLWindow::setIcon(const string&)::<lambda()>");
            return;
        }
        if (image.bpp != 4) {
            g_logger.error("the app icon must have 4 channels");
            return;
        }
        const int w = image.size.width(), h = image.size.height();
        if (w <= 0 || h <= 0 || image.pixels.size() < static_cast<size_t>(w) * h * 4) {
            g_logger.error(stdext::format("the app icon %s is incomplete", iconFile));
            return;
        }
        if (!m_window)
            return;
        SDL_Surface* surface =
            SDL_CreateRGBSurfaceWithFormatFrom(image.pixels.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_RGBA32);
        if (!surface) {
            g_logger.error(stdext::format("unable to set the app icon: %s", std::string(SDL_GetError())));
            return;
        }
        SDL_SetWindowIcon(m_window, surface);
        SDL_FreeSurface(surface);
    });
}

void SDLWindow::setClipboardText(const std::string& text)
{
    {
        std::lock_guard lock(m_clipboardMutex);
        m_lastClipboardText = text;
    }
    // On X11 the owner of the selection answers requests inside the event pump: the render thread.
    g_graphicsDispatcher.addEvent("setClipboardText", [this, text] {
        const std::string utf8 = TextCodec::cp1252ToUtf8(text);
        // The display takes the text in one request. A longer one fails there, yet the window would still
        // take the clipboard and hand out its previous text as this copy.
        const std::size_t limit = X11Handlers::maxPropertyBytes(m_window);
        if (limit > 0 && utf8.size() > limit) {
            g_logger.error(stdext::format("the text is too long for the clipboard (%d bytes, at most %d)",
                                          utf8.size(), limit));
            return;
        }
        SDL_SetClipboardText(utf8.c_str());
    });
}

std::string SDLWindow::getClipboardText()
{
    auto read = [] {
        std::string text;
        if (char* utf8 = SDL_GetClipboardText()) {
            text = TextCodec::utf8ToCp1252(utf8);
            SDL_free(utf8);
        }
        return text;
    };
    if (onRenderThread())
        return read();

    // Queued behind any pending set, so copy-then-paste keeps its order. The render thread serves its
    // events for as long as the logic thread runs, yet a slow frame on a loaded machine (plus the second
    // the desktop's owner may take) can outlast a short wait, and a paste given up early hands out our
    // own last copy instead of the desktop's text. The bound only keeps a lost request from hanging.
    auto promise = std::make_shared<std::promise<std::string>>();
    std::future<std::string> future = promise->get_future();
    g_graphicsDispatcher.addEvent("getClipboardText", [promise, read] { promise->set_value(read()); });
    try {
        if (future.wait_for(std::chrono::seconds(10)) == std::future_status::ready)
            return future.get();
    } catch (const std::future_error&) {
        // Dropped unrun: the render thread's dispatcher has shut down.
    }
    std::lock_guard lock(m_clipboardMutex);
    return m_lastClipboardText;
}

Size SDLWindow::getDisplaySize()
{
    if (onRenderThread() && m_videoStarted) {
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
            m_displayWidth = mode.w;
            m_displayHeight = mode.h;
        }
    }
    return Size(m_displayWidth.load(), m_displayHeight.load());
}

std::string SDLWindow::getPlatformType() { return "LINUX-SDL2-GLX-GCC"; }

void SDLWindow::flash()
{
    if (!onRenderThread()) {
        g_graphicsDispatcher.addEvent("flash", [this] { flash(); });
        return;
    }
    if (m_window)
        SDL_FlashWindow(m_window, SDL_FLASH_UNTIL_FOCUSED);
}

int SDLWindow::internalLoadMouseCursor(const PlatformImage& image, const Point& hotSpot)
{
    const SDLTranslate::SdlCursorBits bits = SDLTranslate::toSdlCursorBits(SDLTranslate::buildCursorPlanes(image));
    SDL_Cursor* cursor = SDL_CreateCursor(bits.data.data(), bits.mask.data(), image.size.width(),
                                          image.size.height(), hotSpot.x, hotSpot.y);
    if (!cursor) {
        g_logger.error(stdext::format("unable to create cursor: %s", std::string(SDL_GetError())));
        return -1;
    }
    m_cursors.push_back(cursor);
    return static_cast<int>(m_cursors.size()) - 1;
}
