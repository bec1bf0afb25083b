/*
 * A house gathers its tiles by position and its doors by number, and reads and writes its own
 * attributes as XML. addDoor appends to the door list and advances the next number in step, so a
 * slot's index is the door's number. load and save cover neither tiles nor doors.
 */
#include <client/data/House.h>
#include <client/data/XmlFiles.h>
#include <client/world/Item.h>
#include <client/world/Tile.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>

House::House(uint32 id, const std::string& name, const Position& entry)
{
    setId(id);
    setName(name);
    if (entry.isValid()) setEntry(entry);
}

House::~House() = default;

void House::setTile(const TilePtr& tile)
{
    if (!tile) return;
    tile->setFlag(Tile::kHouseFlag);
    tile->setHouseId(getId());
    m_tiles.emplace(tile->getPosition(), tile);
}

TilePtr House::getTile(const Position& pos) const
{
    const auto it = m_tiles.find(pos);
    return it != m_tiles.end() ? it->second : nullptr;
}

void House::addDoor(const ItemPtr& door)
{
    if (!door) return;
    // The item attribute holds 8 bits: the 257th door is numbered 0 again, in slot 256.
    door->setDoorId(static_cast<uint8>(m_lastDoorId));
    m_doors.push_back(door);
    ++m_lastDoorId;
}

void House::removeDoor(const ItemPtr& door)
{
    if (door) removeDoorById(door->getDoorId());
}

void House::removeDoorById(uint32 doorId)
{
    // m_lastDoorId is the number the next door will get: after three doors, 0 to 2 pass and 3
    // throws.
    if (doorId >= m_lastDoorId)
        throw stdext::exception(
            stdext::format("Failed to remove door of id %d (would overflow), max id: %d", doorId, m_lastDoorId));
    // The slot is emptied rather than erased, since erasing would shift every later door away from
    // its number.
    m_doors[doorId] = nullptr;
}

ItemPtr House::getDoor(uint32 doorId) const
{
    // A removed door and a number not yet given both read as null; unlike removal, this does not
    // throw.
    return doorId < m_doors.size() ? m_doors[doorId] : nullptr;
}

void House::load(const TiXmlElement* element)
{
    std::string name = xmlfiles::wholeText(element, "name");
    // load does not read "houseid", so the id must be set beforehand: a nameless house 12 becomes
    // "Unnamed house #12".
    if (name.empty()) name = stdext::format("Unnamed house #%lu", static_cast<unsigned long>(getId()));
    setName(name);
    setRent(xmlfiles::toUInt32(element, "rent"));
    setSize(xmlfiles::toUInt32(element, "size"));
    setTownId(xmlfiles::toUInt32(element, "townid"));
    // Only "1" makes a guild hall; "true", 2 and the rest do not.
    m_guildHall = xmlfiles::text(element, "guildhall") == "1";
    setEntry(Position(xmlfiles::toInt(element, "entryx"), xmlfiles::toInt(element, "entryy"),
                      static_cast<int16>(xmlfiles::toInt(element, "entryz"))));
}

void House::save(TiXmlElement* element) const
{
    element->SetAttribute("name", getName());
    xmlfiles::setInt(element, "houseid", getId());
    const Position entry = getEntry();
    xmlfiles::setInt(element, "entryx", entry.x);
    xmlfiles::setInt(element, "entryy", entry.y);
    xmlfiles::setInt(element, "entryz", entry.z);
    xmlfiles::setInt(element, "rent", getRent());
    xmlfiles::setInt(element, "townid", getTownId());
    xmlfiles::setInt(element, "size", getSize());
    // Written as a number because load recognises a guild hall only by the text "1".
    xmlfiles::setInt(element, "guildhall", m_guildHall ? 1 : 0);
}
