#pragma once

// The game-server protocol of one session: it connects, sends the world-name line and the login
// message (at once, or on the server's challenge), turns the frame's XTEA, compression and sequence
// numbers on by feature, hands every received message to the dispatcher and carries the client's
// messages through a gate that asks the bot-protection rule. g_game owns the session's protocol;
// scripts may make their own (ProtocolGame.create). Logic thread only.
// Split by topic: ProtocolGame.cpp (connection, the send gate, receiving), ProtocolGameLogin.cpp (the
// login message), ProtocolGameDispatch.cpp (the server-message loop, its table and the failure
// report), ProtocolGameParseLogin.cpp (the login-phase messages), ProtocolGameSend.cpp (client
// messages). Each further family of server messages adds its parsers in a ProtocolGameParse<Topic>.cpp
// with an add<Topic>Parsers that fills its rows, called where the table is built.
// The client's other messages are in ProtocolGameSend<Topic>.cpp, with ClientMessages.h.
#include <array>
#include <client/declarations.h>
#include <client/session/GameRecords.h>
#include <client/session/GameTypes.h>
#include <client/session/MessageMode.h>
#include <client/view/Outfit.h>
#include <client/world/Position.h>
#include <framework/net/Protocol.h>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class Outfit;

class ProtocolGame : public Protocol
{
public:
    ProtocolGame();
    ~ProtocolGame() override;

    // Keeps the six strings for the login message and connects.
    void login(const std::string& accountName, const std::string& accountPassword, const std::string& host, uint16 port,
               const std::string& characterName, const std::string& authenticatorToken, const std::string& sessionKey,
               const std::string& worldName);

    // The gate: dropped when the bot-protection rule refuses the call (the rule logs it).
    void send(const OutputMessagePtr& outputMessage, bool rawPacket = false) override;

    // --- the login (ProtocolGameLogin.cpp)

    // Builds the login message and sends it; XTEA, compression and sequence numbers go on after it.
    // Throws before sending anything when the message cannot be built (a block longer than the RSA
    // key among others). Neither the login nor the world-name line reaches a packet recorder.
    void sendLoginPacket(uint32 challengeTimestamp, uint8 challengeRandom);
    // "<world name>\n", raw.
    void sendWorldName();

    // --- client messages of the session (ProtocolGameSend.cpp)

    void sendEnterGame();
    void sendLogout();
    // Not gated: the bot-protection rule never holds a ping back.
    void sendPing();
    void sendPingBack();
    void sendNewPing(uint32 pingId, uint16 ping, uint16 fps);
    void sendChangeFightModes(Kav::FightModes fightMode, Kav::ChaseModes chaseMode, bool safeFight,
                              Kav::PVPModes pvpMode);
    void sendDebugReport(const std::string& a, const std::string& b, const std::string& c, const std::string& d);

    // --- the client's other messages (ProtocolGameSend<Topic>.cpp). Each writes its fields in the
    // order of its arguments and goes through the gate; a field or message that needs a feature is
    // left out without it. A string over 65535 bytes throws and sends nothing.

    // Walking and moving (ProtocolGameSendWalk.cpp). A path holds at most 255 steps plainly and
    // 65535 with walk ids: the count is written as its low bits.
    void sendWalkNorth();
    void sendWalkEast();
    void sendWalkSouth();
    void sendWalkWest();
    void sendStop();
    void sendWalkNorthEast();
    void sendWalkSouthEast();
    void sendWalkSouthWest();
    void sendWalkNorthWest();
    void sendTurnNorth();
    void sendTurnEast();
    void sendTurnSouth();
    void sendTurnWest();
    void sendAutoWalk(const std::vector<Kav::Direction>& path);
    void sendNewWalk(uint32 walkId, uint32 predictiveCounter, const Position& position, uint8 flag,
                     const std::vector<Kav::Direction>& path);
    void sendChangeMapAwareRange(int xrange, int yrange);
    // U16 x, U16 y, U8 z, each its low bits.
    void addPosition(const OutputMessagePtr& msg, const Position& position);

