// Style application: "$" state blocks re-merged as the states change, "!" expression properties, the
// failures of an application, and the ways a widget takes a style.
#include "UITest.h"

#include <framework/markup/ZUMLNode.h>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

class WidgetStyle : public UITest
{
protected:
    // A widget that keeps every applied property in the Lua table `props` and the applied style
    // names in `applied` (the state blocks reach Lua as tables and are left out).
    UIWidgetPtr recordingWidget(const std::string& id)
    {
        const UIWidgetPtr widget = make(id);
        setGlobalObject(id, widget);
        run("props = {} applied = {} " + id + R"(.onStyleApply = function(self, name, node)
                applied[#applied + 1] = name
                for k, v in pairs(node) do if type(v) ~= 'table' then props[k] = v end end
            end)");
        return widget;
    }
    std::string props()
    {
        return eval("local t = {} for k, v in pairs(props) do t[#t + 1] = k .. '=' .. v end "
                    "table.sort(t) return table.concat(t, ' ')");
    }
};

TEST_F(WidgetStyle, StateBlocksApplyWhileTheirWordsHoldAndResetToTheBase)
{
    const UIWidgetPtr widget = recordingWidget("button");
    widget->setStyleFromNode(style("Button\n"
                                   "  text: base\n"
                                   "  $hover !disabled\n"
                                   "    text: hover\n"
                                   "    color: red\n"
                                   "  $checked checked\n"
                                   "    text: checked\n"
                                   "  $on\n"
                                   "    text: on\n"
                                   "  $hovered\n"
                                   "    text: never\n"
                                   "  $!hovered\n"
                                   "    always: yes\n"));
    EXPECT_EQ(props(), "always=yes text=base");

    widget->setState(Fw::HoverState, true);
    EXPECT_EQ(props(), "always=yes color=red text=hover");
    widget->setEnabled(false);
    // The base takes "text" back; "color", which the base does not define, stays.
    EXPECT_EQ(props(), "always=yes color=red text=base");
    widget->setEnabled(true);
    widget->setChecked(true);
    EXPECT_EQ(props(), "always=yes color=red text=checked"); // the later block wins
    widget->setOn(true);
    EXPECT_EQ(props(), "always=yes color=red text=on");
    widget->setState(Fw::HoverState, false);
    widget->setChecked(false);
    widget->setOn(false);
    EXPECT_EQ(props(), "always=yes color=red text=base");
    EXPECT_EQ(widget->getStyleName(), "Button");
}

TEST_F(WidgetStyle, LeavingAStateRestoresThePropertyTheBaseStyleShowed)
{
    // The widget's own lines override what its style computes, in either direction; a state block
    // changes the property and, when it no longer holds, the value that showed before comes back.
    const struct
    {
        const char* base;
        const char* own;
        const char* shown;
    } cases[] = {
        {"!text: 'from' .. ' style'", "text: own", "own"},
        {"text: from style", "!text: 'o' .. 'wn'", "own"},
        {"!color: '#00ff00'", "color: #0000ff", "#0000fe"},
    };
    for (const auto& c : cases) {
        const std::string markup = std::string("Stated < UIWidget\n  ") + c.base +
                                   "\n  $on:\n    text: on\n    color: #ff0000\n"
                                   "Stated\n  " +
                                   c.own + "\n";
        const UIWidgetPtr widget = g_ui.loadUIFromString(markup, g_ui.getRootWidget());
        ASSERT_TRUE(widget) << markup;
        const auto shown = [&] {
            return std::string(c.shown)[0] == '#' ? widget->getColor().toHexString().substr(0, 7) : widget->getText();
        };
        EXPECT_EQ(shown(), c.shown) << markup;
        widget->setOn(true);
        EXPECT_NE(shown(), c.shown) << markup;
        widget->setOn(false);
        EXPECT_EQ(shown(), c.shown) << markup;
        widget->destroy();
    }
    EXPECT_TRUE(logged().empty());
}

// The id too: a widget declared with its own id keeps it, whichever of its style and its own line
// computes the id by an expression.
TEST_F(WidgetStyle, TheWidgetsOwnIdWinsOverItsStylesInEitherSpelling)
{
    const struct
    {
        const char* base;
        const char* own;
    } cases[] = {
        {"!id: 'from' .. 'style'", "id: own"},
        {"id: fromstyle", "!id: 'o' .. 'wn'"},
    };
    for (const auto& c : cases) {
        const std::string markup = std::string("Named < UIWidget\n  ") + c.base + "\nNamed\n  " + c.own + "\n";
        const UIWidgetPtr widget = g_ui.loadUIFromString(markup, g_ui.getRootWidget());
        ASSERT_TRUE(widget) << markup;
        EXPECT_EQ(widget->getId(), "own") << markup;
        EXPECT_EQ(g_ui.getRootWidget()->getChildById("own"), widget) << markup;
        widget->destroy();
    }
    EXPECT_TRUE(logged().empty());
}

TEST_F(WidgetStyle, AnExpressionInAStateBlockWinsOverTheWidgetsOwnLineEveryTime)
{
    const UIWidgetPtr widget = g_ui.loadUIFromString("Toggle < UIWidget\n"
                                                     "  $on:\n"
                                                     "    !text: 'hide'\n"
                                                     "Toggle\n"
                                                     "  text: show\n",
                                                     g_ui.getRootWidget());
    ASSERT_TRUE(widget);
    std::vector<std::string> shown;
    for (const bool on : {true, false, true, false, true}) {
        widget->setOn(on);
        shown.push_back(widget->getText());
    }
    EXPECT_THAT(shown, ElementsAre("hide", "show", "hide", "show", "hide"));
    widget->destroy();
    EXPECT_TRUE(logged().empty());
}

TEST_F(WidgetStyle, ExpressionsAreEvaluatedOnceInPlace)
{
    const UIWidgetPtr widget = recordingWidget("widget");
    run("count = 0 function counted(v) count = count + 1 return v end");
    const ZUMLNodePtr node = style("Widget\n"
                                   "  !text: counted(1 + 2)\n"
                                   "  !id: 'named' .. 'widget'\n"
                                   "  $on\n"
                                   "    !text: counted(10)\n");
    widget->setStyleFromNode(node);
    EXPECT_EQ(props(), "id=namedwidget text=3");
    EXPECT_EQ(widget->getId(), "namedwidget");
    widget->setOn(true);
    widget->setOn(false);
    widget->setOn(true);
    widget->applyStyle(node);
    // The base once, the block on every match; the node keeps the results under plain tags.
    EXPECT_EQ(eval("return count"), "3");
    EXPECT_EQ(node->children()[0]->tag(), "text");
    EXPECT_EQ(node->children()[0]->value(), "3");
    EXPECT_TRUE(logged().empty());
}

TEST_F(WidgetStyle, AFailedApplicationIsLoggedAndTheWidgetCarriesOn)
{
    const UIWidgetPtr widget = recordingWidget("widget");
    widget->setAutoFocusPolicy(Fw::AutoFocusFirst);
    const UIWidgetPtr child = makeChild(widget, "child");
    const struct
    {
        const char* expression;
        const char* cause;
    } cases[] = {
        {"1 +", "test.zuml:2: [!text]"},                       // does not compile
        {"error('broken')", "test.zuml:2: [!text]:1: broken"}, // fails while running
    };
    for (const auto& c : cases) {
        const ZUMLNodePtr node = style(std::string("Widget\n  !text: ") + c.expression + "\n  size: 1 1\n");
        child->applyStyle(node);
        const auto lines = logged();
        ASSERT_FALSE(lines.empty());
        EXPECT_THAT(lines.back(), StartsWith("ERROR: failed to apply style to widget 'child': "));
        EXPECT_THAT(lines.back(), HasSubstr(c.cause));
        EXPECT_THAT(lines.back(), HasSubstr("UIWidget::applyStyle"));
        // Nothing of it applied, and the next application still counts as the first one.
        EXPECT_FALSE(widget->getFocusedChild());
        EXPECT_EQ(node->children()[0]->tag(), "!text");
    }

    // State blocks of the same style still apply.
    setGlobalObject("child", child);
    run("child.onStyleApply = function(self, name, node) props.text = node.text end");
    child->setStyleFromNode(style("Widget\n  !text: nil +\n  $on\n    text: on\n"));
    logged();
    child->setOn(true);
    EXPECT_EQ(eval("return props.text"), "on");
    EXPECT_TRUE(logged().empty());
    // The first application that succeeds is the one that auto-focuses.
    EXPECT_EQ(widget->getFocusedChild(), child);

    // Errors inside the script callback are the script's: the application itself succeeds.
    run("child.onStyleApply = function() error('callback broke') end");
    child->applyStyle(style("Widget\n  size: 1 1\n"));
    EXPECT_THAT(logged(), ElementsAre(HasSubstr("callback broke")));
}

TEST_F(WidgetStyle, StateChangesWhileAStyleAppliesWaitForOneDeferredUpdate)
{
    const UIWidgetPtr widget = recordingWidget("widget");
    widget->setStyleFromNode(style("Widget\n  text: base\n  $on\n    text: on\n"));
    run("applied = {} widget.onStyleApply = function(self, name) applied[#applied + 1] = name self:setOn(true) end");
    widget->applyStyle(style("Extra\n  size: 1 1\n"));
    EXPECT_TRUE(widget->isOn());
    EXPECT_EQ(eval("return table.concat(applied, ' ')"), "Extra");
    poll();
    EXPECT_EQ(eval("return table.concat(applied, ' ')"), "Extra $on");
}

// A field table that refuses writes raises its error in the script that asked for the application,
// through the native code applying it; the widget must not stay marked as applying a style.
TEST_F(WidgetStyle, AScriptErrorRaisedThroughAnApplicationLeavesLaterStateChangesApplying)
{
    const UIWidgetPtr widget = make("w");
    setGlobalObject("w", widget);
    widget->setStyleFromNode(style("Widget\n  text: base\n  $on\n    text: on\n"));
    run("w.kept = 1 setmetatable(w:getFieldsTable(), {__newindex = function() error('refused') end})");
    EXPECT_THAT(errorOf("w:mergeStyle({['&value'] = '1 + 2'})"), HasSubstr("refused"));
    run("setmetatable(w:getFieldsTable(), nil)");
    widget->setOn(true);
    EXPECT_EQ(widget->getText(), "on");
}

TEST_F(WidgetStyle, AStyleThatKeepsChangingItsStatesIsStopped)
{
    const UIWidgetPtr widget = recordingWidget("widget");
    run("widget.onStyleApply = function(self, name) self:setOn(name ~= '$on') end");
    widget->setStyleFromNode(style("Widget\n  text: base\n  $on\n    text: on\n  $!on\n    text: off\n"));
    poll();
    const auto lines = logged();
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.back(), StartsWith("ERROR: failed to update the style of widget 'widget': applying it keeps "
                                         "changing its states"));
    // The widget still works afterwards.
    run("widget.onStyleApply = nil");
    widget->setOn(true);
    EXPECT_TRUE(widget->isOn());
}

