#pragma once

// The game session singleton g_game: the state of one session with a game world (the local player,
// the attack and follow targets, the protocol, the open containers and VIPs, the online and dead
// flags, combat modes, pings, names) and what outlives sessions (the feature switches, the versions,
// the delays and the scripts' switches). Scripts reach it as the Lua table "g_game" and hear from it
// through that table's "on..." fields (raiseCallback, GameCallbacks.h). Logic thread only.
// The implementation is split by topic: Game.cpp (state and reset), GameFeatures.cpp (feature
// switches and versions), GameRules.cpp (the game-action and bot-protection rules).
#include <bitset>
#include <client/declarations.h>
#include <client/session/GameFeature.h>
#include <client/session/GameTypes.h>
#include <client/session/SessionRef.h>
#include <client/world/Position.h>
#include <framework/core/declarations.h>
#include <map>
#include <string>
#include <vector>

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

    // --- the game-action and bot-protection rules

    // Online, with a living local player, not dead, over a connected protocol, and allowed by the
    // bot-protection rule. Every player action asks it first and does nothing when it fails.
    bool canPerformGameAction() const;
    // With feature GameBotProtection and once armed, a call from a script is refused (logged with
    // the script's traceback) unless it comes from an input handler or from an event made by one.
    bool checkBotProtection() const;
    // Runs `action`, something the session does on its own behalf (a ping, a step, the
    // "onGameStart" callback), with the rule lifted; the rule is armed afterwards.
    template<class F> void actOnOwnBehalf(F&& action)
    {
        m_botProtectionArmed = false;
        struct Rearm
        {
            bool& armed;
            ~Rearm() { armed = true; }
        } rearm{m_botProtectionArmed};
        action();
    }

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
    // Null without a session.
    LocalPlayerPtr getLocalPlayer() const;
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
    // Tests set the state that only a whole session (login, game start, server messages) reaches.
    friend struct GameTestState;

    // The session's objects are held as SessionRefs: reading one as its class (a getLocalPlayer and the
    // like) goes in a file that includes the class.
    SessionRef<LocalPlayer> m_localPlayer;
    SessionRef<Creature> m_attackingCreature;
    SessionRef<Creature> m_followingCreature;
    // Owned by the session: present while logging in and online.
    SessionRef<ProtocolGame> m_protocolGame;
    std::map<int, SessionRef<Container>> m_containers;
    std::map<int, Vip> m_vips;

    bool m_online = false;
    // Off after every reset: until the game starts (or the session acts on its own behalf) the
    // bot-protection rule lets everything pass.
    bool m_botProtectionArmed = false;
    bool m_dead = false;
    int m_serverBeat = 50;
    int64 m_ping = -1;
    int m_pingsSent = 0;
    int m_pingsAnswered = 0;
    uint32 m_walkId = 0;
    uint32 m_predictiveCancelCount = 0;
    uint32 m_maxPreWalkingSteps = 2;
    int64 m_pingTimer;                       // stdext::micros at the last plain ping (at construction until then)
    std::map<uint32, int64> m_numberedPings; // send time in microseconds by ping id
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
