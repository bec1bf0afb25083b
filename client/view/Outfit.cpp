/*
 * Converts an Outfit to a Lua table and back. Both directions address fields by enum position in
 * one shared key list, so the enum and the list must change together. The push leaves out keys
 * whose game feature is off, and the cast overwrites an existing outfit field by field. Category
 * and the centring flag are in neither direction, so a cast leaves them as they were.
 */
#include <client/session/Game.h>
#include <client/view/Outfit.h>
#include <framework/scripting/LuaInterface.h>
#include <framework/scripting/LuaRecordFields.h>

namespace {

// In the order of the table's keys.
enum OutfitKey
{
    KeyType,
    KeyAuxType,
    KeyAddons,
    KeyHead,
    KeyBody,
    KeyLegs,
    KeyFeet,
    KeyMount,
    KeyWings,
    KeyAura,
    KeyBirds,
    KeyShader,
    KeyHealthBar,
    KeyManaBar
};

luarecord::RecordKeys& outfitKeys()
{
    // Built on the first call and kept for later conversions; position matters, e.g. KeyHead is 3
    // and must find "head" at index 3.
    static luarecord::RecordKeys keys{"type",  "auxType", "addons", "head", "body",   "legs",      "feet",
                                      "mount", "wings",   "aura",   "birds", "shader", "healthBar", "manaBar"};
    return keys;
}

} // namespace

int luavalue_push(const Outfit& outfit)
{
    g_lua.checkStack(1);
    // Sized for all 14 keys; with features off some of that room stays unused.
    g_lua.createTable(0, 14);
    luarecord::RecordKeys& keys = outfitKeys();
    keys.setInteger(KeyType, outfit.getId());
    keys.setInteger(KeyAuxType, outfit.getAuxId());
    if (g_game.getFeature(Kav::GamePlayerAddons)) keys.setInteger(KeyAddons, outfit.getAddons());
    keys.setInteger(KeyHead, outfit.getHead());
    keys.setInteger(KeyBody, outfit.getBody());
    keys.setInteger(KeyLegs, outfit.getLegs());
    keys.setInteger(KeyFeet, outfit.getFeet());
    if (g_game.getFeature(Kav::GamePlayerMounts)) keys.setInteger(KeyMount, outfit.getMount());
    if (g_game.getFeature(Kav::GameWingsAuraBirds)) {
        keys.setInteger(KeyWings, outfit.getWings());
        keys.setInteger(KeyAura, outfit.getAura());
        keys.setInteger(KeyBirds, outfit.getBirds());
    }
    if (g_game.getFeature(Kav::GameOutfitShaders)) keys.setString(KeyShader, outfit.getShader());
    if (g_game.getFeature(Kav::GameOutfitBars)) {
        keys.setInteger(KeyHealthBar, outfit.getHealthBar());
        keys.setInteger(KeyManaBar, outfit.getManaBar());
    }
    return 1;
}

bool luavalue_cast(int index, Outfit& outfit)
{
    // Refused before any setter runs, so the outfit is unchanged on false.
    if (!g_lua.isTable(index)) return false;
    const luarecord::RecordKeys::Reader keys = outfitKeys().read(index);
    const auto field = [&keys](OutfitKey key) { return static_cast<int>(keys.integer(key)); };
    // Read in this order; a script's __index sees the same sequence of keys.
    outfit.setId(field(KeyType));
    outfit.setAuxId(field(KeyAuxType));
    if (g_game.getFeature(Kav::GamePlayerAddons)) outfit.setAddons(field(KeyAddons));
    outfit.setHead(field(KeyHead));
    outfit.setBody(field(KeyBody));
    outfit.setLegs(field(KeyLegs));
    outfit.setFeet(field(KeyFeet));
    if (g_game.getFeature(Kav::GamePlayerMounts)) outfit.setMount(field(KeyMount));
    if (g_game.getFeature(Kav::GameWingsAuraBirds)) {
        outfit.setWings(field(KeyWings));
        outfit.setAura(field(KeyAura));
        outfit.setBirds(field(KeyBirds));
    }
    // Not behind the feature switch, unlike the push: a table without the key clears the shader.
    outfit.setShader(keys.text(KeyShader));
    if (g_game.getFeature(Kav::GameOutfitBars)) {
        // The setter takes an int, so this cast is what keeps the number in 0..255: 300 becomes
        // 44, and -1 becomes 255.
        outfit.setHealthBar(static_cast<uint8>(field(KeyHealthBar)));
        outfit.setManaBar(static_cast<uint8>(field(KeyManaBar)));
    }
    return true;
}
