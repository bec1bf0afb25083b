/*
 * Exposes the layout classes to Lua as a hierarchy that mirrors the C++ one. UILayout carries the
 * common operations, UIBoxLayout adds what the vertical and horizontal layouts share, and the grid
 * and anchor layouts derive from UILayout directly. Each table names its base as the second
 * template argument, and bases are registered before the classes that build on them. Only the four
 * concrete layouts get a create function, all from one template.
 */
#include <framework/luaapi/LuaApi.h>
#include <framework/markup/ZUMLNode.h>
#include <framework/ui/UIAnchorLayout.h>
#include <framework/ui/UIGridLayout.h>
#include <framework/ui/UIHorizontalLayout.h>
#include <framework/ui/UIVerticalLayout.h>
#include <framework/ui/UIWidget.h>

namespace {

// A new layout whose parent widget is the argument; it is not installed on that widget.
template<class L> auto creator()
{
    // The lambda captures nothing, so one template serves each layout type whose constructor
    // accepts a parent widget.
    return [](const UIWidgetPtr& parent) { return stdext::make_shared_object<L>(parent); };
}

} // namespace

void luaapi::registerUILayout()
{
    ClassTable<UILayout, LuaObject> layout;
    layout.bind(LUA_MEMBER(UILayout, update));
    layout.bind(LUA_MEMBER(UILayout, updateLater));
    layout.bind(LUA_MEMBER(UILayout, applyStyle));
    layout.bind(LUA_MEMBER(UILayout, addWidget));
    layout.bind(LUA_MEMBER(UILayout, removeWidget));
    layout.bind(LUA_MEMBER(UILayout, disableUpdates));
    layout.bind(LUA_MEMBER(UILayout, enableUpdates));
    layout.bind(LUA_MEMBER(UILayout, setParent));
    layout.bind(LUA_MEMBER(UILayout, getParentWidget));
    layout.bind(LUA_MEMBER(UILayout, isUpdateDisabled));
    layout.bind(LUA_MEMBER(UILayout, isUpdating));
    // These queries let a script that holds a layout only as a UILayout find out which kind it is.
    layout.bind(LUA_MEMBER(UILayout, isUIAnchorLayout));
    layout.bind(LUA_MEMBER(UILayout, isUIBoxLayout));
    layout.bind(LUA_MEMBER(UILayout, isUIHorizontalLayout));
    layout.bind(LUA_MEMBER(UILayout, isUIVerticalLayout));
    layout.bind(LUA_MEMBER(UILayout, isUIGridLayout));

    // With its base's names, a vertical layout answers its own two methods, the two bound here and
    // UILayout's sixteen. There is no create, so scripts make one of the derived boxes instead.
    ClassTable<UIBoxLayout, UILayout> box;
    box.bind(LUA_MEMBER(UIBoxLayout, setSpacing));
    box.bind(LUA_MEMBER(UIBoxLayout, setFitChildren));

    ClassTable<UIVerticalLayout, UIBoxLayout> vertical;
    vertical.staticFunction("create", creator<UIVerticalLayout>());
    vertical.bind(LUA_MEMBER(UIVerticalLayout, setAlignBottom));
    vertical.bind(LUA_MEMBER(UIVerticalLayout, isAlignBottom));

    ClassTable<UIHorizontalLayout, UIBoxLayout> horizontal;
    horizontal.staticFunction("create", creator<UIHorizontalLayout>());
    // The alignment can be set but not read back, unlike the vertical layout's setAlignBottom.
    horizontal.bind(LUA_MEMBER(UIHorizontalLayout, setAlignRight));

    // The base is UILayout and not UIBoxLayout, so setSpacing and setFitChildren are not
    // inherited; the grid has setCellSpacing for its own spacing.
    ClassTable<UIGridLayout, UILayout> grid;
    grid.staticFunction("create", creator<UIGridLayout>());
    grid.bind(LUA_MEMBER(UIGridLayout, setCellSize));
    grid.bind(LUA_MEMBER(UIGridLayout, setCellWidth));
    grid.bind(LUA_MEMBER(UIGridLayout, setCellHeight));
    grid.bind(LUA_MEMBER(UIGridLayout, setCellSpacing));
    grid.bind(LUA_MEMBER(UIGridLayout, setFlow));
    grid.bind(LUA_MEMBER(UIGridLayout, setNumColumns));
    grid.bind(LUA_MEMBER(UIGridLayout, setNumLines));
    grid.bind(LUA_MEMBER(UIGridLayout, getNumColumns));
    grid.bind(LUA_MEMBER(UIGridLayout, getNumLines));
    grid.bind(LUA_MEMBER(UIGridLayout, getCellSize));
    grid.bind(LUA_MEMBER(UIGridLayout, getCellSpacing));
    // The same virtual operation as UILayout's, registered on the grid as well.
    grid.bind("isUIGridLayout", &UILayout::isUIGridLayout);

    ClassTable<UIAnchorLayout, UILayout> anchor;
    anchor.staticFunction("create", creator<UIAnchorLayout>());
    anchor.bind(LUA_MEMBER(UIAnchorLayout, removeAnchors));
    anchor.bind(LUA_MEMBER(UIAnchorLayout, centerIn));
    anchor.bind(LUA_MEMBER(UIAnchorLayout, fill));
}
