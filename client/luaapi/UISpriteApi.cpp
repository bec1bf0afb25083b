/*
 * Lets scripts create a widget that shows one sprite, chosen by id. They can colour it, clear it
 * and ask whether one is set.
 */
#include <client/luaapi/ClientLuaApi.h>
#include <client/view/UISprite.h>

void clientapi::registerUISprite()
{
    ClassTable<UISprite, UIWidget> table;
    table.staticFunction("create", [] { return stdext::make_shared_object<UISprite>(); });
    table.bind(LUA_MEMBER(UISprite, setSpriteId));
    table.bind(LUA_MEMBER(UISprite, clearSprite));
    table.bind(LUA_MEMBER(UISprite, getSpriteId));
    table.bind(LUA_MEMBER(UISprite, setSpriteColor));
    table.bind(LUA_MEMBER(UISprite, hasSprite));
}
