#include <client/luaapi/ClientLuaApi.h>
#include <client/world/AnimatedText.h>

// No create: scripts get animated texts from the map.
void clientapi::registerAnimatedText()
{
    ClassTable<AnimatedText, Thing> table;
    table.bind(LUA_MEMBER(AnimatedText, getText));
    table.bind(LUA_MEMBER(AnimatedText, getOffset));
    table.bind(LUA_MEMBER(AnimatedText, getColor));
}
