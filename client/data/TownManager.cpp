/*
 * Keeps the towns in a linked list that is searched from front to back, with findById's end
 * iterator as the sign of no match.
 */
#include <algorithm>
#include <client/data/TownManager.h>

TownManager g_towns;

TownManager::TownManager() : m_nullTown(new Town) {}

void TownManager::addTown(const TownPtr& town)
{
    if (!town) return;
    // Ids are compared only on adding: a later setId can still give two listed towns one id.
    if (findById(town->getId()) == m_towns.end()) m_towns.push_back(town);
}

void TownManager::removeTown(uint32 townId)
{
    if (const auto it = findById(townId); it != m_towns.end()) m_towns.erase(it);
}

const TownPtr& TownManager::getTown(uint32 townId)
{
    const auto it = findById(townId);
    // Refers to the list's own pointer, so it dangles once that town is removed; copy it to keep
    // the town.
    return it != m_towns.end() ? *it : m_nullTown;
}

const TownPtr& TownManager::getTownByName(std::string name)
{
    const auto it = std::ranges::find_if(m_towns, [&name](const TownPtr& town) { return town->getName() == name; });
    return it != m_towns.end() ? *it : m_nullTown;
}

std::list<TownPtr>::iterator TownManager::findById(uint32 townId)
{
    return std::ranges::find_if(m_towns, [townId](const TownPtr& town) { return town->getId() == townId; });
}

void TownManager::sort()
{
    // std::string orders its bytes as unsigned char; list::sort is stable.
    m_towns.sort([](const TownPtr& a, const TownPtr& b) { return a->getName() < b->getName(); });
}

void TownManager::clear()
{
    m_towns.clear();
    // Only the constructor makes a null town, so towns added later don't bring it back.
    m_nullTown = nullptr;
}
