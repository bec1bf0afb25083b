/*
 * Creates the table g_fonts, through which scripts import fonts, test for them, clear them and
 * choose the default.
 */
#include <framework/graphics/FontManager.h>
#include <framework/luaapi/LuaApi.h>

void luaapi::registerFonts()
{
    SingletonTable<FontManager> table("g_fonts", g_fonts);
    table.bind(LUA_MEMBER(FontManager, clearFonts));
    table.bind(LUA_MEMBER(FontManager, importFont));
    table.bind(LUA_MEMBER(FontManager, fontExists));
    table.bind(LUA_MEMBER(FontManager, setDefaultFont));
}
