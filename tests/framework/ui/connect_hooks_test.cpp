// The client's connect and disconnect (workdir/modules/client_core/hooks.lua) on a widget's callback
// field: a widget comes to Lua as a new value at each look-up, so the two calls rarely see the same one.
#include "UITest.h"

#include <support/Files.h>

namespace {

class ConnectHooks : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        g_lua.executeBuffer(readFile(VELORIX_SOURCE_DIR "/workdir/modules/client_core/hooks.lua"), "@hooks.lua");
        run("calls = {} function first() calls[#calls + 1] = 'first' end "
            "function second() calls[#calls + 1] = 'second' end "
            "function widget() return g_ui.getRootWidget():getChildById('w') end");
        m_widget = makeChild(g_ui.getRootWidget(), "w");
    }
    // The handlers that a change of the widget's text calls.
    std::string called()
    {
        run("calls = {}");
        m_widget->setText(m_widget->getText() + "x");
        return eval("return table.concat(calls, ' ')");
    }

    UIWidgetPtr m_widget;
};

TEST_F(ConnectHooks, AHandlerLeavesAWidgetLookedUpAgain)
{
    run("connect(widget(), 'onTextChange', first) collectgarbage() connect(widget(), 'onTextChange', second)");
    EXPECT_EQ(called(), "first second");
    // A module's terminate: what it connected in init no longer runs.
    run("collectgarbage() disconnect(widget(), 'onTextChange', first)");
    EXPECT_EQ(called(), "second");
    run("disconnect(widget(), 'onTextChange', second)");
    EXPECT_EQ(called(), "");
}

TEST_F(ConnectHooks, AFieldHoldingATableOfHandlersKeepsThem)
{
    run("widget().onTextChange = { first } connect(widget(), 'onTextChange', second)");
    EXPECT_EQ(called(), "first second");
    run("disconnect(widget(), 'onTextChange', first)");
    EXPECT_EQ(called(), "second");
}

TEST_F(ConnectHooks, AHandlerDisconnectedDuringTheCallIsNotCalledAfterwards)
{
    // A module that ends inside another's handler takes its handlers with it at once; one connected
    // meanwhile waits for the next change.
    run("function third() calls[#calls + 1] = 'third' end "
        "function first() calls[#calls + 1] = 'first' disconnect(widget(), 'onTextChange', second) "
        "connect(widget(), 'onTextChange', third) end");
    run("connect(widget(), 'onTextChange', first) connect(widget(), 'onTextChange', second)");
    EXPECT_EQ(called(), "first");
    run("disconnect(widget(), 'onTextChange', first)");
    EXPECT_EQ(called(), "third");
}

TEST_F(ConnectHooks, AKeyTakenByOneConnectedHandlerGoesNoFurther)
{
    run("taker = function() return true end passer = function() end "
        "breaker = function() error('a broken listener') end");
    m_widget->focus();
    // The handlers connected to the focused widget's onKeyPress, in order; whether the root (the widget
    // above it) is offered the key after them.
    const struct
    {
        const char* handlers;
        bool rootOffered;
        int failures; // error lines logged
    } cases[] = {{"taker, passer", false, 0},
                 {"passer, taker", false, 0},
                 {"passer, passer", true, 0},
                 // Another module's broken handler is reported but does not undo the taker's answer.
                 {"breaker, taker", false, 1},
                 {"taker, breaker", false, 1},
                 {"breaker, passer", true, 1}};
    for (const auto& c : cases) {
        run(std::string("offered = false g_ui.getRootWidget().onKeyPress = function() offered = true end "
                        "local w = widget() w.onKeyPress = nil "
                        "for _, h in ipairs({") + c.handlers + "}) do connect(widget(), 'onKeyPress', h) end");
        key(Fw::InputKeyPress, Fw::KeyA);
        EXPECT_EQ(eval("return tostring(offered)"), c.rootOffered ? "true" : "false") << c.handlers;
        const std::vector<std::string> lines = logged();
        ASSERT_EQ(lines.size(), size_t(c.failures)) << c.handlers << ": " << ::testing::PrintToString(lines);
        if (c.failures) EXPECT_THAT(lines[0], ::testing::HasSubstr("a broken listener"));
    }
    run("g_ui.getRootWidget().onKeyPress = nil");
}

} // namespace
