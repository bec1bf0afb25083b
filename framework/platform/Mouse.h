#pragma once

// Named mouse cursors and the stack of pushed cursors (g_mouse). The window makes and owns the system
// cursors; this class owns the names and the stack. addCursor, pushCursor and popCursor run on the render
// (main) thread and re-post themselves to g_graphicsDispatcher when called elsewhere; the stack is guarded
// so isCursorChanged may be asked from any thread. Hot spots are in image pixels.
#include <framework/platform/Keys.h>
#include <framework/stdext/point.h>

#include <deque>
#include <map>
#include <mutex>
#include <string>

class Mouse
{
public:
    void init() {}
    // Forgets the names; the stack stays, its ids remain valid window cursors.
    void terminate();

    // Registers every cursor of a cursor file (".zuml" is added when missing). Errors are logged.
    void loadCursors(std::string fileName);
    void addCursor(const std::string& name, const std::string& file, const Point& hotSpot);
    void pushCursor(const std::string& name);
    // An empty or unregistered name pops the top cursor.
    void popCursor(const std::string& name);
    bool isCursorChanged();
    bool isPressed(Fw::MouseButton mouseButton);

private:
    void replaceOnStack(int earlier, int replacement);

    std::map<std::string, int> m_cursors;
    std::deque<int> m_cursorStack;
    std::mutex m_mutex;
};

extern Mouse g_mouse;
