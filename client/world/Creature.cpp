#include <client/world/Creature.h>
#include <framework/stdext/Stats.h>

Creature::Creature()
{
    g_stats.addCreature();
}

Creature::~Creature()
{
    g_stats.removeCreature();
}