    // Things (ProtocolGameSendItems.cpp).
    void sendEquipItem(int itemId, int countOrSubType);
    void sendMove(const Position& fromPos, int thingId, int stackpos, const Position& toPos, int count);
    void sendUseItem(const Position& position, int itemId, int stackpos, int index);
    void sendUseItemWith(const Position& fromPos, int itemId, int fromStackPos, const Position& toPos, int toThingId,
                         int toStackPos);
    void sendUseOnCreature(const Position& position, int itemId, int stackpos, uint32 creatureId);
    void sendRotateItem(const Position& position, int thingId, int stackpos);
    void sendWrapItem(const Position& position, int thingId, int stackpos);
    void sendLook(const Position& position, int thingId, int stackpos);
    void sendLookCreature(uint32 creatureId);
    void sendCloseContainer(int containerId);
    void sendOpenParentContainer(int containerId);
    void sendRefreshContainer(int containerId);
    void sendBrowseField(const Position& position);
    void sendSeekInContainer(int containerId, int index);
    void sendEditText(uint32 windowId, const std::string& text);
    void sendEditList(int listType, uint32 windowId, const std::string& text);
    void sendRequestItemInfo(int subType, int itemId, int index);

    // Trading (ProtocolGameSendTrade.cpp).
    void sendInspectNpcTrade(int itemId, int count);
    void sendBuyItem(int itemId, int subType, int amount, bool ignoreCapacity, bool buyWithBackpack);
    void sendSellItem(int itemId, int subType, int amount, bool ignoreEquipped);
    void sendCloseNpcTrade();
    void sendRequestTrade(const Position& position, int itemId, int stackpos, uint32 creatureId);
    void sendInspectTrade(bool counterOffer, int index);
    void sendAcceptTrade();
    void sendRejectTrade();

    // Speaking (ProtocolGameSendChat.cpp). An empty talk sends nothing; one over 255 bytes is logged
    // ("message too large") and not sent.
    void sendTalk(Kav::MessageMode mode, int channelId, const std::string& receiver, const std::string& message,
                  const Position& position, Kav::Direction direction);
    void sendRequestChannels();
    void sendJoinChannel(int channelId);
    void sendLeaveChannel(int channelId);
    void sendOpenPrivateChannel(const std::string& receiver);
    void sendOpenRuleViolation(const std::string& reporter);
    void sendCloseRuleViolation(const std::string& reporter);
    void sendCancelRuleViolation();
    void sendCloseNpcChannel();
    void sendOpenOwnChannel();
    void sendInviteToOwnChannel(const std::string& name);
    void sendExcludeFromOwnChannel(const std::string& name);

    // Combat, party, VIPs, reports and extended opcodes (ProtocolGameSendSocial.cpp).
    void sendAttack(uint32 creatureId, uint32 sequence);
    void sendFollow(uint32 creatureId, uint32 sequence);
    void sendCancelAttackAndFollow();
    void sendInviteToParty(uint32 creatureId);
    void sendJoinParty(uint32 creatureId);
    void sendRevokeInvitation(uint32 creatureId);
    void sendPassLeadership(uint32 creatureId);
    void sendLeaveParty();
    void sendShareExperience(bool active);
    void sendAddVip(const std::string& name);
    void sendRemoveVip(uint32 playerId);
    void sendEditVip(uint32 playerId, const std::string& description, int iconId, bool notifyLogin);
    void sendBugReport(const std::string& comment);
    void sendRuleViolation(const std::string& target, int reason, int action, const std::string& comment,
                           const std::string& statement, int statementId, bool ipBanishment);
    // Never held back by the gate; refused with a logged error until the server enables them.
    void sendExtendedOpcode(uint8 opcode, const std::string& buffer);

