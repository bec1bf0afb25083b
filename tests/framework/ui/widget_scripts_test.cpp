// Widgets as scripts see them: creation with the script location, and values crossing the names.
#include "UITest.h"

namespace {

class WidgetScripts : public UITest
{
};

TEST_F(WidgetScripts, CreationRecordsTheScriptLineAboveTheHelpers)
{
    // No tail calls: Lua drops the frame of a function that ends in one.
    g_lua.executeBuffer("function libraryMake() local w = UIWidget.create() return w end", "@/corelib/ui.lua");
    // Lua reads a chunk name after "@" as a file name, which is what places these helpers under
    // /corelib/.
    g_lua.executeBuffer("function libraryWrap() local w = libraryMake() return w end", "@/corelib/util.lua");
    run("function make() local w = UIWidget.create() return w end\n"
        "direct = make()\n"
        "throughLibrary = libraryWrap()\n"
        "throughPcall = select(2, pcall(make))\n");
    // Inside the library with nothing above it: the search ends and keeps the library's line.
    g_lua.executeBuffer("function topMake() local w = UIWidget.create() return w end\nlibraryTop = topMake()",
                        "@/corelib/top.lua");

    const struct
    {
        const char* widget;
        const char* source;
    } cases[] = {
        {"direct", "test:2"},
        {"throughLibrary", "test:3"},
        {"throughPcall", "test:4"},
        {"libraryTop", "/corelib/top.lua:2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(std::string("return ") + c.widget + ":getSource()"), c.source) << c.widget;
    EXPECT_EQ(make()->getSource(), ":0"); // made by native code
    // These widgets were created without a parent, so no parent's destruction would take them
    // along.
    run("direct:destroy() throughLibrary:destroy() throughPcall:destroy() libraryTop:destroy()");
}

// Lists arrive as Lua tables counted from 1, rectangles and sizes as tables with named fields, and
// a missing widget as nil.
TEST_F(WidgetScripts, NamesHandBackWidgetsRectanglesAndLists)
{
    run(R"(
        parent = UIWidget.create()
        parent:setId('parent')
        for _, id in ipairs({ 'a', 'b', 'c' }) do
            local child = UIWidget.create()
            child:setId(id)
            parent:addChild(child)
        end
        parent:resize(30, 20)
        parent:setPaddingLeft(4)
        parent.b:setRect({ x = 5, y = 5, width = 10, height = 10 })
    )");
    const struct
    {
        // Each expression goes through tostring, so nil, booleans and numbers compare as text.
        // Left padding 4 on a width of 30 gives "4,26". Adding the policy to the focus reason
        // works only because both arrive as numbers.
        const char* expression;
        const char* value;
    } cases[] = {
        {"parent:getChildren()[3]:getId()", "c"},
        {"#parent:recursiveGetChildren()", "3"},
        {"parent:getChildByIndex(0)", "nil"},
        {"parent:getLastChild():getParent():getId()", "parent"},
        {"parent:getChildByPos({ x = 6, y = 6 }):getId()", "b"},
        {"parent:getPaddingRect().x .. ',' .. parent:getPaddingRect().width", "4,26"},
        {"parent:getSize().height", "20"},
        {"parent.b:isMiddle() and parent.c:isLast()", "true"},
        {"parent:getAutoFocusPolicy() + parent.a:getLastFocusReason()", "4"},
        {"parent:getLayout():getUseCount() > 0", "true"},
        {"parent.a:getAnchoredLayout() ~= nil", "true"},
        {"parent:getStyleName() == '' and parent:getStyle() == nil", "true"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(std::string("return tostring(") + c.expression + ")"), c.value) << c.expression;
    run("parent:destroy()");
    // The script's variable still refers to the widget, so it can be asked after its destruction:
    // it says so and has no children left.
    EXPECT_EQ(eval("return tostring(parent:isDestroyed()) .. parent:getChildCount()"), "true0");
}

} // namespace
