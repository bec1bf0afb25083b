// The local player's statistics, skills, spells and inventory as the server sends them. Each setter
// tells scripts only of a real change; doubles are compared exactly, as the server's values are
// whole numbers or the same fraction again.
#include <client/world/Item.h>
#include <client/world/LocalPlayer.h>
#include <framework/scripting/LuaContainerCasts.h>
#include <framework/scripting/LuaFieldCalls.h>
#include <framework/stdext/Logger.h>

namespace {

// Health 0 holds the player still this long.
constexpr int kDeathLockMillis = 200;

// Stores `value`; true when it changed.
template<class T> bool change(T& stored, const T& value)
{
    // T is deduced from both arguments, so field and value must have the same type. For the spell
    // list the comparison runs over the whole vector.
    if (stored == value) return false;
    stored = value;
    return true;
}

} // namespace

void LocalPlayer::setHealth(double health, double maxHealth)
{
    // Both values are compared together, so one event covers a change in either. The fields start
    // at -1, so a first health of 0 still counts as a change.
    if (m_health == health && m_maxHealth == maxHealth) return;
    const double oldHealth = m_health, oldMaxHealth = m_maxHealth;
    m_health = health;
    m_maxHealth = maxHealth;
    // Raised once both fields are stored, so a handler that calls getHealth or getMaxHealth reads
    // the new pair.
    notifyField("onHealthChange", health, maxHealth, oldHealth, oldMaxHealth);
    // Reached only after a change: 0 sent again with the same maximum returns above and does not
    // renew the lock.
    if (health == 0) {
        if (isPreWalking()) stopWalk();
        lockWalk(kDeathLockMillis);
    }
}

void LocalPlayer::setFreeCapacity(double capacity)
{
    // Copied first because change overwrites the field through its reference; the other setters
    // that use it do the same.
    const double old = m_freeCapacity;
    if (change(m_freeCapacity, capacity)) notifyField("onFreeCapacityChange", capacity, old);
}

void LocalPlayer::setTotalCapacity(double capacity)
{
    const double old = m_totalCapacity;
    if (change(m_totalCapacity, capacity)) notifyField("onTotalCapacityChange", capacity, old);
}

void LocalPlayer::setExperience(double experience)
{
    const double old = m_experience;
    if (change(m_experience, experience)) notifyField("onExperienceChange", experience, old);
}

void LocalPlayer::setLevel(double level, double percent)
{
    // Progress within a level raises the event too: from 20 at 99 to 21 at 0 is one event carrying
    // all four numbers.
    if (m_level == level && m_levelPercent == percent) return;
    const double oldLevel = m_level, oldPercent = m_levelPercent;
    m_level = level;
    m_levelPercent = percent;
    notifyField("onLevelChange", level, percent, oldLevel, oldPercent);
}

void LocalPlayer::setMana(double mana, double maxMana)
{
    // The pair is kept as sent, even with mana above its maximum: for 120 of 100 the event passes
    // 100, while getMaxMana answers 120.
    if (m_mana == mana && m_maxMana == maxMana) return;
    const double oldMana = m_mana, oldMaxMana = m_maxMana;
    m_mana = mana;
    m_maxMana = maxMana;
    notifyField("onManaChange", mana, maxMana, oldMana, oldMaxMana);
}

void LocalPlayer::setMagicLevel(double level, double percent)
{
    if (m_magicLevel == level && m_magicLevelPercent == percent) return;
    const double oldLevel = m_magicLevel, oldPercent = m_magicLevelPercent;
    m_magicLevel = level;
    m_magicLevelPercent = percent;
    notifyField("onMagicLevelChange", level, percent, oldLevel, oldPercent);
}

void LocalPlayer::setBaseMagicLevel(double level)
{
    const double old = m_baseMagicLevel;
    if (change(m_baseMagicLevel, level)) notifyField("onBaseMagicLevelChange", level, old);
}

void LocalPlayer::setSoul(double soul)
{
    const double old = m_soul;
    if (change(m_soul, soul)) notifyField("onSoulChange", soul, old);
}

void LocalPlayer::setStamina(double stamina)
{
    const double old = m_stamina;
    if (change(m_stamina, stamina)) notifyField("onStaminaChange", stamina, old);
}

