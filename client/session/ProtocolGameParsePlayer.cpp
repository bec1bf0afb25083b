// Messages about the player this client controls: statistics and skills, condition states, cooldowns,
// the confirmed fight modes, blessings, premium and spells, unjustified points, death, the map's aware
// range, the server's feature switches and its answers to walking. Each reads its fields in full also
// without a local player (a script's own protocol), leaving the player's part out.
#include <client/session/Game.h>
#include <client/session/GameCallbacks.h>
#include <client/session/ProtocolGame.h>
#include <client/world/LocalPlayer.h>
#include <client/world/Map.h>
#include <framework/net/InputMessage.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/format.h>

namespace {

// Capacities travel in hundredths, except the total capacity of the skills message.
constexpr double kCapacityScale = 100;
// Above this version the experience bonuses are U16 fields and the offline training time has a tail.
constexpr int kBonusFieldsVersion = 1096;
constexpr int kBonusFields = 5;
constexpr int kNewestBonusFields = 4;
constexpr int kBasicSkills = 7;
constexpr int kAdditionalSkills = 13;
// The death penalty when the message carries none.
constexpr int kDefaultPenalty = 100;

bool has(Kav::GameFeature feature)
{
    return g_game.getFeature(feature);
}

// A U32 with the feature, else a U16.
uint32 wide16(const InputMessagePtr& msg, Kav::GameFeature feature)
{
    return has(feature) ? msg->getU32() : msg->getU16();
}

// A U16 with the feature, else a U8.
uint16 wide8(const InputMessagePtr& msg, Kav::GameFeature feature)
{
    return has(feature) ? msg->getU16() : msg->getU8();
}

// Read only to keep in step.
void skipExperienceBonuses(const InputMessagePtr& msg)
{
    if (g_game.getProtocolVersion() <= kBonusFieldsVersion) {
        msg->getDouble();
        return;
    }
    const int fields = has(Kav::GameNewestGeneration) ? kNewestBonusFields : kBonusFields;
    for (int i = 0; i < fields; ++i)
        msg->getU16();
}

} // namespace

void ProtocolGame::addPlayerParsers(ParserTable& table)
{
    addRows(table, {
                       {0x28, &ProtocolGame::parseDeath},
                       {0x42, &ProtocolGame::parseMapChangeAwareRange},
                       {0x43, &ProtocolGame::parseFeatures},
                       {0x45, &ProtocolGame::parseNewCancelWalk},
                       {0x46, &ProtocolGame::parsePredictiveCancelWalk},
                       {0x47, &ProtocolGame::parseWalkId},
                       {0x9C, &ProtocolGame::parseBlessings},
                       {0x9F, &ProtocolGame::parsePlayerInfo},
                       {0xA0, &ProtocolGame::parsePlayerStats},
                       {0xA1, &ProtocolGame::parsePlayerSkills},
                       {0xA2, &ProtocolGame::parsePlayerState},
                       {0xA3, &ProtocolGame::parsePlayerCancelAttack},
                       {0xA4, &ProtocolGame::parseSpellCooldown},
                       {0xA5, &ProtocolGame::parseSpellGroupCooldown},
                       {0xA6, &ProtocolGame::parseMultiUseCooldown},
                       {0xA7, &ProtocolGame::parsePlayerModes},
                       {0xB5, &ProtocolGame::parseCancelWalk},
                       {0xB6, &ProtocolGame::parseWalkWait},
                       {0xB7, &ProtocolGame::parseUnjustifiedPoints},
                       {0xB8, &ProtocolGame::parseOpenPvpSituations},
                   });
}

// ---------------------------------------------------------------- statistics and skills

