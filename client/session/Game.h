#pragma once

// The game session singleton g_game: the state of one session with a game world (the local player,
// the attack and follow targets, the protocol, the open containers and VIPs, the online and dead
// flags, combat modes, pings, names) and what outlives sessions (the feature switches, the versions,
// the delays and the scripts' switches). Scripts reach it as the Lua table "g_game" and hear from it
// through that table's "on..." fields (raiseCallback, GameCallbacks.h). Logic thread only.
// The implementation is split by topic: Game.cpp (state and reset), GameFeatures.cpp (feature
// switches and versions), GameRules.cpp (the game-action and bot-protection rules), GameSession.cpp
// (login, replay, the ends of a session and the login-phase handlers), GamePing.cpp (pings and the
// connection check), and the player's actions: GameWalk.cpp, GameCombat.cpp, GameUse.cpp and
// GameActions<Topic>.cpp.
// The handlers of the server's messages about the session are in GameHandlers<Topic>.cpp.
#include <bitset>
#include <client/declarations.h>
#include <client/session/GameFeature.h>
#include <client/session/GameTypes.h>
#include <client/session/MessageMode.h>
#include <client/world/Position.h>
#include <framework/core/declarations.h>
#include <map>
#include <string>
#include <vector>

namespace boost::system {
class error_code;
}

class Outfit;

class Game
{
public:
    Game();
    ~Game();
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    // --- life of the singleton and of a session's state

    // Both bring the session state back to its start (resetGameStates); terminate then also lets go
    // of the protocol, without disconnecting it and without telling scripts.
    void init();
    void terminate();
    // Back to the state of no session. The protocol, the feature switches, the versions, the names,
    // the ping delays, the pre-walk limit, the open-PVP count, the custom OS, the connection-failing
    // flag and the scripts' three switches stay as they are.
    void resetGameStates();

    // Raises g_game.<field>(args...) for scripts and drops its results: a missing field is skipped,
    // script errors are logged and never reach the caller; timed as "g_game:<field>". Defined in
    // GameCallbacks.h, which the handlers include.
    template<typename... T> void raiseCallback(const std::string& field, const T&... args);

    // --- a session's life (GameSession.cpp)

    // Starts a session: a new local player named `characterName` and a new protocol that connects and
    // logs in; a record-file name writes the session to "records/<name>". Throws, changing nothing,
    // while a session exists or without a protocol version.
    void loginWorld(const std::string& account, const std::string& password, const std::string& worldName,
                    const std::string& worldHost, int worldPort, const std::string& characterName,
                    const std::string& authenticatorToken, const std::string& sessionKey,
                    const std::string& recordFile);
    // Replays "records/<file>" as a session of "Player" in the world "Record".
    void playRecord(const std::string& file);
    // The three ends: cancelLogin at any time, forceLogout and safeLogout only online. safeLogout asks
    // the server and waits for it to close the connection; the other two end the session at once.
    void cancelLogin();
    void forceLogout();
    void safeLogout();
    void ping();
    // False without a protocol; otherwise false only while a connected connection has been silent
    // for 5 seconds (on the frame clock).
    bool isConnectionOk() const;
    void debugReport(const std::string& a, const std::string& b, const std::string& c, const std::string& d);

    LocalPlayerPtr getLocalPlayer() const;
    ProtocolGamePtr getProtocolGame() const;
    // The open container with that id; null (and nothing added) when none is open under it.
    ContainerPtr getContainer(int id) const;
    // A copy, keyed by container id.
    std::map<int, ContainerPtr> getContainers() const;
    // The first item with that id and sub-type (-1 for any) in the open containers, by ascending id.
    ItemPtr findItemInContainers(uint32 itemId, int subType) const;
    // The protocol's counts of received messages and bytes; 0 without a protocol. Spelled as
    // scripts know them.
    int getRecivedPacketsCount() const;
    int getRecivedPacketsSize() const;
    // The operating-system code sent at login: the custom one when set, else the running system's.
    int getOs() const;

    // --- handlers of the login phase and of the session's end, called by the protocol

