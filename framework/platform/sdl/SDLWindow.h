#pragma once

// The desktop window on SDL2 with an OpenGL compatibility context over GLX (g_window is one of these).
// Threads: init, terminate, poll, swapBuffers and every posted operation run on the render (main) thread,
// which owns the SDL window, the GL context and the cursors; processWindowMessage runs on the logic thread.
// The clipboard is served by the render thread too, because on X11 the selection is answered inside the
// event pump. Units: pixels.
#include <framework/platform/PlatformWindow.h>

#include <mutex>
#include <string>
#include <vector>

struct SDL_Window;
struct SDL_Cursor;
union SDL_Event;

class SDLWindow final : public PlatformWindow
{
public:
    SDLWindow();

    void init() override;
    void terminate() override;
    void move(const Point& pos) override;
    void resize(const Size& size) override;
    void show() override;
    void hide() override;
    void minimize() override;
    void maximize() override;
    void poll() override;
    void swapBuffers() override;
    void showMouse() override;
    void hideMouse() override;
    void displayFatalError(const std::string& message) override;
    void setMouseCursor(int cursorId) override;
    void restoreMouseCursor() override;
    void setTitle(const std::string& title) override;
    void setMinimumSize(const Size& minimumSize) override;
    void setFullscreen(bool fullscreen) override;
    void setVerticalSync(bool enable) override;
    void setIcon(const std::string& iconFile) override;
    void setClipboardText(const std::string& text) override;
    Size getDisplaySize() override;
    std::string getClipboardText() override;
    std::string getPlatformType() override;
    void flash() override;
    int internalLoadMouseCursor(const PlatformImage& image, const Point& hotSpot) override;
    void setClassName(const std::string& name) override { m_className = name; }

    // Render thread: every SDL event is posted to the logic thread as "windowProc", then answered here.
    void windowProc(const SDL_Event& event);
    PlatformMessage toMessage(const SDL_Event& event);
    // Render-thread answer: visibility, maximized state, the client size (onResize runs here), mouse
    // capture, Alt+F4 when no window manager took it.
    void answerMessage(const PlatformMessage& message);
    // Logic thread: modifiers, focus, position, close, keys, text, mouse.
    void processWindowMessage(const PlatformMessage& message);
    Fw::Key retranslateKey(const PlatformMessage& message) const;

    bool isHidden() const { return m_hidden; }
    int cursorCount() const { return static_cast<int>(m_cursors.size()); }
    bool hasGLContext() const { return m_glContext != nullptr; }
    SDL_Window* sdlWindow() const { return m_window; }

private:
    // The steps of init.
    bool startVideo();
    bool createWindow(const Size& size);
    bool createGLContext();
    void readWindowEvent(const SDL_Event& event, PlatformMessage& m) const;
    void processInputMessage(const PlatformMessage& message);
    Fw::Key pressedKey(const PlatformMessage& message);
    Fw::Key releasedKey(const PlatformMessage& message);
    void postWindowMessage(const PlatformMessage& message);
    void internalRestoreGLContext();
    void reportSize(const PlatformMessage& message, bool always);
    void internalSetVerticalSync(bool enable);
    // A size given by a script, cut to what the display and the GL driver can take (render thread).
    Size clampToDisplay(const Size& size);

    std::vector<SDL_Cursor*> m_cursors;
    SDL_Window* m_window = nullptr;
    void* m_glContext = nullptr;
    SDL_Cursor* m_currentCursor = nullptr;
    SDL_Cursor* m_defaultCursor = nullptr;
    bool m_hidden = true;
    bool m_videoStarted = false;
    std::string m_className = "velorix";
    std::atomic<int> m_displayWidth{0}, m_displayHeight{0};
    // Render thread: the SDL modifier state as of the event being read, carried from key to key.
    unsigned m_eventModState = 0;
    // GL_MAX_VIEWPORT_DIMS once the context exists; until then a side the X protocol can carry.
    int m_maxViewportWidth = 16384, m_maxViewportHeight = 16384;

    std::mutex m_clipboardMutex;
    std::string m_lastClipboardText;
    // Logic thread: the key each held physical key pressed, so that its release ends that key even
    // when Num Lock or the layout changed meanwhile.
    std::map<int, Fw::Key> m_keyOfScancode;
};