    // Windows: outfits, imbuements, prey, quests, dialogs (ProtocolGameSendWindows.cpp).
    void sendRequestOutfit();
    void sendChangeOutfit(const Outfit& outfit);
    // -1 leaves a value as it is; without any outfit extension feature it logs and sends nothing.
    void sendOutfitExtensionStatus(int mount, int wings, int aura, int shader, int healthBar, int manaBar);
    void sendApplyImbuement(int slot, uint32 imbuementId, bool protectionCharm);
    void sendClearImbuement(int slot);
    void sendCloseImbuingWindow();
    void sendPreyRequest();
    void sendPreyAction(int slot, int action, int option);
    void sendRequestQuestLog();
    void sendRequestQuestLine(int questId);
    void sendAnswerModalDialog(uint32 dialogId, int button, int choice);

    // The store (ProtocolGameSendStore.cpp).
    void sendTransferCoins(const std::string& recipient, int amount);
    void sendOpenStore(int serviceType);
    void sendRequestStoreOffers(int serviceType, const std::string& categoryName);
    void sendBuyStoreOffer(uint32 offerId, int productType, const std::string& name);
    void sendOpenTransactionHistory(int entriesPerPage);
    void sendRequestTransactionHistory(int page, int entriesPerPage);

    // --- the dispatcher (ProtocolGameDispatch.cpp)

    // Reads and handles every server message of the network message; a failure ends the message with
    // a logged report and a dump in "packet.log", never the connection.
    void parseMessage(const InputMessagePtr& msg);

    bool isGameStarted() const { return m_gameStarted; }
    bool isMapKnown() const { return m_mapKnown; }
    bool isExtendedOpcodesEnabled() const { return m_extendedOpcodesEnabled; }
    const LocalPlayerPtr& getLocalPlayer() const { return m_localPlayer; }
    uint32 getReceivedPacketsCount() const { return m_receivedPacketsCount; }
    uint32 getReceivedPacketsSize() const { return m_receivedPacketsSize; }

    ProtocolGamePtr asProtocolGame() { return ProtocolGamePtr(this); }

    // --- records many server messages share (ProtocolGameReadThings.cpp); each reads from the
    // message's current position and throws from the message when it runs out

    Position getPosition(const InputMessagePtr& msg);
    // An item (read without its tooltip, as map tiles carry it), a creature or a static text; throws
    // on kind 0.
    ThingPtr getThing(const InputMessagePtr& msg);
    // kind 0: a U16 kind first. Null when the record names no creature it can resolve (read in full).
    CreaturePtr getCreature(const InputMessagePtr& msg, int kind = 0);
    // id 0: a U16 id first. Throws when no item type has the id.
    ItemPtr getItem(const InputMessagePtr& msg, int id = 0, bool hasTooltip = true);
    Outfit getOutfit(const InputMessagePtr& msg, bool lookPartOnly = false);
    StaticTextPtr getStaticText(const InputMessagePtr& msg);
    // A creature by id or a thing by square and stack position; null (logged) when not found. A square
    // named is also stored in `square` when one is given.
    ThingPtr getMappedThing(const InputMessagePtr& msg, Position* square = nullptr);

    // --- map descriptions (ProtocolGameParseMap.cpp); each returns the skip count left over, or -1 once a
    // script told of a creature ended the session (nothing more is read then)

    int setTileDescription(const InputMessagePtr& msg, const Position& position);
    int setFloorDescription(const InputMessagePtr& msg, int x, int y, int z, int width, int height, int offset,
                            int skip);
    // Every floor the centre at (x, y, z) sees, then the markers left at the end.
    void setMapDescription(const InputMessagePtr& msg, int x, int y, int z, int width, int height);