    void processLogin();
    // Tells scripts, then answers with the enter-game message.
    void processPendingGame();
    void processEnterGame();
    // Online: the combat modes go to the server, scripts hear "onGameStart", the pings and the
    // connection check start.
    void processGameStart();
    void processGameEnd();
    void processConnectionError(const boost::system::error_code& error);
    void processLoginError(const std::string& error);
    void processLoginAdvice(const std::string& message);
    void processLoginWait(const std::string& message, int time);
    // unknown: the server does not know the authenticator token.
    void processLoginToken(bool unknown);
    void processUpdateNeeded(const std::string& signature);
    // A ping of the server, answered at once.
    void processPing();
    // The answer to the client's plain ping, and to a numbered one.
    void processPingBack();
    void processNewPingBack(uint32 pingId);

    // --- what the map and creature messages ask of the session (GameWorldMessages.cpp)

    // "onPlayerHelpersUpdate"(helpers).
    void processPlayerHelpers(int helpers);
    // With feature 22 every letter that starts the name or follows a space upper-cased; else unchanged.
    std::string formatCreatureName(const std::string& name) const;
    // The login answer's values.
    void setServerBeat(int beat) { m_serverBeat = beat; }
    void setCanReportBugs(bool enable) { m_canReportBugs = enable; }

    // --- handlers of the server's messages about the session (GameHandlers<Topic>.cpp). Each updates
    // the session or the world and tells scripts through its g_game callback. A list of records
    // reaches scripts as an array of arrays, a position as {x, y, z}, a null object as nil.

    // The player and its walking, combat and modes (GameHandlersPlayer.cpp).
    void processInventoryChange(int slot, const ItemPtr& item);
    void processWalkCancel(Kav::Direction direction);
    void processNewWalkCancel(Kav::Direction direction);
    void processPredictiveWalkCancel(const Position& position, Kav::Direction direction);
    void processWalkId(uint32 walkId);
    // sequence: 0 when the message carries none.
    void processAttackCancel(uint32 sequence);
    void processUnjustifiedPoints(const UnjustifiedPoints& points);
    void processOpenPvpSituations(int count);
    void processPlayerModes(Kav::FightModes fightMode, Kav::ChaseModes chaseMode, bool safeFight,
                            Kav::PVPModes pvpMode);
    void processGMActions(const std::vector<uint8>& actions);
    // Dead for the rest of the session: the player stops and game actions are refused.
    void processDeath(int deathType, int penalty);

    // Windows the server opens (GameHandlersWindows.cpp).
    void processTutorialHint(int hintId);
    void processAddAutomapFlag(const Position& position, int icon, const std::string& description);
    void processRemoveAutomapFlag(const Position& position, int icon, const std::string& description);
    void processEditText(uint32 windowId, int itemId, int maxLength, const std::string& text, const std::string& writer,
                         const std::string& date);
    void processEditList(uint32 windowId, int listType, const std::string& text);
    void processModalDialog(uint32 id, const std::string& title, const std::string& message,
                            const std::vector<IdName>& buttons, int enterButton, int escapeButton,
                            const std::vector<IdName>& choices, bool priority);
    void processQuestLog(const std::vector<QuestEntry>& quests);
    void processQuestLine(int questId, const std::vector<QuestMission>& missions);
    // The six id-name lists in the order the server sends them: wings, auras, the list every
    // generation sends, shaders, health bars, mana bars.
    void processOpenOutfitWindow(const Outfit& currentOutfit, const std::vector<OutfitOffer>& outfits,
                                 const std::vector<IdName>& mounts, const std::vector<IdName>& wings,
                                 const std::vector<IdName>& auras, const std::vector<IdName>& extras,
                                 const std::vector<IdName>& shaders, const std::vector<IdName>& healthBars,
                                 const std::vector<IdName>& manaBars);

    // Channels, talk and VIPs (GameHandlersChat.cpp).
    void processOpenChannel(int channelId, const std::string& name);
    void processOpenOwnPrivateChannel(int channelId, const std::string& name);
    void processOpenPrivateChannel(const std::string& name);
    void processCloseChannel(int channelId);
    void processChannelList(const std::vector<IdName>& channels);
    void processTalk(const std::string& name, int level, Kav::MessageMode mode, const std::string& text, int channelId,
                     const Position& position);
    void processTextMessage(Kav::MessageMode mode, const std::string& text);
    void processRuleViolationChannel(int channelId);
    void processRuleViolationRemove(const std::string& name);
    void processRuleViolationCancel(const std::string& name);
    void processRuleViolationLock();
    void processVipAdd(int id, const std::string& name, uint32 status, const std::string& description, int iconId,
                       bool notifyLogin);
    // An id never added gets an entry with empty name and description first.
    void processVipStateChange(int id, uint32 status);

