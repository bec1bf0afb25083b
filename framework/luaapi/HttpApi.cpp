/*
 * Creates the table g_http, where plain requests, downloads and web socket calls share one Http
 * object and one cancel function.
 */
#include <framework/luaapi/LuaApi.h>
#include <framework/net/Http.h>

void luaapi::registerHttp()
{
    SingletonTable<Http> table("g_http", g_http);
    table.bind(LUA_MEMBER(Http, get));
    table.bind(LUA_MEMBER(Http, post));
    table.bind(LUA_MEMBER(Http, download));
    table.bind(LUA_MEMBER(Http, ws));
    table.bind(LUA_MEMBER(Http, wsSend));
    table.bind(LUA_MEMBER(Http, wsClose));
    table.bind(LUA_MEMBER(Http, cancel));
    table.bind(LUA_MEMBER(Http, setUserAgent));
}
