#pragma once

// The engine's one window (g_window), abstract over the backend. Threads: init, terminate, poll,
// swapBuffers and every posted window operation run on the render (main) thread; the key state machine,
// the input record, position and focus belong to the logic thread (key operations called elsewhere re-post
// themselves to g_dispatcher). Size, visible and maximized are written on the render thread and read
// anywhere, hence atomics. Units: pixels; times are g_clock milliseconds.
#include <framework/core/Timer.h>
#include <framework/platform/InputEvent.h>
#include <framework/platform/PlatformMessage.h>
#include <framework/stdext/size.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Decoded picture handed to the window for cursors and the icon: rows from the top, `bpp` bytes per
// pixel, red first. Kept apart from the graphics' Image so the platform layer does not depend on it.
struct PlatformImage
{
    Size size{0, 0};
    int bpp = 4;
    std::vector<uint8_t> pixels;
};

class PlatformWindow
{
public:
    // Fills `out` from a picture file; false when it cannot be read. Installed by the graphics layer.
    using ImageLoader = std::function<bool(const std::string& file, PlatformImage& out)>;

    PlatformWindow();
    PlatformWindow(const PlatformWindow&) = delete;
    PlatformWindow& operator=(const PlatformWindow&) = delete;

    virtual void init() = 0;
    virtual void terminate() = 0;
    virtual void move(const Point& pos) = 0;
    virtual void resize(const Size& size) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void minimize() = 0;
    virtual void maximize() = 0;
    virtual void poll() = 0;
    virtual void swapBuffers() = 0;
    virtual void showMouse() = 0;
    virtual void hideMouse() = 0;
    virtual void displayFatalError(const std::string& message) {}
    virtual void setMouseCursor(int cursorId) = 0;
    virtual void restoreMouseCursor() = 0;
    virtual void setTitle(const std::string& title) = 0;
    virtual void setMinimumSize(const Size& minimumSize) = 0;
    virtual void setFullscreen(bool fullscreen) = 0;
    virtual void setVerticalSync(bool enable) = 0;
    virtual void setIcon(const std::string& iconFile) = 0;
    virtual void setClipboardText(const std::string& text) = 0;
    virtual Size getDisplaySize() = 0;
    virtual std::string getClipboardText() = 0;
    virtual std::string getPlatformType() = 0;
    virtual void showTextEditor(const std::string& title, const std::string& description, const std::string& text,
                                int flags)
    {}
    virtual void flash() {}
    virtual int internalLoadMouseCursor(const PlatformImage& image, const Point& hotSpot) = 0;
    // The window class (X11 WM_CLASS) that init gives the window: the application's compact name.
    virtual void setClassName(const std::string& name) = 0;

    // Key state machine (logic thread).
    void processKeyDown(Fw::Key keyCode);
    void processKeyUp(Fw::Key keyCode);
    void releaseAllKeys();
    void fireKeysPress();

    // Render thread. -1 when the picture is missing, not 4 bytes per pixel or not 32x32 (logged).
    int loadMouseCursor(const std::string& file, const Point& hotSpot);
    int loadMouseCursor(const PlatformImage& image, const std::string& file, const Point& hotSpot);
    static void setImageLoader(ImageLoader loader);
    static bool loadImage(const std::string& file, PlatformImage& out);

    // Unless maximized or fullscreen, remembers position and size for a later restore.
    void updateUnmaximizedCoords();

    Size getSize() const { return Size(m_width.load(), m_height.load()); }
    int getWidth() const { return m_width.load(); }
    int getHeight() const { return m_height.load(); }
    Size getMinimumSize() const { return Size(m_minWidth.load(), m_minHeight.load()); }
    Point getPosition() const { return m_position; }
    int getX() const { return m_position.x; }
    int getY() const { return m_position.y; }
    Size getUnmaximizedSize() const { return m_unmaximizedSize; }
    Point getUnmaximizedPos() const { return m_unmaximizedPos; }
    int getDisplayWidth() { return getDisplaySize().width(); }
    int getDisplayHeight() { return getDisplaySize().height(); }
    Point getMousePosition() const { return m_inputEvent.mousePos; }
    int getKeyboardModifiers() const { return m_inputEvent.keyboardModifiers; }
    bool isKeyPressed(Fw::Key keyCode) { return m_keysState[keyCode]; }
    bool isMouseButtonPressed(Fw::MouseButton button) const;
    bool isVisible() const { return m_visible.load(); }
    bool hasFocus() const { return m_focused.load(); }
    bool isFullscreen() const { return m_fullscreen.load(); }
    bool isMaximized() const { return m_maximized.load(); }
    bool isVerticalSync() const { return m_vsync.load(); }

    float getScale() const { return m_scale.load(); }
    void setScale(float scale) { m_scale.store(scale); }

    void setOnClose(const std::function<void()>& onClose) { m_onClose = onClose; }
    void setOnResize(const std::function<void(const Size&)>& onResize) { m_onResize = onResize; }
    void setOnInputEvent(const std::function<void(const InputEvent&)>& onInputEvent) { m_onInputEvent = onInputEvent; }

protected:
    ~PlatformWindow() = default;

    // Runs the input callback with the current record, when one is set.
    void emitInputEvent();
    bool onLogicThread() const;

    std::map<int, Fw::Key> m_keyMap;
    std::map<Fw::Key, bool> m_keysState;
    std::map<Fw::Key, ticks_t> m_firstKeysPress;
    std::map<Fw::Key, ticks_t> m_lastKeysPress;
    MilliTimer m_keyPressTimer;

    std::atomic<int> m_width{-1}, m_height{-1};
    std::atomic<int> m_minWidth{-1}, m_minHeight{-1};
    Point m_position{0, 0};
    Size m_unmaximizedSize;
    Point m_unmaximizedPos{0, 0};

    InputEvent m_inputEvent;
    bool m_mouseButtonStates[Fw::MouseButtonCount] = {};

    std::atomic<bool> m_visible{false};
    std::atomic<bool> m_focused{false};
    std::atomic<bool> m_fullscreen{false};
    std::atomic<bool> m_maximized{false};
    std::atomic<bool> m_vsync{false};
    std::atomic<float> m_scale{1.0f};

    std::function<void()> m_onClose;
    std::function<void(const Size&)> m_onResize;
    std::function<void(const InputEvent&)> m_onInputEvent;
};

extern PlatformWindow& g_window;