    // Trades and containers (GameHandlersContainers.cpp). Offers are (item, name, weight, buy price,
    // sell price), goods (item, amount).
    void processOpenNpcTrade(const std::vector<std::tuple<ItemPtr, std::string, int, int64, int64>>& offers);
    void processPlayerGoods(uint64 money, const std::vector<std::tuple<ItemPtr, int>>& goods);
    void processCloseNpcTrade();
    void processOwnTrade(const std::string& name, const std::vector<ItemPtr>& items);
    void processCounterTrade(const std::string& name, const std::vector<ItemPtr>& items);
    void processCloseTrade();
    // Replaces a container open under the id: the new one opens (told of the old one) before the old
    // one closes.
    void processOpenContainer(int containerId, const ItemPtr& containerItem, const std::string& name, int capacity,
                              bool hasParent, const std::vector<ItemPtr>& items, bool isUnlocked, bool hasPages,
                              int containerSize, int firstIndex);
    // These four ignore an id with no open container.
    void processCloseContainer(int containerId);
    void processContainerAddItem(int containerId, const ItemPtr& item, int slot);
    void processContainerUpdateItem(int containerId, int slot, const ItemPtr& item);
    void processContainerRemoveItem(int containerId, int slot, const ItemPtr& lastItem);

    // --- the game-action and bot-protection rules

    // Online, with a living local player, not dead, over a connected protocol, and allowed by the
    // bot-protection rule. Every player action asks it first and does nothing when it fails.
    bool canPerformGameAction() const;
    // With feature GameBotProtection and once armed, a call from a script is refused (logged with
    // the script's traceback) unless it comes from an input handler or from an event made by one.
    bool checkBotProtection() const;
    // Runs `action`, something the session does on its own behalf (a ping, a step, the
    // "onGameStart" callback), with the rule lifted; the rule is armed afterwards, unless the session
    // was reset meanwhile: a login a handler started there stays disarmed until its own game starts.
    template<class F> void actOnOwnBehalf(F&& action)
    {
        m_botProtectionArmed = false;
        struct Rearm
        {
            Game& game;
            uint32 resets;
            ~Rearm()
            {
                if (game.m_resets == resets) game.m_botProtectionArmed = true;
            }
        } rearm{*this, m_resets};
        action();
    }

    // --- the player's actions. Each asks canPerformGameAction first and does nothing when it fails;
    // a nil object, an empty text or an id the session does not know does nothing either.

    // Walking (GameWalk.cpp). walk, stop and turn act on the session's own behalf: the bot-protection
    // rule never refuses them. A path holds at most 127 steps, 4097 with feature 90; a longer one is
    // logged ("Auto walk path too great") and not sent.
    void walk(Kav::Direction direction, bool preWalked);
    void autoWalk(const std::vector<Kav::Direction>& directions, const Position& startPos);
    void stop();
    void turn(Kav::Direction direction);

    // Attack, follow and the combat modes (GameCombat.cpp). Asking for the current target again, or
    // for nil, drops it. From version 963 the attack/follow sequence is the newest target's id;
    // before, every request counts one up. The attack callback is raised on a change only, the
    // follow callback and message always.
    void attack(CreaturePtr creature, bool withoutMessage = false);
    void cancelAttack();
    void follow(CreaturePtr creature);
    void cancelFollow();
    void cancelAttackAndFollow();
    // Set and not removed from the world.
    bool isAttacking() const;
    bool isFollowing() const;
    CreaturePtr getAttackingCreature() const;
    CreaturePtr getFollowingCreature() const;
    // An equal value changes nothing; the PVP mode needs feature 50.
    void setFightMode(Kav::FightModes mode);
    void setChaseMode(Kav::ChaseModes mode);
    void setPVPMode(Kav::PVPModes mode);
    void setSafeFight(bool on);
    Kav::FightModes getFightMode() const { return m_fightMode; }
    Kav::ChaseModes getChaseMode() const { return m_chaseMode; }
    Kav::PVPModes getPVPMode() const { return m_pvpMode; }
    bool isSafeFight() const { return m_safeFight; }

