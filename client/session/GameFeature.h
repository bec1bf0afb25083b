#pragma once

// The game's feature switches: feature N is bit N of g_game's feature set, 0 to 129. Scripts (and the
// server) switch them for the server generation they talk to; native code names the ones it tests,
// each with what it switches. The numbers missing below (0, 17, 21, 23, 26, 27, 37, 60, 80, 92, 94,
// 95, 98, 128, 129) are tested by no native code; scripts may still set and read them.
#include <framework/stdext/types.h>

namespace Kav {

// clang-format off
enum GameFeature : int32
{
    GameProtocolChecksum = 1,         // framed messages carry a checksum
    GameAccountNames = 2,             // the account goes out as a string, not as a U32 number
    GameChallengeOnLogin = 3,         // the login waits for the server's challenge and returns its values
    GameDeathPenalty = 4,             // the death message carries the penalty byte
    GameNameOnNpcTrade = 5,           // the NPC-trade message carries the NPC's name
    GameDoubleFreeCapacity = 6,       // player stats: free capacity U32
    GameDoubleExperience = 7,         // player stats: experience U64
    GameTotalCapacity = 8,            // player stats: a total-capacity field
    GameSkillsBase = 9,               // base speed, base magic level and the base level of each skill
    GamePlayerRegenerationTime = 10,  // player stats: the regeneration time
    GameChannelPlayerList = 11,       // channels carry their joined and invited names
    GamePlayerMounts = 12,            // outfits carry a mount
    GameEnvironmentEffect = 13,       // a tile description carries one more U16
    GameCreatureEmblems = 14,         // a new creature carries an emblem byte
    GameItemAnimationPhase = 15,      // items of animated types carry a phase byte
    GameMagicEffectU16 = 16,          // magic-effect ids are U16
    GameSpritesU32 = 18,              // the classic sprite file counts its sprites in a U32
    GameTileAddStackPos = 19,         // the tile-add message carries a stack position
    GameOfflineTrainingTime = 20,     // player stats: the offline training time
    GameFormatCreatureName = 22,      // creature names shown with each word capitalised
    GameClientPing = 24,              // the plain ping cycle; also which server opcode pings and which answers
    GameNumberedPing = 25,            // the numbered ping; plain ping answers then measure nothing
    GameDoubleHealth = 28,            // player stats: health and mana U32
    GameDoubleSkills = 29,            // skill levels U16
    GameChangeMapAwareRange = 30,     // the map aware-range message is sent
    GameMapMovePosition = 31,         // map moves and floor changes carry the new centre
    GameAttackSeq = 32,               // attack, follow and cancel-attack carry the attack/follow sequence
    GameBlueNpcNameColor = 33,        // non-player names and bars light blue at full health
    GameDiagonalAnimatedText = 34,    // rising animated texts drift sideways
    GameLoginPending = 35,            // the pending-game step; also the status byte of VIP states
    GameNewSpeedLaw = 36,             // the speed formula's coefficients come with the login
    GameMinimapRemove = 38,           // the automap-flag message carries a remove byte
    GameDoubleShopSellAmount = 39,    // goods and sell amounts U16
    GameContainerPagination = 40,     // paged containers and the seek-in-container message
    GameThingMarks = 41,              // a creature-type byte and further bytes in creature and item records
    GameLooktypeU16 = 42,             // outfit look types U16
    GamePlayerStamina = 43,           // player stats: the stamina
    GamePlayerAddons = 44,            // outfits carry addons
    GameMessageStatements = 45,       // talk carries a statement id
    GameMessageLevel = 46,            // talk carries the speaker's level
    GameNewFluids = 47,               // fluid colours through the fluid table
    GamePlayerStateU16 = 48,          // player-state bits U16
    GameNewOutfitProtocol = 49,       // the outfit window lists the offered outfits
    GamePVPMode = 50,                 // the PVP mode in the fight-mode messages
    GameWritableDate = 51,            // the edit-text message carries a date
    GameAdditionalVipInfo = 52,       // VIP description, icon and notify flag; editVip
    GameBaseSkillU16 = 53,            // base skill levels U16
    GameCreatureIcons = 54,           // creature records carry an icon byte
    GameHideNpcNames = 55,            // no name or bars for non-player creatures
    GameSpritesAlphaChannel = 56,     // classic sprite pixels carry an alpha byte
    GamePremiumExpiration = 57,       // player info: a U32 after the premium flag
    GameBrowseField = 58,             // the browse-field message is sent
    GameAnimationTimings = 59,        // animator blocks in the thing-type file; effects step every 100 ms
    GameMessageSizeCheck = 61,        // the first message of a connection carries a size that must match
    GamePreviewState = 62,            // the login message starts with a zero byte
    GameLoginPacketEncryption = 63,   // the login message carries the XTEA key under RSA
    GameClientVersion = 64,           // the login message carries the client version as U32
    GameContentRevision = 65,         // the login message carries the content revision
    GameExperienceBonus = 66,         // player stats: further fields, read and dropped
    GameAuthenticator = 67,           // the login message carries the authenticator token
    GameUnjustifiedPoints = 68,       // the unjustified-points message is honoured
    GameSessionKey = 69,              // login by session key
    GameDeathType = 70,               // the death message carries the death type
    GameCreatureFrameGroups = 71,     // creatures have idle and moving frame groups in the thing-type file
    GameKeepUnawareTiles = 72,        // things outside the aware range stay on the map
    GameIngameStore = 73,             // the login message carries the store's data
    GameIngameStoreHighlights = 74,   // state bytes and icon kinds of store categories and offers
    GameIngameStoreServiceType = 75,  // store messages carry a service type
    GameAdditionalSkills = 76,        // thirteen skills instead of seven
    GameDistanceEffectU16 = 77,       // missile ids are U16
    GamePlayerInfoExtraByte = 78,     // player info: a byte after the vocation, read and dropped
    GameDoubleMagicLevel = 79,        // player stats: magic level U16
    GameMinimapCurrentFloor = 81,     // a cleaned tile of another floor leaves the minimap alone
    GameSendWorldName = 82,           // a world-name line goes before the login message
    GameDoubleLevel = 83,             // U32 levels in talk and player stats
    GameDoubleSoul = 84,              // player stats: soul U16
    GameDoublePlayerGoodsMoney = 85,  // the goods message's money U64
    GameCreatureWalkthrough = 86,     // creature records carry the unpassable byte
    GameDoubleTradeMoney = 87,        // NPC-trade prices U64
    GameSequencedPackets = 88,        // sequence numbers after login
    GameNewestGeneration = 89,        // the fields of the newest server generation, in many messages
    GameNewWalking = 90,              // walk ids, predictive walking and server walk confirmation
    GameSlowerManualWalking = 91,     // step duration and walk animation timing
    GameItemTooltip = 93,             // item records carry a tooltip
    GameWideTileRetention = 96,       // things kept four times farther outside the aware range
    GameForceLight = 97,              // the light map always drawn, with a minimum ambient light
    GameBotProtection = 99,           // the bot-protection rule
    GameCreatureDirectionPassable = 100, // the turn record carries the unpassable byte
    GameFasterAnimations = 101,       // step duration and walk animation timing
    GameCenteredOutfits = 102,        // wide outfits shifted by their width
    GameLoginDeviceInfo = 103,        // the login message carries the device block
    GameWingsAuraBirds = 104,         // outfits carry wings, an aura and birds
    GamePlayerStateU32 = 105,         // player-state bits U32
    GameOutfitShaders = 106,          // outfits carry a shader name
    GameForceUseOnCreature = 107,     // use-with on a creature sent as use-on-creature also before 780
    GameCountU16 = 108,               // item counts U16, shown in thousands above 999
    GameDrawAuraOnTop = 109,          // the aura drawn in front instead of behind
    GameBigPackets = 110,             // size prefixes U32
    GameCompression = 111,            // compression of all messages after login
    GameBarsAtZeroHealth = 112,       // creatures at health 0 keep their name and bars
    GameOutfitBars = 113,             // outfits name health- and mana-bar backgrounds
    GameWingOffset = 114,             // wings lift the outfit and hover
    GameAuraFrontAndBack = 115,       // the aura drawn behind and again in front
    GameMapDrawGroundFirst = 116,     // floors drawn in passes: every tile's bottom, then the tops
    GameMapIgnoreCorpseCorrection = 117, // lying-corpse cover counting skipped
    GameStreamDataFiles = 118,        // data files are read from disk as they go, not loaded whole
    GameAuraSizeOffset = 119,         // the aura offset by its size
    GameSmoothWalkTiming = 120,       // step timing by frames per second
    GameUnlimitedTileThings = 121,    // a tile may hold more than 10 things
    GameCreatureManaPercent = 122,    // creature health and records carry a mana percent
    GameContainerQuickLoot = 123,     // container items carry the quick-loot flag
    GameSeparateAnimatedText = 124,   // animated texts never merged with a recent one
    GameQuestMissionIds = 125,        // quest-line missions carry ids
    GameItemCustomAttributes = 126,   // item records carry custom attributes
    GameTextFonts = 127,              // animated texts and text messages carry a font name
    LastGameFeature = 130
};
// clang-format on

} // namespace Kav
