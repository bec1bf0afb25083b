/*
 * Lets scripts create a widget that shows an item, given either as an item object or by its id,
 * count and sub-type.
 */
#include <client/luaapi/ClientLuaApi.h>
#include <client/view/UIItem.h>
#include <client/world/Item.h>

void clientapi::registerUIItem()
{
    ClassTable<UIItem, UIWidget> table;
    table.staticFunction("create", [] { return stdext::make_shared_object<UIItem>(); });
    table.bind(LUA_MEMBER(UIItem, setItemId));
    table.bind(LUA_MEMBER(UIItem, setItemCount));
    table.bind(LUA_MEMBER(UIItem, setItemSubType));
    table.bind(LUA_MEMBER(UIItem, setItemVisible));
    // Takes a whole item object, where setItemId and its neighbours set single values. Item.h is
    // included for this and getItem.
    table.bind(LUA_MEMBER(UIItem, setItem));
    table.bind(LUA_MEMBER(UIItem, setVirtual));
    // No getter is bound for this switch or for the item shader, unlike setVirtual and
    // setItemVisible.
    table.bind(LUA_MEMBER(UIItem, setShowCount));
    table.bind(LUA_MEMBER(UIItem, setItemShader));
    table.bind(LUA_MEMBER(UIItem, clearItem));
    table.bind(LUA_MEMBER(UIItem, getItemId));
    table.bind(LUA_MEMBER(UIItem, getItemCount));
    table.bind(LUA_MEMBER(UIItem, getItemSubType));
    table.bind(LUA_MEMBER(UIItem, getItemCountOrSubType));
    table.bind(LUA_MEMBER(UIItem, getItem));
    table.bind(LUA_MEMBER(UIItem, isVirtual));
    table.bind(LUA_MEMBER(UIItem, isItemVisible));
}
