/*
 * Lets scripts create a progress rectangle and set or read its percentage; everything else comes
 * from UIWidget.
 */
#include <client/luaapi/ClientLuaApi.h>
#include <client/view/UIProgressRect.h>

void clientapi::registerUIProgressRect()
{
    ClassTable<UIProgressRect, UIWidget> table;
    table.staticFunction("create", [] { return stdext::make_shared_object<UIProgressRect>(); });
    table.bind(LUA_MEMBER(UIProgressRect, setPercent));
    table.bind(LUA_MEMBER(UIProgressRect, getPercent));
}
