#include <client/data/SpriteManager.h>
#include <client/data/ThingTypeManager.h>
#include <client/world/Creature.h>
#include <client/world/Tile.h>
#include <framework/stdext/Stats.h>

namespace {

// Outfit category and look type of the invisible creature.
constexpr int kEffectCategory = 2;
constexpr int kInvisibleLook = 13;

} // namespace

Creature::Creature()
{
    g_stats.addCreature();
}

Creature::~Creature()
{
    g_stats.removeCreature();
}

const ThingTypePtr& Creature::getThingType() const
{
    const ThingTypePtr& null = g_things.getNullThingType();
    if (!null) return null;
    const ThingTypeList& types = g_things.getThingTypes(ThingCategory::Creature);
    const auto id = static_cast<size_t>(m_outfit.getId());
    return id < types.size() ? types[id] : null;
}

ThingType* Creature::rawGetThingType() const
{
    const ThingTypePtr& type = getThingType();
    return type ? type.get() : Thing::rawGetThingType();
}

void Creature::draw(const Point& dest, bool animate, LightView* lightView)
{
    if (!canBeSeen()) return;
    rawGetThingType()->draw(dest + m_walkOffset, 0, 0, 0, 0, 0, Color::white, lightView);
}

bool Creature::isInvisible() const
{
    return m_outfit.getCategory() == kEffectCategory && m_outfit.getAuxId() == kInvisibleLook;
}

void Creature::beginStandInStep(const Position& to, uint16 duration, const Point& offset, const TilePtr& walkingTile)
{
    m_walking = true;
    m_walkTimer.restart();
    m_lastStepToPosition = to;
    m_stepDuration = duration;
    m_walkOffset = offset;
    m_walkingTile = walkingTile;
}

void Creature::endStandInStep()
{
    m_walking = false;
    m_walkOffset = Point();
    m_walkingTile = nullptr;
}

Point Creature::computeDrawShift() const
{
    const int size = g_sprites.getSpriteSize();
    const auto lift = [size](const TilePtr& tile) {
        return tile ? static_cast<int>(float(tile->getDrawElevation()) * float(size) / 32.0f) : 0;
    };
    if (m_walking) {
        const int e = lift(m_walkingTile);
        return m_walkOffset - Point(e, e);
    }
    const int e = lift(getTile());
    return Point(-e, -e);
}

bool Creature::coversOffset(const Point& point) const
{
    const int size = g_sprites.getSpriteSize();
    const Point corner = computeDrawShift() - getDisplacement();
    return point.x >= corner.x && point.x < corner.x + size && point.y >= corner.y && point.y < corner.y + size;
}
