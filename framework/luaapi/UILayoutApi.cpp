#include <framework/luaapi/LuaApi.h>
#include <framework/ui/UIAnchorLayout.h>

void luaapi::registerUILayout()
{
    // No names yet (layouts place nothing so far), but a widget can hand its layout to a script.
    ClassTable<UILayout, LuaObject> layout;
    ClassTable<UIAnchorLayout, UILayout> anchorLayout;
}
