#pragma once

// The player's own creature, made anew at each login and dropped at the session's end. Logic thread
// only. It walks ahead of the server (pre-walking: each step is walked at once and later confirmed or
// cancelled by the server), plans long walks to a square through the map's asynchronous path search
// (auto-walking), and keeps the statistics, skills and inventory the server sends, telling scripts of
// each change through its own "on..." fields. Times are milliseconds of g_clock. Split by topic:
// LocalPlayer.cpp (walking and its rules), LocalPlayerAutoWalk.cpp (auto-walk and the walk matrix),
// LocalPlayerStats.cpp (statistics, skills, inventory).
#include <array>
#include <client/world/Player.h>
#include <deque>
#include <string>
#include <vector>

class LocalPlayer : public Player
{
public:
    static constexpr int kInventorySlots = 16;
    // The walk matrix: 7 x 7 cells of walk ids around its origin.
    static constexpr int kMatrixRadius = 3;
    static constexpr int kMatrixSide = 2 * kMatrixRadius + 1;

    LocalPlayer();
    ~LocalPlayer() override;

    bool isPlayer() const override { return true; }
    bool isLocalPlayer() const override { return true; }
    void onPositionChange(const Position& newPos, const Position& oldPos) override;
    void turn(Kav::Direction direction) override;
    // The server's move of the player (through onAppear): it confirms pre-walks or walks on its own.
    void walk(const Position& oldPos, const Position& newPos) override;
    void stopWalk() override;
    bool isPreWalking() const override { return !m_preWalks.empty(); }
    // With no pre-walks the position; last: the newest pre-walk; else the square the newest starts from.
    Position getPrewalkingPosition(bool last = false) const override;
    bool isServerWalking() const override { return m_serverWalking; }
    void computeWalkOffset(uint16 walkedPixels, bool next) override;
    void advanceWalk() override;
    void terminateWalk() override;

    // --- walking (LocalPlayer.cpp) ---
    // Whether a step may be taken now; the direction takes no part in it.
    bool canWalk(Kav::Direction direction, bool ignoreLock = false);
    // Walks one step from the newest pre-walk (or the position) at once, ahead of the server. A player
    // whose session has ended takes none: no server would confirm it. A direction outside 0..7 is
    // logged and refused.
    void preWalk(Kav::Direction direction);
    // The server refused a step.
    void cancelWalk(Kav::Direction direction = Kav::InvalidDirection);
    // The plain walk-cancel message: the walk-id protocol (feature 90) has its own.
    void onServerCancelWalk(Kav::Direction direction);
    // A refused step of the walk-id protocol: recorded in the walk matrix; true when it matched a pre-walk.
    bool predictiveCancelWalk(const Position& pos, uint32 walkId, Kav::Direction direction);
    void lockWalk(int millis = 250);
    void unlockWalk() { m_walkLockEnd = 0; }
    bool isWalkLocked() const;
    void startServerWalking() { m_serverWalking = true; }
    void finishServerWalking() { m_serverWalking = false; }
    bool isLastPreWalkDone() const { return m_lastPrewalkDone; }
    size_t getPreWalkCount() const { return m_preWalks.size(); }
    // The game walked an auto-walk's first step ahead of its path message.
    void setPreWalkedByAutoWalk(bool preWalked) { m_preWalkedByAutoWalk = preWalked; }
    bool isPreWalkedByAutoWalk() const { return m_preWalkedByAutoWalk; }

    // --- auto-walk and the walk matrix (LocalPlayerAutoWalk.cpp) ---
    // Always true: the search's outcome comes later ("onAutoWalkFail" when it finds no way). A player
    // whose session has ended starts nothing: the game walks the current session's player.
    bool autoWalk(const Position& destination, bool retry = false);
    void stopAutoWalk();
    // The game lets this player go with its session: its auto-walk stops, and it walks no more.
    void endSession()
    {
        m_sessionEnded = true;
        stopAutoWalk();
    }
    bool isAutoWalking() const { return m_autoWalkDestination.isValid(); }
    const Position& getAutoWalkDestination() const { return m_autoWalkDestination; }
    // How an auto-walk asks for a path from one square to another; the answer comes later, on the logic
    // thread, through onAutoWalkPath. Null restores the default, the map's asynchronous path search.
    using PathSearch = void (*)(const LocalPlayerPtr& player, const Position& from, const Position& to);
    static void setPathSearch(PathSearch search);
    // The path search's answer (status as Kav::PathFindResult: 0 found), on the logic thread. One for
    // another destination or start than the pending search's, or a second one, is stale and ignored.
    void onAutoWalkPath(int status, std::vector<Kav::Direction> path, int complexity, const Position& start,
                        const Position& destination);
    // After a cancellation: retries the auto-walk 200 ms later, at most 3 times in a row.
    bool repeatAutoWalk();
    // Seven lines, rows north to south, each cell followed by a tab.
    std::string dumpWalkMatrix() const;
    // Same floor, within the aware range's west and north extents.
    bool hasSight(const Position& pos) const;