    // A parser reads its message's fields from the byte after the opcode.
    using Parser = void (ProtocolGame::*)(const InputMessagePtr&);
    using ParserTable = std::array<Parser, 256>;
    struct ParserRow
    {
        uint8 opcode;
        Parser parser;
    };

protected:
    void onConnect() override;
    void onRecv(const InputMessagePtr& inputMessage) override;
    void onError(const boost::system::error_code& error) override;

private:
    // --- the dispatch table (ProtocolGameDispatch.cpp)

    static const ParserTable& parsers();
    // Refuses an opcode that already has a parser: two families never claim the same message.
    static void addRows(ParserTable& table, std::initializer_list<ParserRow> rows);
    void dispatchOpcode(int opcode, const InputMessagePtr& msg);
    // The script's "onOpcode" field: true when it handled the opcode.
    bool offerToScript(int opcode, const InputMessagePtr& msg);
    void compileServerChunk(const InputMessagePtr& msg);

    // --- login-phase messages (ProtocolGameParseLogin.cpp)

    static void addLoginParsers(ParserTable& table);
    void parseLoginOrPendingGame(const InputMessagePtr& msg);
    void parseLogin(const InputMessagePtr& msg);
    void parseEnterGame(const InputMessagePtr& msg);
    void parseUpdateNeeded(const InputMessagePtr& msg);
    void parseLoginError(const InputMessagePtr& msg);
    void parseLoginAdvice(const InputMessagePtr& msg);
    void parseLoginWait(const InputMessagePtr& msg);
    void parseLoginToken(const InputMessagePtr& msg);
    // 0x1D and 0x1E: which is the ping and which its answer depends on feature 24.
    void parsePingOpcode(const InputMessagePtr& msg);
    void parsePingBackOpcode(const InputMessagePtr& msg);
    void parseChallenge(const InputMessagePtr& msg);
    void parseNewPingBack(const InputMessagePtr& msg);

    // --- map and tile messages (ProtocolGameParseMap.cpp)

    static void addMapParsers(ParserTable& table);
    void parseFloorDescription(const InputMessagePtr& msg);
    void parseMapDescription(const InputMessagePtr& msg);
    void parseMapMoveNorth(const InputMessagePtr& msg);
    void parseMapMoveEast(const InputMessagePtr& msg);
    void parseMapMoveSouth(const InputMessagePtr& msg);
    void parseMapMoveWest(const InputMessagePtr& msg);
    void parseUpdateTile(const InputMessagePtr& msg);
    void parseTileAddThing(const InputMessagePtr& msg);
    void parseTileTransformThing(const InputMessagePtr& msg);
    void parseTileRemoveThing(const InputMessagePtr& msg);
    void parseCreatureMove(const InputMessagePtr& msg);
    void parseFloorChangeUp(const InputMessagePtr& msg);
    void parseFloorChangeDown(const InputMessagePtr& msg);
    // The message's centre with feature 31, else the map's.
    Position getMovePosition(const InputMessagePtr& msg);
    // One slice of the map after the centre moved one square.
    void parseMapSlice(const InputMessagePtr& msg, int dx, int dy);
    // Reads the markers left after the last tile, while two bytes remain.
    void skipTrailingMarkers(const InputMessagePtr& msg);

    // --- creature, effect and text-on-map messages (ProtocolGameParseCreature.cpp)

    static void addCreatureParsers(ParserTable& table);
    void parseProgressBar(const InputMessagePtr& msg);
    void parseWorldLight(const InputMessagePtr& msg);
    void parseMagicEffect(const InputMessagePtr& msg);
    void parseAnimatedText(const InputMessagePtr& msg);
    void parseDistanceMissile(const InputMessagePtr& msg);
    void parseCreatureMark(const InputMessagePtr& msg);
    void parseTrappers(const InputMessagePtr& msg);
    void parseCreatureHealth(const InputMessagePtr& msg);
    void parseCreatureLight(const InputMessagePtr& msg);
    void parseCreatureOutfit(const InputMessagePtr& msg);
    void parseCreatureSpeed(const InputMessagePtr& msg);
    void parseCreatureSkulls(const InputMessagePtr& msg);
    void parseCreatureShields(const InputMessagePtr& msg);
    void parseCreatureUnpass(const InputMessagePtr& msg);
    void parseCreaturesMark(const InputMessagePtr& msg);
    void parsePlayerHelpers(const InputMessagePtr& msg);
    void parseCreatureType(const InputMessagePtr& msg);
    // The typed effect list of the newest generation, after the position.
    void parseEffectList(const InputMessagePtr& msg, const Position& pos);

