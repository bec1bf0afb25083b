#include <client/data/CreatureManager.h>
#include <client/data/CreatureType.h>
#include <client/data/Spawn.h>
#include <client/data/XmlFiles.h>
#include <client/world/Creature.h>
#include <client/world/Map.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/cast.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>

namespace {

// Creatures of a spawn stand where the map puts creatures.
constexpr int kCreatureStackPos = 4;

// The sum as the 32-bit coordinate it wraps to.
int32 offsetCoordinate(int32 base, int offset)
{
    return static_cast<int32>(static_cast<int64>(base) + offset);
}

// The offset that offsetCoordinate turns back into the coordinate: wrapped to 32 bits, so that it is
// readable however far apart the two lie.
int32 coordinateOffset(int32 base, int32 coordinate)
{
    return static_cast<int32>(static_cast<uint32>(coordinate) - static_cast<uint32>(base));
}

Kav::Direction spawnDirection(int value)
{
    // Only east, south and west are kept; every other value faces north.
    return value >= Kav::East && value <= Kav::West ? static_cast<Kav::Direction>(value) : Kav::North;
}

} // namespace

Spawn::Spawn() = default;

Spawn::~Spawn() = default;

bool Spawn::covers(const Position& center, const Position& pos) const
{
    if (m_radius == kUnlimitedRadius) return true;
    const int64 radius = m_radius;
    return int64(center.x) - radius <= pos.x && pos.x <= int64(center.x) + radius &&
           int64(center.y) - radius <= pos.y && pos.y <= int64(center.y) + radius;
}

void Spawn::addCreature(const Position& placePos, const CreatureTypePtr& type)
{
    if (!type) return;
    if (!covers(placePos)) {
        g_logger.warning(stdext::format(
            "cannot place creature at %s (spawn's center position: %s, spawn radius: %d) (increment radius)",
            stdext::to_string(placePos), stdext::to_string(m_centerPos), m_radius));
        return;
    }
    g_map.addThing(type->cast(), placePos, kCreatureStackPos);
    m_creatures.emplace(placePos, type);
}

std::vector<CreatureTypePtr> Spawn::getCreatures() const
{
    std::vector<CreatureTypePtr> types;
    types.reserve(m_creatures.size());
    for (const auto& entry : m_creatures)
        types.push_back(entry.second);
    return types;
}

void Spawn::load(const TiXmlElement* element)
{
    m_centerPos = Position(xmlfiles::toInt(element, "centerx"), xmlfiles::toInt(element, "centery"),
                           static_cast<int16>(xmlfiles::toInt(element, "centerz")));
    m_radius = xmlfiles::toInt(element, "radius");

    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        const std::string& tag = child->ValueStr();
        const bool monster = tag == "monster";
        if (!monster && tag != "npc") throw stdext::exception(stdext::format("invalid spawn-subnode %s", tag));

        // Held here: the creature's arrival runs scripts, which may empty or rebuild the table of types.
        // The whole text: the writer keeps a zero byte in a name, and the name up to it may be another type's.
        const CreatureTypePtr type = g_creatures.getCreatureByName(xmlfiles::wholeText(child, "name"));
        if (!type || type == g_creatures.getNullCreatureType()) continue;
        // Shared by every entry of the type: the last entry read wins.
        type->setSpawnTime(xmlfiles::toInt(child, "spawntime"));
        type->setDirection(spawnDirection(xmlfiles::toInt(child, "direction")));
        type->setRace(monster ? CreatureType::kMonsterRace : CreatureType::kNpcRace);

        int dx = 0, dy = 0;
        const bool hasX = xmlfiles::readInt(child, "x", dx), hasY = xmlfiles::readInt(child, "y", dy);
        const Position pos(hasX ? offsetCoordinate(m_centerPos.x, dx) : m_centerPos.x,
                           hasY ? offsetCoordinate(m_centerPos.y, dy) : m_centerPos.y,
                           static_cast<int16>(xmlfiles::toInt(child, "z")));
        addCreature(pos, type);
    }
}

void Spawn::save(TiXmlElement* element) const
{
    xmlfiles::setInt(element, "centerx", m_centerPos.x);
    xmlfiles::setInt(element, "centery", m_centerPos.y);
    xmlfiles::setInt(element, "centerz", m_centerPos.z);
    xmlfiles::setInt(element, "radius", m_radius);
    for (const auto& [pos, type] : m_creatures) {
        const bool monster = type->getRace().value_or(CreatureType::kNpcRace) != CreatureType::kNpcRace;
        auto* child = new TiXmlElement(monster ? "monster" : "npc");
        child->SetAttribute("name", type->getName());
        xmlfiles::setInt(child, "spawntime", type->getSpawnTime());
        xmlfiles::setInt(child, "direction", type->getDirection());
        xmlfiles::setInt(child, "x", coordinateOffset(m_centerPos.x, pos.x));
        xmlfiles::setInt(child, "y", coordinateOffset(m_centerPos.y, pos.y));
        xmlfiles::setInt(child, "z", pos.z);
        element->LinkEndChild(child);
    }
}
