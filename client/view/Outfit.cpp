#include <client/view/Outfit.h>

#include <client/session/Game.h>
#include <framework/scripting/LuaInterface.h>
#include <framework/scripting/LuaRecordFields.h>

namespace {

void setIntField(const char* key, int value)
{
    g_lua.pushInteger(value);
    g_lua.setField(key);
}

} // namespace

bool Outfit::hasFeature(int feature) { return g_game.getFeature(Kav::GameFeature(feature)); }

int luavalue_push(const Outfit& outfit)
{
    g_lua.checkStack(2);
    g_lua.createTable(0, 14);
    setIntField("type", outfit.getId());
    setIntField("auxType", outfit.getAuxId());
    if (Outfit::hasFeature(Outfit::FeatureAddons))
        setIntField("addons", outfit.getAddons());
    setIntField("head", outfit.getHead());
    setIntField("body", outfit.getBody());
    setIntField("legs", outfit.getLegs());
    setIntField("feet", outfit.getFeet());
    if (Outfit::hasFeature(Outfit::FeatureMounts))
        setIntField("mount", outfit.getMount());
    if (Outfit::hasFeature(Outfit::FeatureWingsAuraBirds)) {
        setIntField("wings", outfit.getWings());
        setIntField("aura", outfit.getAura());
        setIntField("birds", outfit.getBirds());
    }
    if (Outfit::hasFeature(Outfit::FeatureShaders)) {
        g_lua.pushString(outfit.getShader());
        g_lua.setField("shader");
    }
    if (Outfit::hasFeature(Outfit::FeatureBars)) {
        setIntField("healthBar", outfit.getHealthBar());
        setIntField("manaBar", outfit.getManaBar());
    }
    return 1;
}

bool luavalue_cast(int index, Outfit& outfit)
{
    if (!g_lua.isTable(index))
        return false;
    const auto field = [index](const char* key) { return static_cast<int>(luarecord::integerField(index, key)); };
    // Read in this order; a script's __index sees the same sequence of keys.
    outfit.setId(field("type"));
    outfit.setAuxId(field("auxType"));
    if (Outfit::hasFeature(Outfit::FeatureAddons))
        outfit.setAddons(field("addons"));
    outfit.setHead(field("head"));
    outfit.setBody(field("body"));
    outfit.setLegs(field("legs"));
    outfit.setFeet(field("feet"));
    if (Outfit::hasFeature(Outfit::FeatureMounts))
        outfit.setMount(field("mount"));
    if (Outfit::hasFeature(Outfit::FeatureWingsAuraBirds)) {
        outfit.setWings(field("wings"));
        outfit.setAura(field("aura"));
        outfit.setBirds(field("birds"));
    }
    outfit.setShader(luarecord::stringField(index, "shader"));
    if (Outfit::hasFeature(Outfit::FeatureBars)) {
        outfit.setHealthBar(static_cast<uint8>(field("healthBar")));
        outfit.setManaBar(static_cast<uint8>(field("manaBar")));
    }
    return true;
}