    // --- chat, channel, rule-violation and VIP messages (ProtocolGameParseChat.cpp)

    static void addChatParsers(ParserTable& table);
    // A mode outside the talk table throws "unknown message mode %d".
    void parseTalk(const InputMessagePtr& msg);
    // Numbers rise from the square for the modes that carry them; a byte of no mode throws.
    void parseTextMessage(const InputMessagePtr& msg);
    void parseChannelList(const InputMessagePtr& msg);
    void parseOpenChannel(const InputMessagePtr& msg);
    void parseOpenPrivateChannel(const InputMessagePtr& msg);
    void parseOpenOwnPrivateChannel(const InputMessagePtr& msg);
    void parseCloseChannel(const InputMessagePtr& msg);
    void parseChannelEvent(const InputMessagePtr& msg);
    void parseRuleViolationChannel(const InputMessagePtr& msg);
    void parseRuleViolationRemove(const InputMessagePtr& msg);
    void parseRuleViolationCancel(const InputMessagePtr& msg);
    void parseRuleViolationLock(const InputMessagePtr& msg);
    void parseVipAdd(const InputMessagePtr& msg);
    void parseVipState(const InputMessagePtr& msg);
    void parseVipLogout(const InputMessagePtr& msg);
    void skipVipGroups(const InputMessagePtr& msg);

    // --- other messages and those read only to be skipped (ProtocolGameParseOther.cpp)

    static void addOtherParsers(ParserTable& table);
    void parseExtendedOpcode(const InputMessagePtr& msg);
    void parseGMActions(const InputMessagePtr& msg);
    void parseTutorialHint(const InputMessagePtr& msg);
    void parseAutomapFlag(const InputMessagePtr& msg);
    void skipAutomapKind(const InputMessagePtr& msg, int kind);
    void parseServerTime(const InputMessagePtr& msg);
    void parseCyclopediaNewDetails(const InputMessagePtr& msg);
    // Each reads its message's fields and drops them: by shape, or by opcode where the shape is its own.
    void skipNothing(const InputMessagePtr& msg);
    void skipU8(const InputMessagePtr& msg);
    void skipTwoU8(const InputMessagePtr& msg);
    void skipU16(const InputMessagePtr& msg);
    void skipU32(const InputMessagePtr& msg);
    void skipU8U16(const InputMessagePtr& msg);
    void skipU8U32(const InputMessagePtr& msg);
    void skipU32U8(const InputMessagePtr& msg);
    void skipU8String(const InputMessagePtr& msg);
    void skipU32String(const InputMessagePtr& msg);
    void skipMessage29(const InputMessagePtr& msg);
    void skipMessage2A(const InputMessagePtr& msg);
    void skipMessage76(const InputMessagePtr& msg);
    void skipMessage9B(const InputMessagePtr& msg);
    void skipMessage9E(const InputMessagePtr& msg);
    void skipMessageA9(const InputMessagePtr& msg);
    void skipMessageC0(const InputMessagePtr& msg);
    void skipMessageCD(const InputMessagePtr& msg);
    void skipMessageCF(const InputMessagePtr& msg);
    void skipMessageD1(const InputMessagePtr& msg);
    void skipMessageE2(const InputMessagePtr& msg);
    void skipMessageE5(const InputMessagePtr& msg);
    void skipMessageF5(const InputMessagePtr& msg);
    // --- store messages (ProtocolGameParseStore.cpp)