    // Using things and opening containers (GameUse.cpp). Things at no place go as (65535, 0, 0).
    void use(const ThingPtr& thing);
    // A sub type other than 0 takes the stack position's place.
    void useWith(const ItemPtr& item, const ThingPtr& target, int subType);
    // The item id must name a loaded item type.
    void useInventoryItem(int itemId, int subType);
    void useInventoryItemWith(int itemId, const ThingPtr& target, int subType);
    // The container id the server will open it under (the previous container's, else the smallest
    // free one); -1 when nothing was sent.
    int open(const ItemPtr& item, const ContainerPtr& previousContainer);
    // Local always, to the server only with feature 52.
    void editVip(int playerId, const std::string& description, int iconId, bool notifyLogin);

    // Things, containers and trades (GameActionsThings.cpp). A creature moves as thing id 99; a count
    // of 0 or less as 1; a move to the thing's own square sends nothing.
    void look(const ThingPtr& thing, bool isBattleList);
    void move(const ThingPtr& thing, const Position& toPos, int count);
    void moveRaw(const Position& pos, int id, int stackpos, const Position& toPos, int count);
    // To the parent container: the thing's x and y with z 254.
    void moveToParentContainer(const ThingPtr& thing, int count);
    void rotate(const ThingPtr& thing);
    void wrap(const ThingPtr& thing);
    void openParent(const ContainerPtr& container);
    void close(const ContainerPtr& container);
    void refreshContainer(const ContainerPtr& container);
    // Nil is refused before the game-action rule is asked.
    void equipItem(const ItemPtr& item);
    void equipItemId(int itemId, int countOrSubType);
    void requestItemInfo(const ItemPtr& item, int index);
    void browseField(const Position& position);
    void seekInContainer(int containerId, int index);
    void changeMapAwareRange(int xrange, int yrange);
    void inspectNpcTrade(const ItemPtr& item);
    void buyItem(const ItemPtr& item, int amount, bool ignoreCapacity, bool buyWithBackpack);
    void sellItem(const ItemPtr& item, int amount, bool ignoreEquipped);
    void closeNpcTrade();
    void requestTrade(const ItemPtr& item, const CreaturePtr& creature);
    void inspectTrade(bool counterOffer, int index);
    void acceptTrade();
    void rejectTrade();

    // Talk, channels, party, VIPs and reports (GameActionsChat.cpp). Talk goes from the local
    // player's square and direction; talk itself is mode 1 on channel 0.
    void talk(const std::string& message);
    void talkChannel(Kav::MessageMode mode, int channelId, const std::string& message);
    void talkPrivate(Kav::MessageMode mode, const std::string& receiver, const std::string& message);
    void openPrivateChannel(const std::string& receiver);
    void requestChannels();
    void joinChannel(int channelId);
    void leaveChannel(int channelId);
    void closeNpcChannel();
    void openOwnChannel();
    void inviteToOwnChannel(const std::string& name);
    void excludeFromOwnChannel(const std::string& name);
    void partyInvite(int creatureId);
    void partyJoin(int creatureId);
    void partyRevokeInvitation(int creatureId);
    void partyPassLeadership(int creatureId);
    void partyLeave();
    void partyShareExperience(bool active);
    void addVip(const std::string& name);
    // Only a listed id: the entry goes first, then the server hears of it.
    void removeVip(int playerId);
    void openRuleViolation(const std::string& reporter);
    void closeRuleViolation(const std::string& reporter);
    void cancelRuleViolation();
    void reportBug(const std::string& comment);
    void reportRuleViolation(const std::string& target, int reason, int action, const std::string& comment,
                             const std::string& statement, int statementId, bool ipBanishment);
    void editText(uint32 windowId, const std::string& text);
    // The window id first, as onEditList hands it to scripts; the list type follows.
    void editList(uint32 windowId, int listType, const std::string& text);

