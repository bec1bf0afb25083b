#pragma once

// The UI test program's window (its g_window, defined in StandInWindow.cpp in place of the SDL one):
// no display and no GL. Tests set the mouse position the manager reads, the clipboard lives in memory,
// cursors are numbered as they load and the one on show is recorded.
#include <framework/platform/PlatformWindow.h>

class StandInWindow final : public PlatformWindow
{
public:
    static constexpr int kArrow = -1; // the system arrow, before any cursor was set

    void init() override {}
    void terminate() override {}
    void move(const Point& pos) override { m_position = pos; }
    void resize(const Size& size) override
    {
        m_width = size.width();
        m_height = size.height();
    }
    void show() override { m_visible = true; }
    void hide() override { m_visible = false; }
    void minimize() override {}
    void maximize() override {}
    void poll() override {}
    void swapBuffers() override {}
    void showMouse() override {}
    void hideMouse() override {}
    void setMouseCursor(int cursorId) override { m_cursor = cursorId; }
    void restoreMouseCursor() override { m_cursor = kArrow; }
    void setTitle(const std::string& title) override {}
    void setMinimumSize(const Size& minimumSize) override {}
    void setFullscreen(bool fullscreen) override {}
    void setVerticalSync(bool enable) override {}
    void setIcon(const std::string& iconFile) override {}
    void setClipboardText(const std::string& text) override { m_clipboard = text; }
    Size getDisplaySize() override { return Size(1280, 1024); }
    std::string getClipboardText() override { return m_clipboard; }
    std::string getPlatformType() override { return "StandIn"; }
    int internalLoadMouseCursor(const PlatformImage& image, const Point& hotSpot) override { return m_nextCursor++; }
    void setClassName(const std::string& name) override {}

    // Where the pointer is, as the window's input record would hold it after a move.
    void setMousePosition(const Point& pos) { m_inputEvent.mousePos = pos; }
    int shownCursor() const { return m_cursor; }

private:
    std::string m_clipboard;
    int m_cursor = kArrow;
    int m_nextCursor = 0;
};

extern StandInWindow g_standInWindow;
