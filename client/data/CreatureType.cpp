/*
 * Builds creatures from their type and keeps names comparable, with a counter shared by all types
 * that reveals renames to the name map.
 */
#include <client/data/CreatureType.h>
#include <client/world/Creature.h>
#include <framework/stdext/text.h>

void CreatureType::setName(const std::string& name)
{
    m_name = name;
    ++s_nameChanges;
}

CreaturePtr CreatureType::cast() const
{
    const CreaturePtr creature(new Creature);
    creature->setName(normalisedName(m_name));
    creature->setDirection(m_direction);
    creature->setOutfit(m_outfit);
    return creature;
}

std::string CreatureType::normalisedName(std::string name)
{
    // " gIANT rat " ends up as "Giant Rat".
    stdext::tolower(name);
    stdext::trim(name);
    stdext::ucwords(name);
    return name;
}
