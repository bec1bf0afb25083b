#include <client/data/SpriteManager.h>
#include <client/data/ThingTypeManager.h>
#include <client/world/Map.h>
#include <client/world/Missile.h>
#include <cmath>
#include <framework/core/EventDispatcher.h>
#include <framework/stdext/numeric.h>
#include <numbers>

namespace {

constexpr float kMillisPerRootSquare = 150.0f;

const ThingTypeList& missileTypes()
{
    return g_things.getThingTypes(ThingCategory::Missile);
}

// The direction of a path by its angle in degrees (0 east, counter-clockwise, in [0, 360)): each
// 45-degree sector takes its lower bound. In double precision, unlike the positions' own sector rule.
Kav::Direction directionOfDegrees(double degrees)
{
    if (degrees >= 337.5 || degrees < 22.5) return Kav::East;
    if (degrees < 67.5) return Kav::NorthEast;
    if (degrees < 112.5) return Kav::North;
    if (degrees < 157.5) return Kav::NorthWest;
    if (degrees < 202.5) return Kav::West;
    if (degrees < 247.5) return Kav::SouthWest;
    if (degrees < 292.5) return Kav::South;
    return Kav::SouthEast;
}

// The frame of each direction (by value, North first) in a 3 x 3 grid: the row is north, level or
// south, the column west, level or east. Any other value takes the middle cell.
constexpr Point kDirectionPatterns[] = {{1, 0}, {2, 1}, {1, 2}, {0, 1}, {2, 0}, {2, 2}, {0, 2}, {0, 0}};

Point directionPattern(Kav::Direction direction)
{
    return direction >= 0 && direction < 8 ? kDirectionPatterns[direction] : Point(1, 1);
}

} // namespace

void Missile::setId(uint32 id)
{
    if (id != 0 && id >= missileTypes().size()) id = 0;
    m_id = static_cast<uint16>(id);
}

const ThingTypePtr& Missile::getThingType() const
{
    return g_things.getThingType(m_id, ThingCategory::Missile);
}

ThingType* Missile::rawGetThingType() const
{
    const ThingTypeList& types = missileTypes();
    if (m_id < types.size() && types[m_id]) return types[m_id].get();
    return Thing::rawGetThingType();
}

void Missile::setPath(const Position& from, const Position& to)
{
    m_source = from;
    m_destination = to;
    m_position = from;

    const int64 dx = int64(to.x) - from.x, dy = int64(to.y) - from.y;
    if (dx == 0 && dy == 0) {
        m_direction = Kav::East;
    } else {
        double angle = std::atan2(double(from.y) - double(to.y), double(to.x) - double(from.x));
        if (angle < 0) angle += 2 * std::numbers::pi;
        m_direction = directionOfDegrees(angle * 180.0 / std::numbers::pi);
    }

    const float fx = float(dx), fy = float(dy);
    m_duration = kMillisPerRootSquare * std::sqrt(std::sqrt(fx * fx + fy * fy));
    const int size = g_sprites.getSpriteSize();
    m_delta = Point(static_cast<int>(dx * size), static_cast<int>(dy * size));

    m_animationTimer.restart();
    const MissilePtr self(this);
    g_dispatcher.scheduleEvent(
        "setPath", [self] { g_map.removeThing(self); }, static_cast<int>(m_duration));
}

void Missile::draw(const Point& dest, bool animate, LightView* lightView)
{
    if (m_id == 0 || !animate) return;
    const Point pattern = directionPattern(m_direction);
    const float flown = m_duration > 0 ? float(m_animationTimer.ticksElapsed()) / m_duration : 0.0f;
    // A missile the map keeps past its time (a script's path set before it was added) flies on without
    // end: its offset stops 2^30 off, far off any screen, so neither it nor the sum leaves the int range.
    constexpr int kFar = 1 << 30;
    const auto along = [flown](int delta, int from) {
        return stdext::saturated_int(int64(from) + stdext::clamped_int(float(delta) * flown, -kFar, kFar));
    };
    const Point at(along(m_delta.x, dest.x), along(m_delta.y, dest.y));
    rawGetThingType()->draw(at, 0, pattern.x, pattern.y, 0, 0, Color::white, lightView);
}