    // Outfits, quests, dialogs, the store, prey and imbuements (GameActionsWindows.cpp).
    void requestOutfit();
    void changeOutfit(const Outfit& outfit);
    void mount(bool on);
    void setOutfitExtensions(int mount, int wings, int aura, int shader, int healthBar, int manaBar);
    void requestQuestLog();
    void requestQuestLine(int questId);
    void answerModalDialog(uint32 dialogId, int button, int choice);
    void buyStoreOffer(int offerId, int productType, const std::string& name);
    void requestTransactionHistory(int page, int entriesPerPage);
    void requestStoreOffers(const std::string& categoryName, int serviceType);
    void openStore(int serviceType);
    void transferCoins(const std::string& recipient, int amount);
    void openTransactionHistory(int entriesPerPage);
    void preyAction(int slot, int action, int option);
    void preyRequest();
    void applyImbuement(uint8 slot, uint32 imbuementId, bool protectionCharm);
    void clearImbuement(uint8 slot);
    void closeImbuingWindow();

    // --- feature switches and versions

    // Features 0 to 129. Any other index (negative ones too) throws the bit set's std::out_of_range,
    // "bitset::test" from getFeature and "bitset::set" from the setters, and changes nothing. The
    // switches outlive sessions: only resetFeatures and scripts clear them.
    bool getFeature(Kav::GameFeature feature) const { return m_features.test(feature); }
    void setFeature(Kav::GameFeature feature, bool enabled) { m_features.set(feature, enabled); }
    void enableFeature(Kav::GameFeature feature) { m_features.set(feature); }
    // set(feature, false), not reset: its error names "bitset::set" like the other setters.
    void disableFeature(Kav::GameFeature feature) { m_features.set(feature, false); }
    void resetFeatures() { m_features.reset(); }

    // A new version rebuilds the message-mode translation and is told to scripts
    // (g_game.onProtocolVersionChange); the same version returns at once, also while online; another
    // one while online throws "Unable to change protocol version while online".
    void setProtocolVersion(int version);
    int getProtocolVersion() const { return m_protocolVersion; }
    // Sent at login instead of the protocol version when not 0.
    void setCustomProtocolVersion(int version) { m_customProtocolVersion = version; }
    int getCustomProtocolVersion() const
    {
        return m_customProtocolVersion != 0 ? m_customProtocolVersion : m_protocolVersion;
    }
    // Refused while online ("Unable to change client version while online"); otherwise stored, also
    // when unchanged, and told to scripts: g_game.onClientVersionChange(version).
    void setClientVersion(int version);
    int getClientVersion() const { return m_clientVersion; }
    // The operating-system code sent at login; a negative one sends the detected system's.
    void setCustomOs(int os) { m_customOs = os; }

    // --- session state

    bool isOnline() const { return m_online; }
    // Not online, but a protocol exists: logging in.
    bool isLogging() const { return !m_online && static_cast<bool>(m_protocolGame); }
    bool isDead() const { return m_dead; }
    int getServerBeat() const { return m_serverBeat; }
    bool canReportBugs() const { return m_canReportBugs; }
    // Milliseconds from a ping to its answer; -1 until the first answer.
    int64 getPing() const { return m_ping; }
    void setPingDelay(int delay) { m_pingDelay = delay; }
    const std::string& getCharacterName() const { return m_characterName; }
    const std::string& getWorldName() const { return m_worldName; }
    std::vector<uint8> getGMActions() const { return m_gmActions; }
    bool isGM() const { return !m_gmActions.empty(); }
    UnjustifiedPoints getUnjustifiedPoints() const { return m_unjustifiedPoints; }
    int getOpenPvpSituations() const { return m_openPvpSituations; }
    // Keyed by player id.
    std::map<int, Vip> getVips() const { return m_vips; }
    uint32 getWalkId() const { return m_walkId; }
    Kav::Direction getLastWalkDir() const { return m_lastWalkDir; }

    // How many steps the local player may walk ahead of the server.
    uint32 getMaxPreWalkingSteps() const { return m_maxPreWalkingSteps; }
    void setMaxPreWalkingSteps(uint32 steps) { m_maxPreWalkingSteps = steps; }

    void setMorvoCoins(int coins, int transferableCoins)
    {
        m_coins = coins;
        m_transferableCoins = transferableCoins;
    }
    int getMorvoCoins() const { return m_coins; }
    int getTransferableMorvoCoins() const { return m_transferableCoins; }