void LocalPlayer::setRegenerationTime(double time)
{
    const double old = m_regenerationTime;
    if (change(m_regenerationTime, time)) notifyField("onRegenerationChange", time, old);
}

void LocalPlayer::setOfflineTrainingTime(double time)
{
    const double old = m_offlineTrainingTime;
    if (change(m_offlineTrainingTime, time)) notifyField("onOfflineTrainingChange", time, old);
}

void LocalPlayer::setStates(int states)
{
    // The states start at 0, not -1, so a first value of 0 raises nothing; vocation and blessings
    // behave alike.
    const int old = m_states;
    if (change(m_states, states)) notifyField("onStatesChange", states, old);
}

void LocalPlayer::setVocation(int vocation)
{
    const int old = m_vocation;
    if (change(m_vocation, vocation)) notifyField("onVocationChange", vocation, old);
}

void LocalPlayer::setBlessings(int blessings)
{
    const int old = m_blessings;
    if (change(m_blessings, blessings)) notifyField("onBlessingsChange", blessings, old);
}

void LocalPlayer::setPremium(bool premium)
{
    // No old value is passed, since a changed bool was the opposite. It starts false, so a first
    // false is silent.
    if (change(m_premium, premium)) notifyField("onPremiumChange", premium);
}

// --- skills and spells ---

void LocalPlayer::growSkills(uint8 skill)
{
    // The three lists are resized only here and together, so the length of one stands for all.
    if (skill < m_skillsLevel.size()) return;
    // Skill 6 on empty lists gives 7 entries, 0 to 6. Existing values stay and new ones are 0, the
    // same answer skillValue gives beyond the lists.
    const size_t size = size_t(skill) + 1;
    m_skillsLevel.resize(size, 0);
    m_skillsBaseLevel.resize(size, 0);
    m_skillsLevelPercent.resize(size, 0);
}

void LocalPlayer::setSkill(uint8 skill, int level, int percent)
{
    // Must come before the indexing below, which has no bounds check of its own.
    growSkills(skill);
    const int oldLevel = m_skillsLevel[skill], oldPercent = m_skillsLevelPercent[skill];
    // A new skill sent as 0 and 0 grows the lists but raises no event.
    if (oldLevel == level && oldPercent == percent) return;
    m_skillsLevel[skill] = level;
    m_skillsLevelPercent[skill] = percent;
    notifyField("onSkillChange", skill, level, percent, oldLevel, oldPercent);
}

void LocalPlayer::setBaseSkill(uint8 skill, int baseLevel)
{
    // Growing here also adds zero entries for level and percent, without telling scripts of them.
    growSkills(skill);
    const int old = m_skillsBaseLevel[skill];
    if (change(m_skillsBaseLevel[skill], baseLevel)) notifyField("onBaseSkillChange", skill, baseLevel, old);
}

void LocalPlayer::setSpells(const std::vector<int>& spells)
{
    // The old list is copied on every call, changed or not. Order counts: 1, 2 and 2, 1 are
    // different lists.
    const std::vector<int> old = m_spells;
    if (change(m_spells, spells)) notifyField("onSpellsChange", spells, old);
}

// --- inventory ---

void LocalPlayer::setInventoryItem(int slot, const ItemPtr& item)
{
    // The slot is a signed int, so negative values are refused here before the cast to size_t
    // would turn them into huge indexes.
    if (slot < 0 || slot >= kInventorySlots) {
        g_logger.logFunc(Fw::LogError, "invalid slot",
                         "void LocalPlayer::setInventoryItem(Kav::InventorySlot, const ItemPtr&)");
        return;
    }
    ItemPtr& stored = m_inventoryItems[size_t(slot)];
    // Pointers are compared, not contents: the same item altered in place raises nothing, and
    // neither does clearing an empty slot.
    if (stored == item) return;
    // A copy of the pointer, not a reference, keeps the old item alive for the event after the
    // slot lets go of it.
    const ItemPtr old = stored;
    stored = item;
    notifyField("onInventoryChange", slot, item, old);
}

ItemPtr LocalPlayer::getInventoryItem(int slot) const
{
    // Outside the slots there is nothing, rather than whatever lies beyond them.
    return slot >= 0 && slot < kInventorySlots ? m_inventoryItems[size_t(slot)] : nullptr;
}
