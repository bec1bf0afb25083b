#include <framework/luaapi/LuaApi.h>

void luaapi::registerParticles()
{
    // No particle system stands behind the table: the name is taken and ignored.
    g_lua.newGlobalTable("g_particles");
    g_lua.addStaticFunction("g_particles", "importParticle", luabinder::bind_fun([](const std::string&) {}));
}
