#include <client/luaapi/ClientLuaApi.h>
#include <client/world/Effect.h>

void clientapi::registerEffect()
{
    ClassTable<Effect, Thing> table;
    table.staticFunction("create", [] { return EffectPtr(new Effect); });
    table.bind(LUA_MEMBER(Effect, setId)); // the effect's override: other things are refused here
}
