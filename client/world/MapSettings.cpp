// The map's attributes (description, house and spawn files, size), the display switches that views
// read (zones, animations) and the search for items of one kind.
#include <client/world/Item.h>
#include <client/world/Map.h>
#include <client/world/Tile.h>
#include <framework/stdext/text.h>

namespace {

// Zones 1 and 64, shown when scripts turn zones on with none chosen.
constexpr tileflags_t kDefaultZones = 1 | 64;
// The one bit of m_animationFlags that setShowAnimations changes and isShowingAnimations tests;
// other bits there stay as they are.
constexpr uint8 kShowAnimationsFlag = 1;

} // namespace

// --- attributes ---

std::string Map::getHouseFile() const
{
    return m_attributes.get<std::string>(AttrHouseFile);
}

void Map::setHouseFile(const std::string& file)
{
    m_attributes.set(AttrHouseFile, file);
}

std::string Map::getSpawnFile() const
{
    return m_attributes.get<std::string>(AttrSpawnFile);
}

void Map::setSpawnFile(const std::string& file)
{
    m_attributes.set(AttrSpawnFile, file);
}

void Map::setDescription(const std::string& description)
{
    m_attributes.set(AttrDescription, description);
}

std::vector<std::string> Map::getDescriptions() const
{
    // Without a description the list is empty; otherwise each newline in the one stored string
    // starts a new entry.
    if (!m_attributes.has(AttrDescription)) return {};
    return stdext::split(m_attributes.get<std::string>(AttrDescription), "\n");
}

void Map::clearDescriptions()
{
    m_attributes.remove(AttrDescription);
}

void Map::setWidth(uint16 width)
{
    m_attributes.set(AttrWidth, width);
}

void Map::setHeight(uint16 height)
{
    m_attributes.set(AttrHeight, height);
}

Size Map::getSize() const
{
    return Size(m_attributes.get<uint16>(AttrWidth), m_attributes.get<uint16>(AttrHeight));
}

// --- zones and animations ---

void Map::setShowZone(tileflags_t zone, bool show)
{
    if (show)
        m_zoneFlags |= zone;
    else
        m_zoneFlags &= ~zone;
}

// Turning zones off forgets which were chosen, so off and then on again gives the defaults, 65.
// Turning them on while some are chosen changes nothing.
void Map::setShowZones(bool show)
{
    if (!show)
        m_zoneFlags = 0;
    else if (m_zoneFlags == 0)
        m_zoneFlags = kDefaultZones;
}

// Every bit of the argument must be on: with flags 65, 1 and 65 are shown but 3 is not, as bit 2
// is missing.
bool Map::showZone(tileflags_t zone) const
{
    return (m_zoneFlags & zone) == zone;
}

void Map::setZoneColor(tileflags_t zone, const Color& color)
{
    // A colour given while the zone is hidden is dropped, so setShowZone or setShowZones must come
    // first. Hiding a zone later keeps its colour.
    if (showZone(zone)) m_zoneColors[zone] = color;
}

Color Map::getZoneColor(tileflags_t zone) const
{
    // The key is the exact value passed to setZoneColor: a colour set for 65 is not found under 1.
    const auto it = m_zoneColors.find(zone);
    return it != m_zoneColors.end() ? it->second : Color::alpha;
}

void Map::setShowAnimations(bool show)
{
    if (show)
        m_animationFlags |= kShowAnimationsFlag;
    else
        m_animationFlags &= ~kShowAnimationsFlag;
}

bool Map::isShowingAnimations() const
{
    return (m_animationFlags & kShowAnimationsFlag) != 0;
}

// --- item search ---

std::map<Position, ItemPtr> Map::findItemsById(uint16 id, uint32 max)
{
    std::map<Position, ItemPtr> found;
    uint32 count = 0;
    for (const Floor& floor : m_sectors) {
        for (const auto& [key, sector] : floor) {
            for (const TilePtr& tile : sector->tiles) {
                if (!tile || tile->isEmpty()) continue;
                for (const ThingPtr& thing : tile->getThings()) {
                    // The item test must guard the unchecked cast below.
                    if (!thing->isItem() || thing->getId() != id) continue;
                    // One entry for each square: emplace keeps the first match in the tile's
                    // order.
                    found.emplace(tile->getPosition(), stdext::static_pointer_cast<Item>(thing));
                    if (++count >= max) return found;
                }
            }
        }
    }
    return found;
}