TEST_F(WidgetStyle, SettingAndMergingStyles)
{
    const UIWidgetPtr widget = recordingWidget("widget");
    widget->setStyle("NoSuchStyle");
    EXPECT_THAT(logged(),
                ElementsAre(StartsWith("ERROR: unable to retrieve style 'NoSuchStyle': not a defined style")));
    EXPECT_FALSE(widget->getStyle());

    // Without a style of its own the widget adopts a copy of the merged node.
    const ZUMLNodePtr first = style("First\n  text: one\n  $on\n    text: on\n");
    widget->mergeStyle(first);
    ASSERT_TRUE(widget->getStyle());
    EXPECT_NE(widget->getStyle(), first);
    EXPECT_EQ(widget->getStyleName(), "First");

    // Merging into it keeps its name and source; later properties replace earlier ones.
    widget->mergeStyle(style("\n\nSecond\n  text: two\n  $on\n    text: second on\n"));
    EXPECT_EQ(widget->getStyleName(), "First");
    EXPECT_EQ(widget->getStyle()->source(), "test.zuml:1");
    widget->setOn(true);
    EXPECT_EQ(props(), "text=second on");

    // A style that belongs to a document is merged the same way.
    const ZUMLDocumentPtr document = ZUMLDocument::parseString("Third\n  text: three\n", "doc.zuml");
    widget->setStyleFromNode(document->children()[0]);
    widget->mergeStyle(style("Fourth\n  text: four\n"));
    EXPECT_EQ(widget->getStyleName(), "Third");
    EXPECT_EQ(widget->getStyle()->children()[0]->value(), "four");

    widget->applyStyle(nullptr);
    widget->mergeStyle(nullptr);
    EXPECT_TRUE(logged().empty());
}

TEST_F(WidgetStyle, ScriptsStyleThroughTheirNames)
{
    const UIWidgetPtr widget = recordingWidget("widget");
    // "weight" is no key of the widget's own: the base style would read "size" as a width and height.
    run(R"(widget:setStyleFromNode({ text = 'from lua', ['!weight'] = '4 * 4' })
           result = widget:getStyle().weight)");
    EXPECT_EQ(eval("return result"), "16");
    EXPECT_EQ(props(), "text=from lua weight=16");
    run("widget:mergeStyle({ text = 'merged' }) widget:applyStyle({ extra = 'x' })");
    EXPECT_EQ(props(), "extra=x text=merged weight=16");
}

} // namespace