    static void addStoreParsers(ParserTable& table);
    void parseCoinBalance(const InputMessagePtr& msg);
    void parseStorePurchase(const InputMessagePtr& msg);
    void parseStoreError(const InputMessagePtr& msg);
    void parseResourceBalance(const InputMessagePtr& msg);
    void parseStoreCategories(const InputMessagePtr& msg);
    void parseStoreOffers(const InputMessagePtr& msg);
    void parseStoreTransactionHistory(const InputMessagePtr& msg);
    // An offer of the older layout and of the newest generation, without the sub-entries.
    StoreOfferRecord readStoreOffer(const InputMessagePtr& msg);
    StoreOfferRecord readNewestStoreOffer(const InputMessagePtr& msg);
    void readStoreOfferState(const InputMessagePtr& msg, StoreOfferRecord& offer);
    // A kind byte and what it names; only an icon's name is kept.
    void readStoreIconKind(const InputMessagePtr& msg, StoreOfferRecord& offer);
    void readStoreSubEntries(const InputMessagePtr& msg, StoreOfferRecord& offer);
    void skipStoreHomeSection(const InputMessagePtr& msg);

    // --- prey and imbuement messages (ProtocolGameParsePrey.cpp)

    static void addPreyParsers(ParserTable& table);
    void parsePreyFreeRolls(const InputMessagePtr& msg);
    void parsePreyTimeLeft(const InputMessagePtr& msg);
    void parsePreyPrices(const InputMessagePtr& msg);
    void parsePreyData(const InputMessagePtr& msg);
    void parseImbuementWindow(const InputMessagePtr& msg);
    void parseCloseImbuementWindow(const InputMessagePtr& msg);
    // States 3 and 4 after their leading fields.
    void readPreySelection(const InputMessagePtr& msg, int slot, int a, int b, int c);
    ImbuementRecord getImbuementInfo(const InputMessagePtr& msg);

    // --- quest, dialog, outfit-window and text-window messages (ProtocolGameParseWindows.cpp)

    static void addWindowParsers(ParserTable& table);
    void parseQuestLog(const InputMessagePtr& msg);
    void parseQuestLine(const InputMessagePtr& msg);
    void parseModalDialog(const InputMessagePtr& msg);
    void parseOpenOutfitWindow(const InputMessagePtr& msg);
    void parseEditText(const InputMessagePtr& msg);
    void parseEditList(const InputMessagePtr& msg);
    void parseItemInfo(const InputMessagePtr& msg);
    // --- player state and walking messages (ProtocolGameParsePlayer.cpp)

    static void addPlayerParsers(ParserTable& table);
    void parsePlayerStats(const InputMessagePtr& msg);
    void parsePlayerSkills(const InputMessagePtr& msg);
    void parsePlayerState(const InputMessagePtr& msg);
    void parsePlayerCancelAttack(const InputMessagePtr& msg);
    void parseSpellCooldown(const InputMessagePtr& msg);
    void parseSpellGroupCooldown(const InputMessagePtr& msg);
    void parseMultiUseCooldown(const InputMessagePtr& msg);
    void parsePlayerModes(const InputMessagePtr& msg);
    void parseBlessings(const InputMessagePtr& msg);
    void parsePlayerInfo(const InputMessagePtr& msg);
    void parseUnjustifiedPoints(const InputMessagePtr& msg);
    void parseOpenPvpSituations(const InputMessagePtr& msg);
    void parseDeath(const InputMessagePtr& msg);
    void parseMapChangeAwareRange(const InputMessagePtr& msg);
    // An index beyond the feature set is logged and skipped.
    void parseFeatures(const InputMessagePtr& msg);
    void parseCancelWalk(const InputMessagePtr& msg);
    void parseWalkWait(const InputMessagePtr& msg);
    void parseNewCancelWalk(const InputMessagePtr& msg);
    void parsePredictiveCancelWalk(const InputMessagePtr& msg);
    void parseWalkId(const InputMessagePtr& msg);

