#pragma once

// The UI test program's fixture: a real Lua state with the framework's names, the UI manager with its
// root, the logic dispatcher polled by hand, log lines read from the logger's history, and styles
// written as markup text. Widgets made through the fixture are destroyed at the end; any widget that
// reaches its destructor undestroyed fails the test.
#include <framework/core/EventDispatcher.h>
#include <framework/core/GraphicalApplication.h>
#include <framework/core/Logger.h>
#include <framework/markup/ZUMLDocument.h>
#include <framework/ui/UIManager.h>
#include <gmock/gmock.h>
#include <string>
#include <support/LuaTest.h>
#include <vector>

class UITest : public LuaTest
{
protected:
    void SetUp() override
    {
        g_lua.init();
        g_app.registerLuaFunctions();
        g_ui.init(false);
        m_logMark = g_logger.getHistory().size();
    }

    void TearDown() override
    {
        for (const UIWidgetPtr& widget : m_made) {
            if (!widget->isDestroyed()) widget->destroy();
        }
        m_made.clear();
        g_ui.terminate();
        // Deferred geometry and style events hold their widgets; script values hold theirs.
        g_dispatcher.poll();
        g_lua.closeState();
        // Lines a test read through logged() were expected; the rest may not report a leak.
        for (const std::string& line : linesSince(m_logMark))
            EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr("was not explicitly destroyed")));
    }

    // A detached widget with the id (the counter's id when empty), destroyed by the fixture.
    UIWidgetPtr make(const std::string& id = {})
    {
        UIWidgetPtr widget = stdext::make_shared_object<UIWidget>();
        if (!id.empty()) widget->setId(id);
        m_made.push_back(widget);
        return widget;
    }
    UIWidgetPtr makeChild(const UIWidgetPtr& parent, const std::string& id)
    {
        UIWidgetPtr widget = make(id);
        parent->addChild(widget);
        return widget;
    }

    // The log lines (with their level prefix) since the last call.
    std::vector<std::string> logged()
    {
        std::vector<std::string> lines = linesSince(m_logMark);
        m_logMark += lines.size();
        return lines;
    }

    // The first node of the markup, as a style file would give it.
    static ZUMLNodePtr style(const std::string& text)
    {
        const ZUMLDocumentPtr document = ZUMLDocument::parseString(text, "test.zuml");
        return document->children().at(0);
    }

    static void poll() { g_dispatcher.poll(); }

    // The ids of the widgets, joined by blanks.
    static std::string ids(const UIWidgetList& widgets)
    {
        std::string text;
        for (const UIWidgetPtr& widget : widgets)
            text += (text.empty() ? "" : " ") + (widget ? widget->getId() : std::string("null"));
        return text;
    }

private:
    static std::vector<std::string> linesSince(size_t mark)
    {
        const std::vector<LogMessage> history = g_logger.getHistory();
        // Past the history's limit the marks would slide: keep each test well below it.
        EXPECT_LT(history.size(), Logger::HistoryLimit);
        std::vector<std::string> lines;
        for (size_t i = mark; i < history.size(); ++i)
            lines.push_back(history[i].message);
        return lines;
    }

    std::vector<UIWidgetPtr> m_made;
    size_t m_logMark = 0;
};
