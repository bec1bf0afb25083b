#include <client/session/Game.h>
#include <client/view/Outfit.h>
#include <framework/scripting/LuaInterface.h>
#include <framework/scripting/LuaRecordFields.h>

int luavalue_push(const Outfit& outfit)
{
    g_lua.checkStack(2);
    g_lua.createTable(0, 14);
    luarecord::setIntegerField("type", outfit.getId());
    luarecord::setIntegerField("auxType", outfit.getAuxId());
    if (g_game.getFeature(Kav::GamePlayerAddons)) luarecord::setIntegerField("addons", outfit.getAddons());
    luarecord::setIntegerField("head", outfit.getHead());
    luarecord::setIntegerField("body", outfit.getBody());
    luarecord::setIntegerField("legs", outfit.getLegs());
    luarecord::setIntegerField("feet", outfit.getFeet());
    if (g_game.getFeature(Kav::GamePlayerMounts)) luarecord::setIntegerField("mount", outfit.getMount());
    if (g_game.getFeature(Kav::GameWingsAuraBirds)) {
        luarecord::setIntegerField("wings", outfit.getWings());
        luarecord::setIntegerField("aura", outfit.getAura());
        luarecord::setIntegerField("birds", outfit.getBirds());
    }
    if (g_game.getFeature(Kav::GameOutfitShaders)) {
        g_lua.pushString(outfit.getShader());
        g_lua.setField("shader");
    }
    if (g_game.getFeature(Kav::GameOutfitBars)) {
        luarecord::setIntegerField("healthBar", outfit.getHealthBar());
        luarecord::setIntegerField("manaBar", outfit.getManaBar());
    }
    return 1;
}

bool luavalue_cast(int index, Outfit& outfit)
{
    if (!g_lua.isTable(index)) return false;
    const auto field = [index](const char* key) { return static_cast<int>(luarecord::integerField(index, key)); };
    // Read in this order; a script's __index sees the same sequence of keys.
    outfit.setId(field("type"));
    outfit.setAuxId(field("auxType"));
    if (g_game.getFeature(Kav::GamePlayerAddons)) outfit.setAddons(field("addons"));
    outfit.setHead(field("head"));
    outfit.setBody(field("body"));
    outfit.setLegs(field("legs"));
    outfit.setFeet(field("feet"));
    if (g_game.getFeature(Kav::GamePlayerMounts)) outfit.setMount(field("mount"));
    if (g_game.getFeature(Kav::GameWingsAuraBirds)) {
        outfit.setWings(field("wings"));
        outfit.setAura(field("aura"));
        outfit.setBirds(field("birds"));
    }
    outfit.setShader(luarecord::stringField(index, "shader"));
    if (g_game.getFeature(Kav::GameOutfitBars)) {
        outfit.setHealthBar(static_cast<uint8>(field("healthBar")));
        outfit.setManaBar(static_cast<uint8>(field("manaBar")));
    }
    return true;
}
