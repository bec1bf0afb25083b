// The game widgets' Lua classes as scripts reach them after the program's registration pass: the
// create functions, each class's names and its base's, refusals of other classes' objects, and
// widgets made from markup that names their class.
#include "../view/GameWidgetTest.h"

namespace {

using GameWidgetsApiTest = GameWidgetTest;

// Both the create test and the markup test loop over this list, so a class added here is covered
// by both. The loops copy each entry into a std::string so that it can be joined with literals.
const char* const kWidgetClasses[] = {"UIItem", "UISprite", "UIMap", "UIMinimap", "UIProgressRect", "UIGraph"};

TEST_F(GameWidgetsApiTest, CreateMakesANewWidgetOfItsClassAndDropsArguments)
{
    for (const std::string name : kWidgetClasses) {
        // The first widget is created with arguments and the second without, and the first still
        // gets an id that starts with "widget" instead of 'x'. The answer is put in r before the
        // widgets are destroyed.
        EXPECT_EQ(eval("local a, b = " + name + ".create('x', 1), " + name +
                       ".create() local r = a:getClassName() .. ' ' .. tostring(a ~= b) .. ' ' .. a:getId():sub(1, 6)"
                       " a:destroy() b:destroy() return r"),
                  name + " true widget");
    }
}

TEST_F(GameWidgetsApiTest, EachClassAnswersItsOwnNamesAndThoseOfUIWidget)
{
    // Each chunk reads its answer before destroying its widget. A percent of 150 is held at 100. A
    // UIItem without an item keeps its counts at 0 even after setItemCount(3). The minimap's lower
    // limit is registered as setMixZoom, so setMinZoom is nil and scripts must use the odd
    // spelling.
    const struct
    {
        const char* chunk;
        const char* result;
    } cases[] = {
        {"local p = UIProgressRect.create() p:setPercent(150) local r = p:getPercent() p:destroy() return r", "100"},
        {"local s = UISprite.create() s:setSpriteId(5) s:setSpriteColor('red') s:clearSprite()"
         " local r = s:getSpriteId() .. tostring(s:hasSprite()) s:destroy() return r",
         "0false"},
        {"local i = UIItem.create() i:setItemVisible(false) i:setVirtual(true) i:setShowCount(false)"
         " i:setItemShader('s') i:setItemCount(3) i:setItemSubType(2) i:setItem(nil) i:clearItem()"
         " local r = tostring(i:isVirtual()) .. tostring(i:isItemVisible()) .. tostring(i:getItem()) .."
         " i:getItemId() .. i:getItemCount() .. i:getItemSubType() .. i:getItemCountOrSubType() i:destroy() return r",
         "truefalsenil0000"},
        {"local m = UIMinimap.create() m:setMixZoom(-7) m:setMaxZoom(7) local r = m:getMinZoom() .. ' ' .."
         " m:getMaxZoom() .. ' ' .. tostring(m.setMinZoom) .. ' ' .. tostring(m:getCameraPosition()) m:destroy()"
         " return r",
         "-7 7 nil nil"},
        {"local m = UIMinimap.create() local l = m:getLayout() local r = l:getClassName() .. ' ' .."
         " tostring(l:isUIAnchorLayout()) .. ' ' .. type(l.centerIn) m:destroy() return r",
         "UIMapAnchorLayout true function"},
        {"local g = UIGraph.create() g:setCapacity(2) g:setLineWidth(2) g:setShowLabels(false) g:setTitle('t')"
         " g:addValue(1, false) g:clear() g:setWidth(7) local r = g:getWidth() g:destroy() return r",
         "7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.chunk), c.result) << c.chunk;
    // Another class's object is refused before anything runs.
    EXPECT_THAT(errorOf("local w = UIProgressRect.create() local ok, e = pcall(UIGraph.addValue, w, 1, false)"
                        " w:destroy() error(e)"),
                testing::HasSubstr("failed to call a member function because the passed object is nil"));
    // Sibling classes share the names of UIWidget but not each other's, so both lookups give nil.
    EXPECT_EQ(eval("return tostring(UIGraph.getPercent) .. tostring(UIProgressRect.addValue)"), "nilnil");
}

TEST_F(GameWidgetsApiTest, MarkupNamingAGameWidgetClassMakesOneOfThatClass)
{
    const UIWidgetPtr root = g_ui.getRootWidget();
    for (const std::string name : kWidgetClasses) {
        const UIWidgetPtr w = g_ui.loadUIFromString(name + "\n  id: made\n  width: 40\n", root);
        ASSERT_NE(w, nullptr) << name;
        EXPECT_EQ(w->getClassName(), name);
        // The width is a property of the base class, so this shows that markup for a game widget
        // still handles the common properties.
        EXPECT_EQ(w->getWidth(), 40);
        // The widget was loaded under the root widget, so it is destroyed here before the next
        // class is made.
        w->destroy();
    }
    const UIWidgetPtr graph = g_ui.loadUIFromString("UIGraph\n  capacity: 3\n  title: Ping\n", root);
    ASSERT_NE(graph, nullptr);
    expose("graph", graph);
    // Two values fit within the capacity of 3 set by the markup.
    EXPECT_EQ(eval("graph:addValue(1, false) graph:addValue(2, false) return graph:getClassName()"), "UIGraph");
    graph->destroy();
}

} // namespace
