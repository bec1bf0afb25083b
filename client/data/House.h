#pragma once

// One house of the game world: its id, name, town, entry, size and rent (a compact attribute list;
// an absent one reads as 0, "" or the invalid position), the guild-hall mark of the houses XML, the
// map squares that belong to it and its doors. The map loader and the houses XML fill it; scripts
// read and change it. Logic thread only; held by g_houses and by scripts through HousePtr.
#include <client/declarations.h>
#include <client/world/Position.h>
#include <framework/scripting/LuaObject.h>
#include <framework/stdext/packed_storage.h>
#include <map>
#include <string>
#include <vector>

class TiXmlElement;

class House : public LuaObject
{
public:
    enum Attribute : uint8
    {
        Id = 0,
        Name = 1,
        TownId = 2,
        Entry = 3,
        Size = 4,
        Rent = 5,
    };

    House() = default;
    // The entry only when it is a valid position.
    House(uint32 id, const std::string& name, const Position& entry);
    ~House() override;

    void setId(uint32 id) { m_attributes.set(Id, id); }
    uint32 getId() const { return m_attributes.get<uint32>(Id); }
    void setName(const std::string& name) { m_attributes.set(Name, name); }
    std::string getName() const { return m_attributes.get<std::string>(Name); }
    void setTownId(uint32 id) { m_attributes.set(TownId, id); }
    uint32 getTownId() const { return m_attributes.get<uint32>(TownId); }
    void setEntry(const Position& pos) { m_attributes.set(Entry, pos); }
    Position getEntry() const { return m_attributes.get<Position>(Entry); }
    void setSize(uint32 size) { m_attributes.set(Size, size); }
    uint32 getSize() const { return m_attributes.get<uint32>(Size); }
    void setRent(uint32 rent) { m_attributes.set(Rent, rent); }
    uint32 getRent() const { return m_attributes.get<uint32>(Rent); }
    void setGuildHall(bool guildHall) { m_guildHall = guildHall; }
    bool isGuildHall() const { return m_guildHall; }

    // Marks the tile as this house's (flag and id) and enters it unless its position has a tile
    // already. A null tile does nothing.
    void setTile(const TilePtr& tile);
    TilePtr getTile(const Position& pos) const;

    // The door gets the low 8 bits of the next door id as its attribute and takes that id's slot;
    // ids are never reused. A null item does nothing.
    void addDoor(const ItemPtr& door);
    // Empties the slot of the item's door id; a null item does nothing.
    void removeDoor(const ItemPtr& door);
    // Throws stdext::exception for an id that was never handed out.
    void removeDoorById(uint32 doorId);
    uint32 getLastDoorId() const { return m_lastDoorId; }
    // The door in that slot, null for an emptied or unknown one.
    ItemPtr getDoor(uint32 doorId) const;

    // One "house" element of the houses XML.
    void load(const TiXmlElement* element);
    void save(TiXmlElement* element) const;

private:
    stdext::packed_storage<uint8> m_attributes;
    std::map<Position, TilePtr> m_tiles;
    std::vector<ItemPtr> m_doors;
    uint32 m_lastDoorId = 0;
    bool m_guildHall = false;
};