    // --- statistics, skills and inventory (LocalPlayerStats.cpp) ---
    // Each setter stores and raises its event only when a value changes (doubles compared exactly).
    // Health 0 also stops a pre-walk and locks walking for 200 ms.
    void setHealth(double health, double maxHealth);
    void setFreeCapacity(double capacity);
    void setTotalCapacity(double capacity);
    void setExperience(double experience);
    void setLevel(double level, double percent);
    void setMana(double mana, double maxMana);
    void setMagicLevel(double level, double percent);
    void setBaseMagicLevel(double level);
    void setSoul(double soul);
    void setStamina(double stamina);
    void setRegenerationTime(double time);
    void setOfflineTrainingTime(double time);
    void setStates(int states);
    void setVocation(int vocation);
    void setBlessings(int blessings);
    void setPremium(bool premium);
    // A plain flag for scripts: the server has told the player's own creature record.
    void setKnown(bool known) { m_known = known; }
    // The three skill lists grow to the id when it lies beyond them.
    void setSkill(uint8 skill, int level, int percent);
    void setBaseSkill(uint8 skill, int baseLevel);
    void setSpells(const std::vector<int>& spells);
    // Slots 0..15; another slot is logged ("invalid slot") and changes nothing.
    void setInventoryItem(int slot, const ItemPtr& item);

    double getHealth() const { return m_health; }
    double getMaxHealth() const { return m_maxHealth; }
    double getFreeCapacity() const { return m_freeCapacity; }
    double getTotalCapacity() const { return m_totalCapacity; }
    double getExperience() const { return m_experience; }
    double getLevel() const { return m_level; }
    double getLevelPercent() const { return m_levelPercent; }
    double getMana() const { return m_mana; }
    // Never below the mana.
    double getMaxMana() const { return std::max(m_maxMana, m_mana); }
    double getMagicLevel() const { return m_magicLevel; }
    double getMagicLevelPercent() const { return m_magicLevelPercent; }
    double getBaseMagicLevel() const { return m_baseMagicLevel; }
    double getSoul() const { return m_soul; }
    double getStamina() const { return m_stamina; }
    double getRegenerationTime() const { return m_regenerationTime; }
    double getOfflineTrainingTime() const { return m_offlineTrainingTime; }
    int getStates() const { return m_states; }
    int getVocation() const { return m_vocation; }
    int getBlessings() const { return m_blessings; }
    bool isPremium() const { return m_premium; }
    bool isKnown() const { return m_known; }
    // 0 for a skill beyond the lists.
    int getSkillLevel(uint8 skill) const { return skillValue(m_skillsLevel, skill); }
    int getSkillBaseLevel(uint8 skill) const { return skillValue(m_skillsBaseLevel, skill); }
    int getSkillLevelPercent(uint8 skill) const { return skillValue(m_skillsLevelPercent, skill); }
    const std::vector<int>& getSpells() const { return m_spells; }
    // Null for an empty slot, and for a slot outside 0..15.
    ItemPtr getInventoryItem(int slot) const;

private:
    static int skillValue(const std::vector<int>& values, uint8 skill)
    {
        return skill < values.size() ? values[skill] : 0;
    }
    void growSkills(uint8 skill);
    // The walk that the creature would take: the step starts (or slides on) from `from` to `to`.
    void creatureWalk(const Position& from, const Position& to) { Creature::walk(from, to); }
    void serverWalk(const Position& oldPos, const Position& newPos);
    void cancelServerWalkEnd();
    void cancelAutoWalkRetry();
    // The walk matrix moves with the player, keeping each cell with its square where it can.
    void recenterWalkMatrix(const Position& pos);
    // "[<ms>] what" at info level, with the walk-debugging option.
    static void debugWalk(const char* what);

    // auto-walk
    Position m_autoWalkDestination;
    Position m_autoWalkEnd;
    // The square the pending path search started from; invalid once answered.
    Position m_autoWalkSearchFrom;
    int m_autoWalkRetries = 0;
    bool m_sessionEnded = false;
    ScheduledEventPtr m_serverWalkEndEvent;
    ScheduledEventPtr m_autoWalkRetryEvent;

    // walking ahead of the server
    int64 m_walkLockEnd = 0;
    std::deque<Position> m_preWalks;
    bool m_serverWalking = false;
    bool m_lastPrewalkDone = false;
    bool m_preWalkedByAutoWalk = false;

    // walk ids of the server's cancellations around the player
    Position m_walkMatrixOrigin{65535, 65535, 255};
    std::array<std::array<int32, kMatrixSide>, kMatrixSide> m_walkMatrix{};
    int32 m_walkMatrixCounter = 0;

    bool m_premium = false;
    bool m_known = false;
    std::array<ItemPtr, kInventorySlots> m_inventoryItems;
    std::vector<int> m_skillsLevel;
    std::vector<int> m_skillsBaseLevel;
    std::vector<int> m_skillsLevelPercent;
    std::vector<int> m_spells;
    int m_states = 0;
    int m_vocation = 0;
    int m_blessings = 0;
    double m_health = -1;
    double m_maxHealth = -1;
    double m_freeCapacity = -1;
    double m_totalCapacity = -1;
    double m_experience = -1;
    double m_level = -1;
    double m_levelPercent = -1;
    double m_mana = -1;
    double m_maxMana = -1;
    double m_magicLevel = -1;
    double m_magicLevelPercent = -1;
    double m_baseMagicLevel = -1;
    double m_soul = -1;
    double m_stamina = -1;
    double m_regenerationTime = -1;
    double m_offlineTrainingTime = -1;
};