    // The scripts' switches. Creatures face the direction they walk unless the server direction is
    // honoured; tiles call their "onAddThing" and "onRemoveThing" fields only when asked to.
    void showRealDirection(bool show) { m_showRealDirection = show; }
    void ignoreServerDirection(bool ignore) { m_ignoreServerDirection = ignore; }
    bool isIgnoringServerDirection() const { return m_ignoreServerDirection; }
    void enableTileThingLuaCallback(bool enable) { m_tileThingLuaCallback = enable; }
    bool isTileThingLuaCallbackEnabled() const { return m_tileThingLuaCallback; }

private:
    // The plain ping's body: one ping at a time, sent on the session's own behalf.
    void sendPlainPing();
    // Sends a numbered ping and schedules the next; the cycle ends with the connection.
    void newPing();
    // Raises "onConnectionFailing" on each change of isConnectionOk.
    void checkConnection();
    // The end of a login that never went online: what its server described goes as at a game end.
    void forgetLoginsWorld();
    // Disconnects `protocol`, and drops it when it is still the game's own.
    void dropProtocol(const ProtocolGamePtr& protocol);
    // Store the target and tell scripts: the attack on a change only, the follow always.
    void setAttackingCreature(const CreaturePtr& creature);
    void setFollowingCreature(const CreaturePtr& creature);
    // The request's share of the attack/follow sequence.
    void advanceAttackFollowSequence(const CreaturePtr& target);
    // The smallest container id with no open container; -1 when none below 256 is free.
    int findEmptyContainerId() const;

    // Tests set the state that only a whole session (login, game start, server messages) reaches.
    friend struct GameTestState;

    // The session's objects. Game.h names their classes without including them: copying or
    // destroying a reference is compiled where the class is included.
    LocalPlayerPtr m_localPlayer;
    CreaturePtr m_attackingCreature;
    CreaturePtr m_followingCreature;
    // Owned by the session: present while logging in and online.
    ProtocolGamePtr m_protocolGame;
    std::map<int, ContainerPtr> m_containers;
    std::map<int, Vip> m_vips;

    bool m_online = false;
    // Off after every reset: until the game starts (or the session acts on its own behalf) the
    // bot-protection rule lets everything pass.
    bool m_botProtectionArmed = false;
    // Counts the resets of the session state, so an own-behalf action can tell that its session ended.
    uint32 m_resets = 0;
    bool m_dead = false;
    int m_serverBeat = 50;
    int64 m_ping = -1;
    int m_pingsSent = 0;
    int m_pingsAnswered = 0;
    uint32 m_walkId = 0;
    uint32 m_predictiveCancelCount = 0;
    uint32 m_maxPreWalkingSteps = 2;
    int64 m_pingTimer;                       // g_clock micros at the last plain ping (at construction until then)
    std::map<uint32, int64> m_numberedPings; // g_clock micros of each unanswered numbered ping, by id
    uint32 m_attackFollowSequence = 0;
    int m_pingDelay = 1000;
    int m_newPingDelay = 250;
    Kav::FightModes m_fightMode = Kav::FightModes(2);
    Kav::ChaseModes m_chaseMode = Kav::ChaseModes(0);
    Kav::PVPModes m_pvpMode = Kav::PVPModes(0);
    Kav::Direction m_lastWalkDir = Kav::North; // nothing changes it
    UnjustifiedPoints m_unjustifiedPoints;
    int m_openPvpSituations = 0;
    bool m_safeFight = true;
    bool m_canReportBugs = false;
    std::vector<uint8> m_gmActions;
    std::string m_characterName;
    std::string m_worldName;
    std::bitset<Kav::LastGameFeature> m_features;
    ScheduledEventPtr m_pingEvent;
    ScheduledEventPtr m_newPingEvent;
    ScheduledEventPtr m_connectionCheckEvent;
    bool m_connectionFailing = false;
    int m_protocolVersion = 0;
    int m_customProtocolVersion = 0;
    int m_clientVersion = 0;
    int m_customOs = -1;
    int m_coins = 0;
    int m_transferableCoins = 0;
    bool m_showRealDirection = false;
    bool m_ignoreServerDirection = true;
    bool m_tileThingLuaCallback = false;
};

extern Game g_game;
