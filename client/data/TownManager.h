#pragma once

// The towns of the game world (g_towns), in the order they were added until sort reorders them.
// Filled by the map loader and by scripts; the map's clean empties it. Logic thread only.
// Lookups that find nothing hand out the null town (id 0, no name), which belongs to no list,
// until clear drops it; from then on they hand out null.
#include <client/data/Town.h>
#include <list>
#include <string>

class TownManager
{
public:
    TownManager();

    // Appended unless a town of the same id is listed already; a null town is ignored.
    void addTown(const TownPtr& town);
    // The first town of that id, if any.
    void removeTown(uint32 townId);
    // The first town of that id or that exact name, else the null town.
    const TownPtr& getTown(uint32 townId);
    const TownPtr& getTownByName(std::string name);
    std::list<TownPtr> getTowns() const { return m_towns; }
    // By name, byte by byte; equal names keep their order.
    void sort();
    // Empties the list and drops the null town (the map's clean).
    void clear();

private:
    std::list<TownPtr>::iterator findById(uint32 townId);

    std::list<TownPtr> m_towns;
    TownPtr m_nullTown;
};

extern TownManager g_towns;
