#pragma once

// The game widgets' fixture: the framework's and the client's Lua names registered the way the program
// registers them, the UI manager with its root, widgets made here and destroyed at the end, styles
// written as markup text, and what a widget records in a fresh draw queue, read back item by item.
#include <client/Client.h>
#include <framework/core/EventDispatcher.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/graphics/TextCache.h>
#include <framework/luaapi/FrameworkLuaApi.h>
#include <framework/markup/ZUMLDocument.h>
#include <framework/ui/UIManager.h>
#include <framework/ui/UIWidget.h>
#include <gmock/gmock.h>
#include <ostream>
#include <string>
#include <support/LogLines.h>
#include <support/LuaTest.h>
#include <vector>

// A text item as the queue recorded it: the text, the box it was laid out in, its alignment, colour.
struct RecordedText
{
    std::string text;
    Rect box;
    int align = 0;
    Color color;
    bool operator==(const RecordedText&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const RecordedText& t)
{
    return out << '"' << t.text << "\" in (" << t.box.x() << ' ' << t.box.y() << ' ' << t.box.width() << ' '
               << t.box.height() << ") align " << t.align << " colour " << int(t.color.r()) << "," << int(t.color.g())
               << "," << int(t.color.b()) << "," << int(t.color.a());
}

class GameWidgetTest : public LuaTest
{
protected:
    void SetUp() override
    {
        g_lua.init();
        luaapi::registerFramework();
        Client::registerLuaFunctions();
        g_ui.init(false);
        m_log = LogLines();
    }

    void TearDown() override
    {
        g_drawQueue = nullptr;
        for (const UIWidgetPtr& widget : m_made) {
            if (!widget->isDestroyed()) widget->destroy();
        }
        m_made.clear();
        g_ui.terminate();
        g_dispatcher.poll();
        g_lua.closeState();
        for (const std::string& line : m_log.newLines())
            EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr("was not explicitly destroyed")));
    }

    // A detached widget of class W with the rectangle, destroyed by the fixture.
    template<class W> stdext::shared_object_ptr<W> make(const Rect& rect = Rect(0, 0, 32, 32))
    {
        auto widget = stdext::make_shared_object<W>();
        widget->setRect(rect);
        m_made.push_back(widget);
        return widget;
    }
    // The widget as the Lua global `name`.
    void expose(const std::string& name, const UIWidgetPtr& widget) { setGlobalObject(name, widget); }

    std::vector<std::string> logged() { return m_log.newLines(); }

    // The first node of the markup, as a style file would give it.
    static ZUMLNodePtr style(const std::string& text)
    {
        return ZUMLDocument::parseString(text, "test.zuml")->children().at(0);
    }

    // What the widget records on the pane, in a fresh queue.
    static DrawQueuePtr record(const UIWidgetPtr& widget, Fw::DrawPane pane = Fw::ForegroundPane)
    {
        g_drawQueue = stdext::make_shared_object<DrawQueue>();
        widget->draw(widget->getRect(), pane);
        return g_drawQueue;
    }

    // The items of kind I in the queue, in order.
    template<class I> static std::vector<const I*> itemsOf(const DrawQueuePtr& queue)
    {
        std::vector<const I*> items;
        for (size_t i = 0; i < queue->size(); ++i)
            if (const auto* item = dynamic_cast<const I*>(queue->getItem(i))) items.push_back(item);
        return items;
    }
    static std::vector<RecordedText> texts(const DrawQueuePtr& queue)
    {
        std::vector<RecordedText> found;
        for (const auto* item : itemsOf<DrawQueueItemText>(queue)) {
            const TextRenderCachePtr entry = g_textCache.touch(item->getKey());
            if (!entry) {
                ADD_FAILURE() << "a text item whose layout the cache does not hold";
                continue;
            }
            found.push_back(
                {entry->layoutText, Rect(item->getPoint(), entry->size), entry->alignment, item->getColor()});
        }
        return found;
    }

private:
    std::vector<UIWidgetPtr> m_made;
    LogLines m_log;
};
