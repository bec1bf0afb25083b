#include <client/luaapi/ClientLuaApi.h>
#include <client/world/Item.h>
#include <client/world/LocalPlayer.h>

void clientapi::registerLocalPlayer()
{
    ClassTable<LocalPlayer, Player> table;
    table.bind(LUA_MEMBER(LocalPlayer, unlockWalk));
    table.bind(LUA_MEMBER(LocalPlayer, lockWalk));
    table.bind(LUA_MEMBER(LocalPlayer, isWalkLocked));
    table.bind(LUA_MEMBER(LocalPlayer, canWalk));
    table.bind(LUA_MEMBER(LocalPlayer, setStates));
    table.bind(LUA_MEMBER(LocalPlayer, setSkill));
    table.bind(LUA_MEMBER(LocalPlayer, setBaseSkill));
    table.bind(LUA_MEMBER(LocalPlayer, setHealth));
    table.bind(LUA_MEMBER(LocalPlayer, setTotalCapacity));
    table.bind(LUA_MEMBER(LocalPlayer, setFreeCapacity));
    table.bind(LUA_MEMBER(LocalPlayer, setExperience));
    table.bind(LUA_MEMBER(LocalPlayer, setLevel));
    table.bind(LUA_MEMBER(LocalPlayer, setMana));
    table.bind(LUA_MEMBER(LocalPlayer, setMagicLevel));
    table.bind(LUA_MEMBER(LocalPlayer, setSoul));
    table.bind(LUA_MEMBER(LocalPlayer, setStamina));
    table.bind(LUA_MEMBER(LocalPlayer, setKnown));
    table.bind(LUA_MEMBER(LocalPlayer, setInventoryItem));
    table.bind(LUA_MEMBER(LocalPlayer, getStates));
    table.bind(LUA_MEMBER(LocalPlayer, getSkillLevel));
    table.bind(LUA_MEMBER(LocalPlayer, getSkillBaseLevel));
    table.bind(LUA_MEMBER(LocalPlayer, getSkillLevelPercent));
    table.bind(LUA_MEMBER(LocalPlayer, getHealth));
    table.bind(LUA_MEMBER(LocalPlayer, getMaxHealth));
    table.bind(LUA_MEMBER(LocalPlayer, getFreeCapacity));
    table.bind(LUA_MEMBER(LocalPlayer, getExperience));
    table.bind(LUA_MEMBER(LocalPlayer, getLevel));
    table.bind(LUA_MEMBER(LocalPlayer, getLevelPercent));
    table.bind(LUA_MEMBER(LocalPlayer, getMana));
    table.bind(LUA_MEMBER(LocalPlayer, getMaxMana));
    table.bind(LUA_MEMBER(LocalPlayer, getMagicLevel));
    table.bind(LUA_MEMBER(LocalPlayer, getMagicLevelPercent));
    table.bind(LUA_MEMBER(LocalPlayer, getSoul));
    table.bind(LUA_MEMBER(LocalPlayer, getStamina));
    table.bind(LUA_MEMBER(LocalPlayer, getOfflineTrainingTime));
    table.bind(LUA_MEMBER(LocalPlayer, getRegenerationTime));
    table.bind(LUA_MEMBER(LocalPlayer, getBaseMagicLevel));
    table.bind(LUA_MEMBER(LocalPlayer, getTotalCapacity));
    table.bind(LUA_MEMBER(LocalPlayer, getInventoryItem)); // nil for a slot outside 0..15
    table.bind(LUA_MEMBER(LocalPlayer, getVocation));
    table.bind(LUA_MEMBER(LocalPlayer, getBlessings));
    table.bind(LUA_MEMBER(LocalPlayer, isPremium));
    table.bind(LUA_MEMBER(LocalPlayer, isKnown));
    table.bind(LUA_MEMBER(LocalPlayer, isPreWalking)); // virtual: the local player's override
    table.bind(LUA_MEMBER(LocalPlayer, hasSight));
    table.bind(LUA_MEMBER(LocalPlayer, isAutoWalking));
    table.bind(LUA_MEMBER(LocalPlayer, isServerWalking)); // virtual: the local player's override
    table.bind(LUA_MEMBER(LocalPlayer, stopAutoWalk));
    table.bind(LUA_MEMBER(LocalPlayer, autoWalk));
    table.bind(LUA_MEMBER(LocalPlayer, preWalk));
    table.bind(LUA_MEMBER(LocalPlayer, dumpWalkMatrix));
    table.bind(LUA_MEMBER(LocalPlayer, startServerWalking));
    table.bind(LUA_MEMBER(LocalPlayer, finishServerWalking));
}
