#include <client/luaapi/ClientLuaApi.h>
#include <client/session/Game.h>
#include <client/session/ProtocolGame.h>
#include <client/world/Container.h>
#include <client/world/LocalPlayer.h>
#include <framework/stdext/exception.h>
#include <stdexcept>

namespace {

// A feature index outside the set is a script's mistake: it becomes an ordinary Lua error with the bit
// set's own text, where any other standard exception would be a critical error that ends the client.
template<class F> auto featureCall(const F& call)
{
    try {
        return call();
    } catch (const std::out_of_range& e) {
        throw stdext::exception(e.what());
    }
}

} // namespace

void clientapi::registerGame()
{
    SingletonTable<Game> table("g_game", g_game);
    table.bind(LUA_MEMBER(Game, loginWorld));
    table.bind(LUA_MEMBER(Game, playRecord));
    table.bind(LUA_MEMBER(Game, cancelLogin));
    table.bind(LUA_MEMBER(Game, forceLogout));
    table.bind(LUA_MEMBER(Game, safeLogout));
    table.bind(LUA_MEMBER(Game, findItemInContainers));
    table.bind(LUA_MEMBER(Game, getUnjustifiedPoints));
    table.bind(LUA_MEMBER(Game, getOpenPvpSituations));
    table.bind(LUA_MEMBER(Game, debugReport));
    table.bind(LUA_MEMBER(Game, ping));
    table.bind(LUA_MEMBER(Game, setPingDelay));
    table.bind(LUA_MEMBER(Game, canPerformGameAction));
    table.bind(LUA_MEMBER(Game, canReportBugs));
    table.bind(LUA_MEMBER(Game, checkBotProtection));
    table.bind(LUA_MEMBER(Game, isOnline));
    table.bind(LUA_MEMBER(Game, isLogging));
    table.bind(LUA_MEMBER(Game, isDead));
    table.bind(LUA_MEMBER(Game, isConnectionOk));
    table.bind(LUA_MEMBER(Game, getPing));
    table.bind(LUA_MEMBER(Game, getContainer));
    table.bind(LUA_MEMBER(Game, getContainers));
    table.bind(LUA_MEMBER(Game, getVips));
    table.bind(LUA_MEMBER(Game, getServerBeat));
    table.bind(LUA_MEMBER(Game, getLocalPlayer));
    table.bind(LUA_MEMBER(Game, getProtocolGame));
    table.bind(LUA_MEMBER(Game, getProtocolVersion));
    table.bind(LUA_MEMBER(Game, setProtocolVersion));
    table.bind(LUA_MEMBER(Game, getCustomProtocolVersion));
    table.bind(LUA_MEMBER(Game, setCustomProtocolVersion));
    table.bind(LUA_MEMBER(Game, getClientVersion));
    table.bind(LUA_MEMBER(Game, setClientVersion));
    table.bind(LUA_MEMBER(Game, setCustomOs));
    table.bind(LUA_MEMBER(Game, getOs));
    table.bind(LUA_MEMBER(Game, getCharacterName));
    table.bind(LUA_MEMBER(Game, getWorldName));
    table.bind(LUA_MEMBER(Game, getGMActions));
    table.function("getFeature",
                   [](Kav::GameFeature feature) { return featureCall([&] { return g_game.getFeature(feature); }); });
    table.function("setFeature", [](Kav::GameFeature feature, bool enabled) {
        featureCall([&] { g_game.setFeature(feature, enabled); });
    });
    table.function("enableFeature",
                   [](Kav::GameFeature feature) { featureCall([&] { g_game.enableFeature(feature); }); });
    table.function("disableFeature",
                   [](Kav::GameFeature feature) { featureCall([&] { g_game.disableFeature(feature); }); });
    table.bind(LUA_MEMBER(Game, resetFeatures));
    table.bind(LUA_MEMBER(Game, isGM));
    table.bind(LUA_MEMBER(Game, getLastWalkDir));
    table.bind(LUA_MEMBER(Game, setMorvoCoins));
    table.bind(LUA_MEMBER(Game, getMorvoCoins));
    table.bind(LUA_MEMBER(Game, getTransferableMorvoCoins));
    table.bind(LUA_MEMBER(Game, getMaxPreWalkingSteps));
    table.bind(LUA_MEMBER(Game, setMaxPreWalkingSteps));
    table.bind(LUA_MEMBER(Game, ignoreServerDirection));
    table.bind(LUA_MEMBER(Game, showRealDirection));
    table.bind(LUA_MEMBER(Game, enableTileThingLuaCallback));
    table.bind(LUA_MEMBER(Game, isTileThingLuaCallbackEnabled));
    table.bind(LUA_MEMBER(Game, getRecivedPacketsCount));
    table.bind(LUA_MEMBER(Game, getRecivedPacketsSize));
}
