#pragma once

// The houses of the game world (g_houses), in the order they were added until sort reorders them,
// and the houses XML file. Logic thread only. Houses come from the map loader, the houses XML and
// scripts; no two added through addHouse or load share an id. Loading and saving log their failures
// and never throw; a failed load keeps the houses read before the failure.
#include <client/data/House.h>
#include <list>
#include <string>
#include <unordered_map>

class HouseManager
{
public:
    void clear() { m_houses.clear(); }
    // Updates the listed houses of the file's ids and adds the others; sorts the list afterwards,
    // whether the file loaded or not.
    void load(const std::string& fileName);
    // Writes "data" followed by the file name, relative to the working directory.
    void save(const std::string& fileName);

    // The first house of that id or that exact name (a house without one counts as named ""), else null.
    HousePtr getHouse(uint32 houseId) const;
    HousePtr getHouseByName(const std::string& name) const;
    // Appended unless a house of the same id is listed; a null house is ignored.
    void addHouse(const HousePtr& house);
    // The first house of that id; its tiles stay marked as the house's.
    void removeHouse(uint32 houseId);
    std::list<HousePtr> getHouseList() const { return m_houses; }
    // For a loader that looks up many ids: the houses by id as getHouse finds them, and the append of a
    // house whose id that table does not hold, without a walk of the list for each.
    std::unordered_map<uint32, HousePtr> housesById() const;
    void addUnlistedHouse(const HousePtr& house) { m_houses.push_back(house); }
    // The houses of that town in list order; a house without a town belongs to town 0.
    std::list<HousePtr> filterHouses(uint32 townId) const;
    // By name, byte by byte; equal names keep their order.
    void sort();

private:
    void readFile(const std::string& fileName);
    void writeFile(const std::string& fileName) const;

    std::list<HousePtr> m_houses;
};

extern HouseManager g_houses;
