#include <client/luaapi/ClientLuaApi.h>
#include <client/view/UIMapAnchorLayout.h>

// No names of its own: registered so that the minimap's layout reaches scripts as what it is.
void clientapi::registerUIMapAnchorLayout()
{
    ClassTable<UIMapAnchorLayout, UIAnchorLayout> table;
}
