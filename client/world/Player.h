#pragma once

// The three kinds of creature the server shows. They differ only in the kind they report: only players
// are drawn while invisible, and non-player characters get their own name colour and no bars.
#include <client/world/Creature.h>

class Player : public Creature
{
public:
    bool isPlayer() const override { return true; }
};

class Npc : public Creature
{
public:
    bool isNpc() const override { return true; }
};

class Monster : public Creature
{
public:
    bool isMonster() const override { return true; }
};
