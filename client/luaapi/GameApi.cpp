/*
 * Publishes the game session to scripts as the g_game table. A script's call goes through its
 * entry to the one global Game object, and the result comes back the same way. Most entries point
 * straight at a Game method and carry that method's name. The four feature functions go through a
 * lambda and featureCall instead, which turn an index outside the set into an ordinary Lua error.
 * Objects handed to scripts, such as the local player, get their own methods from the class tables
 * that other registration functions fill.
 */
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
    // Only std::out_of_range is translated. Other exceptions pass through unchanged, so a real
    // fault inside Game is not passed off as a script's mistake.
    try {
        // This also works for calls that return nothing: the return type is then deduced as void,
        // and returning a void expression is allowed. One template thus serves both the getter and
        // the three setters.
        return call();
    } catch (const std::out_of_range& e) {
        // For a set of N bits, indexes 0 to N - 1 return normally and N is the first to arrive
        // here. The text is taken from the caught exception while it is still alive, inside the
        // handler.
        throw stdext::exception(e.what());
    }
}

} // namespace

void clientapi::registerGame()
{
    // Ties the Lua table name to the global object, so the entries below need no object from the
    // script.
    SingletonTable<Game> table("g_game", g_game);
    // A new public method of Game stays unknown to scripts until it gets a line in this list. The
    // Lua name is the C++ name, so renaming a method here or in Game changes what scripts have to
    // call.
    table.bind(LUA_MEMBER(Game, loginWorld));
    table.bind(LUA_MEMBER(Game, playRecord));
    table.bind(LUA_MEMBER(Game, cancelLogin));
    table.bind(LUA_MEMBER(Game, forceLogout));
    table.bind(LUA_MEMBER(Game, safeLogout));
    table.bind(LUA_MEMBER(Game, walk));
    table.bind(LUA_MEMBER(Game, autoWalk));
    table.bind(LUA_MEMBER(Game, turn));
    table.bind(LUA_MEMBER(Game, stop));
    table.bind(LUA_MEMBER(Game, look));
    table.bind(LUA_MEMBER(Game, move));
    // Variants of an action have names of their own, as here and with equipItemId below. A Lua
    // table key holds one function, so a second entry under the same name would replace the first.
    table.bind(LUA_MEMBER(Game, moveRaw));
    table.bind(LUA_MEMBER(Game, moveToParentContainer));
    table.bind(LUA_MEMBER(Game, rotate));
    table.bind(LUA_MEMBER(Game, wrap));
    table.bind(LUA_MEMBER(Game, use));
    table.bind(LUA_MEMBER(Game, useWith));
    table.bind(LUA_MEMBER(Game, useInventoryItem));
    table.bind(LUA_MEMBER(Game, useInventoryItemWith));
    table.bind(LUA_MEMBER(Game, findItemInContainers));
    table.bind(LUA_MEMBER(Game, open));
    table.bind(LUA_MEMBER(Game, openParent));
    table.bind(LUA_MEMBER(Game, close));
    table.bind(LUA_MEMBER(Game, refreshContainer));
    table.bind(LUA_MEMBER(Game, attack));
    table.bind(LUA_MEMBER(Game, cancelAttack));
    table.bind(LUA_MEMBER(Game, follow));
    table.bind(LUA_MEMBER(Game, cancelFollow));
    table.bind(LUA_MEMBER(Game, cancelAttackAndFollow));
    table.bind(LUA_MEMBER(Game, talk));
    table.bind(LUA_MEMBER(Game, talkChannel));
    table.bind(LUA_MEMBER(Game, talkPrivate));
    table.bind(LUA_MEMBER(Game, openPrivateChannel));
    table.bind(LUA_MEMBER(Game, requestChannels));
    table.bind(LUA_MEMBER(Game, joinChannel));
    table.bind(LUA_MEMBER(Game, leaveChannel));
    table.bind(LUA_MEMBER(Game, closeNpcChannel));
    table.bind(LUA_MEMBER(Game, openOwnChannel));
    table.bind(LUA_MEMBER(Game, inviteToOwnChannel));
    table.bind(LUA_MEMBER(Game, excludeFromOwnChannel));
    table.bind(LUA_MEMBER(Game, partyInvite));
    table.bind(LUA_MEMBER(Game, partyJoin));
    table.bind(LUA_MEMBER(Game, partyRevokeInvitation));
    table.bind(LUA_MEMBER(Game, partyPassLeadership));
    table.bind(LUA_MEMBER(Game, partyLeave));
    table.bind(LUA_MEMBER(Game, partyShareExperience));
    table.bind(LUA_MEMBER(Game, requestOutfit));
    table.bind(LUA_MEMBER(Game, changeOutfit));
    table.bind(LUA_MEMBER(Game, addVip));
    table.bind(LUA_MEMBER(Game, removeVip));
    table.bind(LUA_MEMBER(Game, editVip));
    table.bind(LUA_MEMBER(Game, setChaseMode));
    table.bind(LUA_MEMBER(Game, setFightMode));
    table.bind(LUA_MEMBER(Game, setPVPMode));
    table.bind(LUA_MEMBER(Game, setSafeFight));
    // The three modes are read and set under matching names; the safe-fight flag is set by
    // setSafeFight and read by isSafeFight.
    table.bind(LUA_MEMBER(Game, getChaseMode));
    table.bind(LUA_MEMBER(Game, getFightMode));
    table.bind(LUA_MEMBER(Game, getPVPMode));
    table.bind(LUA_MEMBER(Game, getUnjustifiedPoints));
    table.bind(LUA_MEMBER(Game, getOpenPvpSituations));
    table.bind(LUA_MEMBER(Game, isSafeFight));
    table.bind(LUA_MEMBER(Game, inspectNpcTrade));
    table.bind(LUA_MEMBER(Game, buyItem));
    table.bind(LUA_MEMBER(Game, sellItem));
    table.bind(LUA_MEMBER(Game, closeNpcTrade));
    table.bind(LUA_MEMBER(Game, requestTrade));
    table.bind(LUA_MEMBER(Game, inspectTrade));
    table.bind(LUA_MEMBER(Game, acceptTrade));
    table.bind(LUA_MEMBER(Game, rejectTrade));
    table.bind(LUA_MEMBER(Game, openRuleViolation));
    table.bind(LUA_MEMBER(Game, closeRuleViolation));
    table.bind(LUA_MEMBER(Game, cancelRuleViolation));
    table.bind(LUA_MEMBER(Game, reportBug));
    table.bind(LUA_MEMBER(Game, reportRuleViolation));
    table.bind(LUA_MEMBER(Game, debugReport));
    table.bind(LUA_MEMBER(Game, editText));
    table.bind(LUA_MEMBER(Game, editList));
    table.bind(LUA_MEMBER(Game, requestQuestLog));
    table.bind(LUA_MEMBER(Game, requestQuestLine));
    table.bind(LUA_MEMBER(Game, equipItem));
    table.bind(LUA_MEMBER(Game, equipItemId));
    table.bind(LUA_MEMBER(Game, mount));
    table.bind(LUA_MEMBER(Game, setOutfitExtensions));
    table.bind(LUA_MEMBER(Game, requestItemInfo));
    table.bind(LUA_MEMBER(Game, ping));
    table.bind(LUA_MEMBER(Game, setPingDelay));
    table.bind(LUA_MEMBER(Game, changeMapAwareRange));
    table.bind(LUA_MEMBER(Game, canPerformGameAction));
    table.bind(LUA_MEMBER(Game, canReportBugs));
    table.bind(LUA_MEMBER(Game, checkBotProtection));
    table.bind(LUA_MEMBER(Game, isOnline));
    table.bind(LUA_MEMBER(Game, isLogging));
    table.bind(LUA_MEMBER(Game, isDead));
    table.bind(LUA_MEMBER(Game, isAttacking));
    table.bind(LUA_MEMBER(Game, isFollowing));
    table.bind(LUA_MEMBER(Game, isConnectionOk));
    table.bind(LUA_MEMBER(Game, getPing));
    table.bind(LUA_MEMBER(Game, getContainer));
    table.bind(LUA_MEMBER(Game, getContainers));
    table.bind(LUA_MEMBER(Game, getVips));
    table.bind(LUA_MEMBER(Game, getAttackingCreature));
    table.bind(LUA_MEMBER(Game, getFollowingCreature));
    table.bind(LUA_MEMBER(Game, getServerBeat));
    // The methods a script can call on the result come from registerLocalPlayer and the classes it
    // builds on, not from this table.
    table.bind(LUA_MEMBER(Game, getLocalPlayer));
    table.bind(LUA_MEMBER(Game, getProtocolGame));
    // Protocol version, custom protocol version and client version are three separate settings,
    // each with its own getter and setter. A script that switches versions has to decide on each
    // of them.
    table.bind(LUA_MEMBER(Game, getProtocolVersion));
    table.bind(LUA_MEMBER(Game, setProtocolVersion));
    table.bind(LUA_MEMBER(Game, getCustomProtocolVersion));
    table.bind(LUA_MEMBER(Game, setCustomProtocolVersion));
    table.bind(LUA_MEMBER(Game, getClientVersion));
    table.bind(LUA_MEMBER(Game, setClientVersion));
    // The names do not form a pair: scripts set a custom value but read it through getOs, and
    // there is no setOs or getCustomOs here.
    table.bind(LUA_MEMBER(Game, setCustomOs));
    table.bind(LUA_MEMBER(Game, getOs));
    table.bind(LUA_MEMBER(Game, getCharacterName));
    table.bind(LUA_MEMBER(Game, getWorldName));
    table.bind(LUA_MEMBER(Game, getGMActions));
    // Bound as a lambda so that the call can be wrapped; a plain member pointer would let the
    // exception go past featureCall. The lambda takes just the feature, which means scripts pass
    // the index as the first argument. That argument is converted before the lambda starts, so an
    // error in the conversion is not handled by featureCall.
    table.function("getFeature",
                   [](Kav::GameFeature feature) { return featureCall([&] { return g_game.getFeature(feature); }); });
    table.function("setFeature", [](Kav::GameFeature feature, bool enabled) {
        // Capturing by reference is valid because featureCall runs the inner lambda before it
        // returns, while both parameters still exist. It must not store the call for later.
        featureCall([&] { g_game.setFeature(feature, enabled); });
    });
    // Takes no flag, unlike setFeature, but needs the same wrapping because it also passes an
    // index on to Game.
    table.function("enableFeature",
                   [](Kav::GameFeature feature) { featureCall([&] { g_game.enableFeature(feature); }); });
    table.function("disableFeature",
                   [](Kav::GameFeature feature) { featureCall([&] { g_game.disableFeature(feature); }); });
    // Bound directly, as it receives no feature index that could be out of range.
    table.bind(LUA_MEMBER(Game, resetFeatures));
    table.bind(LUA_MEMBER(Game, isGM));
    table.bind(LUA_MEMBER(Game, answerModalDialog));
    table.bind(LUA_MEMBER(Game, browseField));
    table.bind(LUA_MEMBER(Game, seekInContainer));
    table.bind(LUA_MEMBER(Game, getLastWalkDir));
    table.bind(LUA_MEMBER(Game, buyStoreOffer));
    table.bind(LUA_MEMBER(Game, requestTransactionHistory));
    table.bind(LUA_MEMBER(Game, requestStoreOffers));
    table.bind(LUA_MEMBER(Game, openStore));
    table.bind(LUA_MEMBER(Game, transferCoins));
    table.bind(LUA_MEMBER(Game, openTransactionHistory));
    table.bind(LUA_MEMBER(Game, preyAction));
    table.bind(LUA_MEMBER(Game, preyRequest));
    table.bind(LUA_MEMBER(Game, applyImbuement));
    table.bind(LUA_MEMBER(Game, clearImbuement));
    table.bind(LUA_MEMBER(Game, closeImbuingWindow));
    table.bind(LUA_MEMBER(Game, setMorvoCoins));
    // One setter stands against two getters: the transferable amount has no setter of its own in
    // this table.
    table.bind(LUA_MEMBER(Game, getMorvoCoins));
    table.bind(LUA_MEMBER(Game, getTransferableMorvoCoins));
    table.bind(LUA_MEMBER(Game, getMaxPreWalkingSteps));
    table.bind(LUA_MEMBER(Game, setMaxPreWalkingSteps));
    table.bind(LUA_MEMBER(Game, ignoreServerDirection));
    table.bind(LUA_MEMBER(Game, showRealDirection));
    table.bind(LUA_MEMBER(Game, enableTileThingLuaCallback));
    table.bind(LUA_MEMBER(Game, isTileThingLuaCallbackEnabled));
    // The entry takes its spelling from the Game method, so correcting the spelling there would
    // remove the name scripts look up.
    table.bind(LUA_MEMBER(Game, getRecivedPacketsCount));
    table.bind(LUA_MEMBER(Game, getRecivedPacketsSize));
}
