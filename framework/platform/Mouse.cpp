/*
 * Keeps a table from cursor names to window cursor ids, and a stack of pushed ids whose top is the
 * cursor the window is told to show. Names enter through addCursor, singly or from a cursor file;
 * pushCursor and popCursor look them up, change the stack and inform the window. Off the render
 * thread these three only post themselves, so their effect comes after the call returns. The mutex
 * covers the stack, not the names.
 */
#include <framework/platform/Mouse.h>

#include <framework/core/EventDispatcher.h>
#include <framework/markup/ZUMLDocument.h>
#include <framework/platform/PlatformWindow.h>
#include <framework/resources/ResourceManager.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>
#include <framework/stdext/program_threads.h>
#include <framework/stdext/text.h>

#include <algorithm>

Mouse g_mouse;

void Mouse::terminate() { m_cursors.clear(); }

void Mouse::loadCursors(std::string fileName)
{
    try {
        fileName = g_resources.guessFilePath(fileName, "zuml");
        const ZUMLDocumentPtr doc = ZUMLDocument::parseFile(fileName);
        const ZUMLNodePtr cursors = doc->at("Cursors");
        // An exception midway ends the loop, but cursors already passed to addCursor are kept.
        for (const ZUMLNodePtr& cursor : cursors->children()) {
            const Point hotSpot = cursor->valueAt<Point>("hot-spot");
            const std::string image = stdext::resolve_path(cursor->valueAt("image"), cursor->source());
            addCursor(cursor->tag(), image, hotSpot);
        }
    } catch (const stdext::exception& e) {
        g_logger.error(stdext::format("unable to load cursors file: %s", std::string(e.what())));
    }
}

void Mouse::addCursor(const std::string& name, const std::string& file, const Point& hotSpot)
{
    if (!onRenderThread()) {
        // The path is completed here, in the calling thread, so the posted call receives a
        // finished one.
        g_graphicsDispatcher.addEvent("addCursor", [this, name, file = g_resources.completeScriptPath(file), hotSpot] {
            addCursor(name, file, hotSpot);
        });
        return;
    }

    const int cursorId = g_window.loadMouseCursor(file, hotSpot);
    if (cursorId < 0) {
        g_logger.error(stdext::format("unable to load cursor %s", name));
        return;
    }
    // A replaced cursor stays in the window's list: ids are never reused.
    const auto earlier = m_cursors.find(name);
    // The stack holds ids, not names, so the old id is swapped there before the map forgets it.
    // With 3 loaded again as 7, a stack of 3, 5 becomes 7, 5 and the window keeps showing 5.
    if (earlier != m_cursors.end()) replaceOnStack(earlier->second, cursorId);
    m_cursors[name] = cursorId;
}

void Mouse::replaceOnStack(int earlier, int replacement)
{
    // Cursors loaded again while pushed: the stack takes the new picture, so that popping the name
    // (a widget the pointer leaves) still finds it instead of leaving the old one shown for good.
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returning here also keeps back() below from being called on an empty stack.
    if (std::find(m_cursorStack.begin(), m_cursorStack.end(), earlier) == m_cursorStack.end()) return;
    std::replace(m_cursorStack.begin(), m_cursorStack.end(), earlier, replacement);
    if (m_cursorStack.back() == replacement) g_window.setMouseCursor(replacement);
}

void Mouse::pushCursor(const std::string& name)
{
    if (!onRenderThread()) {
        g_graphicsDispatcher.addEvent("pushCursor", [this, name] { pushCursor(name); });
        return;
    }

    const auto it = m_cursors.find(name);
    if (it == m_cursors.end())
        return;

    g_window.setMouseCursor(it->second);
    std::lock_guard<std::mutex> lock(m_mutex);
    // The same id may be pushed repeatedly; a pop by name takes off one occurrence.
    m_cursorStack.push_back(it->second);
}

void Mouse::popCursor(const std::string& name)
{
    if (!onRenderThread()) {
        g_graphicsDispatcher.addEvent("popCursor", [this, name] { popCursor(name); });
        return;
    }

    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_cursorStack.empty())
        return;

    const auto it = name.empty() ? m_cursors.end() : m_cursors.find(name);
    if (it == m_cursors.end()) {
        m_cursorStack.pop_back();
    } else {
        // The occurrence nearest the top goes, wherever it stands.
        const auto found = std::find(m_cursorStack.rbegin(), m_cursorStack.rend(), it->second);
        if (found == m_cursorStack.rend())
            return;
        // base() of a reverse iterator points one past its element, hence the step first: popping
        // 3 from 3, 5, 3, 8 erases the third entry and leaves 3, 5, 8.
        m_cursorStack.erase(std::next(found).base());
    }

    if (m_cursorStack.empty())
        g_window.restoreMouseCursor();
    else
        g_window.setMouseCursor(m_cursorStack.back());
}

// A push posted from another thread counts only once it has run.
bool Mouse::isCursorChanged()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_cursorStack.empty();
}

bool Mouse::isPressed(Fw::MouseButton mouseButton) { return g_window.isMouseButtonPressed(mouseButton); }