void ProtocolGame::parsePlayerStats(const InputMessagePtr& msg)
{
    const bool newest = has(Kav::GameNewestGeneration);
    const double health = wide16(msg, Kav::GameDoubleHealth);
    const double maxHealth = wide16(msg, Kav::GameDoubleHealth);
    const double freeCapacity = wide16(msg, Kav::GameDoubleFreeCapacity) / kCapacityScale;
    double totalCapacity = freeCapacity;
    if (has(Kav::GameTotalCapacity) && !newest) totalCapacity = msg->getU32() / kCapacityScale;
    const double experience = has(Kav::GameDoubleExperience) ? double(msg->getU64()) : msg->getU32();
    const double level = wide16(msg, Kav::GameDoubleLevel);
    const double levelPercent = msg->getU8();
    if (has(Kav::GameExperienceBonus)) skipExperienceBonuses(msg);
    const double mana = wide16(msg, Kav::GameDoubleHealth);
    const double maxMana = wide16(msg, Kav::GameDoubleHealth);
    double magicLevel = 0, baseMagicLevel = 0, magicLevelPercent = 0;
    if (!newest) {
        magicLevel = wide8(msg, Kav::GameDoubleMagicLevel);
        baseMagicLevel = has(Kav::GameSkillsBase) ? msg->getU8() : magicLevel;
        magicLevelPercent = msg->getU8();
    }
    const double soul = wide8(msg, Kav::GameDoubleSoul);
    const double stamina = has(Kav::GamePlayerStamina) ? msg->getU16() : 0;
    const double baseSpeed = has(Kav::GameSkillsBase) ? msg->getU16() : 0;
    const double regeneration = has(Kav::GamePlayerRegenerationTime) ? msg->getU16() : 0;
    double training = 0;
    if (has(Kav::GameOfflineTrainingTime)) {
        training = msg->getU16();
        if (g_game.getProtocolVersion() > kBonusFieldsVersion) {
            msg->getU16();
            msg->getU8();
        }
    }
    if (!checkLocalPlayer("ProtocolGame::parsePlayerStats")) return;

    // A script told of one value may end the session: the values after it then have no session to join.
    m_localPlayer->setHealth(health, maxHealth);
    if (isDisconnected()) return;
    m_localPlayer->setFreeCapacity(freeCapacity);
    if (isDisconnected()) return;
    if (!newest) m_localPlayer->setTotalCapacity(totalCapacity);
    if (isDisconnected()) return;
    m_localPlayer->setExperience(experience);
    if (isDisconnected()) return;
    m_localPlayer->setLevel(level, levelPercent);
    if (isDisconnected()) return;
    m_localPlayer->setMana(mana, maxMana);
    if (isDisconnected()) return;
    if (!newest) {
        m_localPlayer->setMagicLevel(magicLevel, magicLevelPercent);
        if (isDisconnected()) return;
        m_localPlayer->setBaseMagicLevel(baseMagicLevel);
        if (isDisconnected()) return;
    }
    m_localPlayer->setStamina(stamina);
    if (isDisconnected()) return;
    m_localPlayer->setSoul(soul);
    if (isDisconnected()) return;
    m_localPlayer->setBaseSpeed(baseSpeed);
    if (isDisconnected()) return;
    m_localPlayer->setRegenerationTime(regeneration);
    if (isDisconnected()) return;
    m_localPlayer->setOfflineTrainingTime(training);
}

// Each value goes to the player as soon as it is read; a script told of one may end the session, and the
// message is then read no further.
void ProtocolGame::parsePlayerSkills(const InputMessagePtr& msg)
{
    const bool newest = has(Kav::GameNewestGeneration);
    const bool player = checkLocalPlayer("ProtocolGame::parsePlayerSkills");
    if (newest) {
        const int magicLevel = msg->getU16();
        const int baseMagicLevel = msg->getU16();
        msg->getU16();
        const int percent = msg->getU16();
        if (player) {
            m_localPlayer->setMagicLevel(magicLevel, percent);
            if (isDisconnected()) return;
            m_localPlayer->setBaseMagicLevel(baseMagicLevel);
            if (isDisconnected()) return;
        }
    }

    const int skills = has(Kav::GameAdditionalSkills) ? kAdditionalSkills : kBasicSkills;
    for (int skill = 0; skill < skills; ++skill) {
        const int level = wide8(msg, Kav::GameDoubleSkills);
        const int baseLevel = has(Kav::GameSkillsBase) ? wide8(msg, Kav::GameBaseSkillU16) : level;
        int percent = 0;
        if (skill < kBasicSkills) {
            if (newest) msg->getU16();
            percent = newest ? msg->getU16() : msg->getU8();
        }
        if (player) {
            m_localPlayer->setSkill(static_cast<uint8>(skill), level, percent);
            if (isDisconnected()) return;
            m_localPlayer->setBaseSkill(static_cast<uint8>(skill), baseLevel);
            if (isDisconnected()) return;
        }
    }

    if (newest) {
        const double totalCapacity = msg->getU32(); // whole units here
        msg->getU32();
        if (player) m_localPlayer->setTotalCapacity(totalCapacity);
    }
}

// ---------------------------------------------------------------- states, modes and the player's record

void ProtocolGame::parsePlayerState(const InputMessagePtr& msg)
{
    int states;
    if (has(Kav::GamePlayerStateU32))
        states = static_cast<int>(msg->getU32());
    else
        states = wide8(msg, Kav::GamePlayerStateU16);
    if (checkLocalPlayer("ProtocolGame::parsePlayerState")) m_localPlayer->setStates(states);
}

void ProtocolGame::parsePlayerCancelAttack(const InputMessagePtr& msg)
{
    g_game.processAttackCancel(has(Kav::GameAttackSeq) ? msg->getU32() : 0);
}

void ProtocolGame::parseSpellCooldown(const InputMessagePtr& msg)
{
    const int spellId = msg->getU8();
    const uint32 millis = msg->getU32();
    g_game.raiseCallback("onSpellCooldown", spellId, millis);
}

void ProtocolGame::parseSpellGroupCooldown(const InputMessagePtr& msg)
{
    const int groupId = msg->getU8();
    const uint32 millis = msg->getU32();
    g_game.raiseCallback("onSpellGroupCooldown", groupId, millis);
}

void ProtocolGame::parseMultiUseCooldown(const InputMessagePtr& msg)
{
    g_game.raiseCallback("onMultiUseCooldown", msg->getU32());
}