    // --- container, inventory and trade messages (ProtocolGameParseContainers.cpp)

    static void addContainerParsers(ParserTable& table);
    void parseOpenContainer(const InputMessagePtr& msg);
    void parseCloseContainer(const InputMessagePtr& msg);
    void parseContainerAddItem(const InputMessagePtr& msg);
    void parseContainerUpdateItem(const InputMessagePtr& msg);
    void parseContainerRemoveItem(const InputMessagePtr& msg);
    void parseAddInventoryItem(const InputMessagePtr& msg);
    void parseRemoveInventoryItem(const InputMessagePtr& msg);
    void parseOpenNpcTrade(const InputMessagePtr& msg);
    void parsePlayerGoods(const InputMessagePtr& msg);
    void parseCloseNpcTrade(const InputMessagePtr& msg);
    void parseOwnTrade(const InputMessagePtr& msg);
    void parseCounterTrade(const InputMessagePtr& msg);
    void parseCloseTrade(const InputMessagePtr& msg);
    // A U8 count, then that many item records.
    std::vector<ItemPtr> getItemList(const InputMessagePtr& msg);

    // --- record readers' parts (ProtocolGameReadThings.cpp)

    // The part of new and known creature records after the ids and the name; applied to the creature
    // when there is one.
    void readCreatureCommon(const InputMessagePtr& msg, const CreaturePtr& creature, bool isNew);
    CreaturePtr readNewCreature(const InputMessagePtr& msg);
    CreaturePtr readCreatureTurn(const InputMessagePtr& msg);
    // The protocol's local player; without one (a script's protocol beside no session) logs "no local
    // player" once and answers false, and the caller leaves the player's part out.
    bool checkLocalPlayer(const char* parser);

    // --- client messages sharing one shape (ProtocolGameSend<Topic>.cpp)

    void sendThingAt(uint8 opcode, const Position& position, int thingId, int stackpos);
    void sendName(uint8 opcode, const std::string& name);
    void sendCreatureId(uint8 opcode, uint32 creatureId);

    // --- the login (ProtocolGameLogin.cpp)

    // The login as onConnect and the challenge send it: a message that cannot be built is logged,
    // told to scripts ("onLoginError") and ends the connection.
    void sendLoginOrFail(uint32 challengeTimestamp, uint8 challengeRandom);
    void addLoginIdentity(OutputMessage& msg);
    void addDeviceBlock(OutputMessage& msg);
    // The machine's facts for the device block, read on a worker thread from login on and kept for
    // the process: the files behind them are read while the connection is made, and a login takes the
    // newest read done, not waiting for a new one.
    struct DeviceFacts;
    struct DeviceFactsRead;
    static DeviceFactsRead& deviceFactsRead();
    static DeviceFacts readDeviceFacts();
    static void startReadingDeviceFacts();
    static DeviceFacts takeDeviceFacts();
    // Pads the block that starts at `blockStart` to the key's size and encrypts it.
    static void encryptRsaBlock(OutputMessage& msg, uint32 blockStart);
    // Sends through the gate, kept out of the recorder.
    void sendSecret(const OutputMessagePtr& msg, bool raw);

    bool m_extendedOpcodesEnabled = false;
    bool m_gameStarted = false;
    bool m_mapKnown = false;
    bool m_noLocalPlayerLogged = false;
    bool m_firstRecv = true;
    std::string m_accountName;
    std::string m_accountPassword;
    std::string m_authenticatorToken;
    std::string m_sessionKey;
    std::string m_characterName;
    std::string m_worldName;
    LocalPlayerPtr m_localPlayer;
    uint32 m_receivedPacketsCount = 0;
    uint32 m_receivedPacketsSize = 0;
};