void ProtocolGame::parsePlayerModes(const InputMessagePtr& msg)
{
    const auto fightMode = Kav::FightModes(msg->getU8());
    const auto chaseMode = Kav::ChaseModes(msg->getU8());
    const bool safeFight = msg->getU8() != 0;
    const auto pvpMode = Kav::PVPModes(has(Kav::GamePVPMode) ? msg->getU8() : 0);
    g_game.processPlayerModes(fightMode, chaseMode, safeFight, pvpMode);
}

void ProtocolGame::parseBlessings(const InputMessagePtr& msg)
{
    const int blessings = msg->getU16();
    if (has(Kav::GameNewestGeneration)) msg->getU8();
    if (checkLocalPlayer("ProtocolGame::parseBlessings")) m_localPlayer->setBlessings(blessings);
}

void ProtocolGame::parsePlayerInfo(const InputMessagePtr& msg)
{
    const bool premium = msg->getU8() != 0;
    if (has(Kav::GamePremiumExpiration)) msg->getU32();
    const int vocation = msg->getU8();
    if (has(Kav::GamePlayerInfoExtraByte)) msg->getU8();
    const int count = msg->getU16();
    std::vector<int> spells;
    for (int i = 0; i < count; ++i)
        spells.push_back(msg->getU8());
    if (!checkLocalPlayer("ProtocolGame::parsePlayerInfo")) return;
    // As with the statistics: a script told of one value may end the session.
    m_localPlayer->setPremium(premium);
    if (isDisconnected()) return;
    m_localPlayer->setVocation(vocation);
    if (isDisconnected()) return;
    m_localPlayer->setSpells(spells);
}

void ProtocolGame::parseUnjustifiedPoints(const InputMessagePtr& msg)
{
    UnjustifiedPoints points;
    for (uint8* field : {&points.killsDay, &points.killsDayRemaining, &points.killsWeek, &points.killsWeekRemaining,
                         &points.killsMonth, &points.killsMonthRemaining, &points.skullTime})
        *field = msg->getU8();
    g_game.processUnjustifiedPoints(points);
}

void ProtocolGame::parseOpenPvpSituations(const InputMessagePtr& msg)
{
    g_game.processOpenPvpSituations(msg->getU8());
}

void ProtocolGame::parseDeath(const InputMessagePtr& msg)
{
    const int deathType = has(Kav::GameDeathType) ? msg->getU8() : 0;
    const int penalty = deathType == 0 && has(Kav::GameDeathPenalty) ? msg->getU8() : kDefaultPenalty;
    if (has(Kav::GameNewestGeneration)) msg->getU8();
    g_game.processDeath(deathType, penalty);
}

// ---------------------------------------------------------------- the map's range and the feature switches

void ProtocolGame::parseMapChangeAwareRange(const InputMessagePtr& msg)
{
    const int width = msg->getU8();
    const int height = msg->getU8();
    AwareRange range;
    range.top = height / 2;
    range.right = width / 2 + 1;
    range.bottom = height / 2 + 1;
    range.left = width / 2;
    g_map.setAwareRange(range);
    if (isDisconnected()) return; // a script told of a creature the narrower range left out ended the session
    g_game.raiseCallback("onMapChangeAwareRange", width, height);
}

// Applied pair by pair: the next message of the same network message reads with them already.
void ProtocolGame::parseFeatures(const InputMessagePtr& msg)
{
    const int count = msg->getU16();
    for (int i = 0; i < count; ++i) {
        const int index = msg->getU8();
        const bool enabled = msg->getU8() != 0;
        // The set names features 0 to 129 only; a switch beyond them is dropped and the rest still read.
        if (index >= Kav::LastGameFeature) {
            g_logger.logFunc(Fw::LogError, stdext::format("invalid feature index %d", index),
                             "ProtocolGame::parseFeatures");
            continue;
        }
        g_game.setFeature(Kav::GameFeature(index), enabled);
    }
}

// ---------------------------------------------------------------- walking

void ProtocolGame::parseCancelWalk(const InputMessagePtr& msg)
{
    g_game.processWalkCancel(Kav::Direction(msg->getU8()));
}

void ProtocolGame::parseWalkWait(const InputMessagePtr& msg)
{
    const int millis = msg->getU16();
    if (checkLocalPlayer("ProtocolGame::parseWalkWait")) m_localPlayer->lockWalk(millis);
}

// The three walk-id messages carry fields only with walk ids; otherwise the opcode stands alone.
void ProtocolGame::parseNewCancelWalk(const InputMessagePtr& msg)
{
    if (has(Kav::GameNewWalking)) g_game.processNewWalkCancel(Kav::Direction(msg->getU8()));
}

void ProtocolGame::parsePredictiveCancelWalk(const InputMessagePtr& msg)
{
    if (!has(Kav::GameNewWalking)) return;
    const Position position = getPosition(msg);
    g_game.processPredictiveWalkCancel(position, Kav::Direction(msg->getU8()));
}

void ProtocolGame::parseWalkId(const InputMessagePtr& msg)
{
    if (has(Kav::GameNewWalking)) g_game.processWalkId(msg->getU32());
}
