// What lies on top of a square for looking, using, moving and attacking, which creature stands under
// a point, and the square's nature: walkable, pathable, its ground, speed and minimap colour.
#include <algorithm>
#include <client/data/SpriteManager.h>
#include <client/data/ThingType.h>
#include <client/session/Game.h>
#include <client/world/Creature.h>
#include <client/world/Item.h>
#include <client/world/LocalPlayer.h>
#include <client/world/Map.h>
#include <client/world/Minimap.h>
#include <client/world/MinimapSquareBuilder.h>
#include <client/world/Tile.h>

namespace {

// Neither ground-like nor a creature.
bool isCommon(const Thing& thing)
{
    return !thing.rawGetThingType()->isGroundLike() && !thing.isCreature();
}

// Index 0 is the bottom of the stack. The answer is -1 when nothing matches, so a caller must test
// it before indexing and bring its own fallback.
template<class Match> int firstFromBottom(const std::vector<ThingPtr>& things, Match match)
{
    for (size_t i = 0; i < things.size(); ++i)
        if (match(*things[i])) return int(i);
    return -1;
}

template<class Match> bool anyThing(const std::vector<ThingPtr>& things, Match match)
{
    return std::any_of(things.begin(), things.end(), [&](const ThingPtr& thing) { return match(*thing); });
}

// The squares around one, in the order the point search visits them.
constexpr Point kPointSearchOrder[] = {{1, 1}, {0, 1}, {1, 0}, {-1, 1}, {0, 0}, {1, -1}, {-1, 0}, {0, -1}, {-1, -1}};

// A splash lying on a thing hides nothing: the thing under it is meant.
ThingPtr underSplash(const std::vector<ThingPtr>& things, int index)
{
    // For [ground, splash] index 1 gives the ground; a splash at index 0 has nothing beneath it
    // and is returned itself.
    if (index > 0 && things[index]->rawGetThingType()->isSplash()) return things[index - 1];
    return things[index];
}

} // namespace

// --- what lies on top ---

ThingPtr Tile::getTopThing() const
{
    if (m_things.empty()) return nullptr;
    const int i = firstFromBottom(m_things, isCommon);
    // The lowest common thing wins, not the highest. With [ground, creature] nothing is common, so
    // the last entry, the creature, is returned.
    return i >= 0 ? m_things[i] : m_things.back();
}

ThingPtr Tile::getTopLookThing() const
{
    if (m_things.empty()) return nullptr;
    // Creatures can match here, unlike in getTopThing, because only ground-like and ignore-look
    // types are skipped. If all are skipped the bottom thing is returned, even when its own type
    // is ignore-look.
    const int i = firstFromBottom(m_things, [](const Thing& thing) {
        const ThingType* type = thing.rawGetThingType();
        return !type->isGroundLike() && !type->isIgnoreLook();
    });
    return m_things[i >= 0 ? i : 0];
}

ThingPtr Tile::getTopLookThingEx(const Point& offset) const
{
    // This comes before the empty test because the point search also covers the neighbouring
    // squares: a square with no things can still answer with a creature.
    if (const CreaturePtr creature = getTopCreatureEx(offset)) return creature;
    if (m_things.empty()) return nullptr;
    // The point search has already had its say, so a creature standing here but not under the
    // point must not match.
    const int i = firstFromBottom(
        m_things, [](const Thing& thing) { return isCommon(thing) && !thing.rawGetThingType()->isIgnoreLook(); });
    return m_things[i >= 0 ? i : 0];
}

ThingPtr Tile::getTopUseThing() const
{
    if (m_things.empty()) return nullptr;
    const int i = firstFromBottom(m_things, [](const Thing& thing) {
        const ThingType* type = thing.rawGetThingType();
        // Both conditions share one pass, so force-use has no priority over a lower thing: in
        // [ground, common item, force-use item] the common item at index 1 is returned.
        return type->isForceUse() || (isCommon(thing) && !type->isSplash());
    });
    if (i >= 0) return m_things[i];
    // Now the stack holds just ground-like things, creatures and splashes. Searching from the top,
    // [ground, border, splash, creature] gives the border at index 1. Stopping at 1 keeps the
    // unsigned j from wrapping below zero and leaves the bottom thing as the last resort.
    for (size_t j = m_things.size() - 1; j >= 1; --j)
        if (!m_things[j]->isCreature() && !m_things[j]->rawGetThingType()->isSplash()) return m_things[j];
    return m_things.front();
}

CreaturePtr Tile::getTopCreature() const
{
    // The local player is only remembered, so that another creature higher in the stack is still
    // preferred to it.
    CreaturePtr localPlayer;
    for (const ThingPtr& thing : m_things) {
        if (!thing->isCreature()) continue;
        if (!thing->isLocalPlayer()) return stdext::static_pointer_cast<Creature>(thing);
        if (!localPlayer) localPlayer = stdext::static_pointer_cast<Creature>(thing);
    }
    if (localPlayer) return localPlayer;
    // The test must come first: back() needs a list with at least one entry.
    if (hasWalkingCreatures()) return m_rare->walkingCreatures.back();

    // A creature still stepping onto this square from a neighbour.
    CreaturePtr arriving;
    // Reached only when no creature stands or walks here. The scan doesn't stop at a match, so the
    // last one found wins: of two arriving from (-1, 0) and (1, 0), the one from (1, 0) is
    // returned.
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            if (dx == 0 && dy == 0) continue;
            const TilePtr& tile = g_map.getTile(m_position.translated(dx, dy));
            if (!tile) continue;
            for (const CreaturePtr& creature : tile->getCreatures()) {
                if (creature->isWalking() && creature->getLastStepToPosition() == m_position &&
                    creature->getWalkTicksElapsed() < creature->getStepDuration(true, Kav::InvalidDirection))
                    arriving = creature;
            }
        }
    }
    return arriving;
}

// Returns the first creature covering the point in kPointSearchOrder, which begins at the square
// diagonally below and right and includes this one. Within a square the stack is tried from the
// bottom.
CreaturePtr Tile::getTopCreatureEx(const Point& offset) const
{
    // The sprite size moves the point into each square's own frame: at 32, the point (10, 40)
    // becomes (10, 8) for the square (0, 1).
    const int size = g_sprites.getSpriteSize();
    CreaturePtr localPlayer;
    Point localPlayerOffset;
    for (const Point& square : kPointSearchOrder) {
        const TilePtr& tile = g_map.getTile(m_position.translated(square.x, square.y));
        if (!tile) continue;
        // Summed unsigned: a script's point at the integers' edge wraps, still far from every creature.
        const Point translated(int(uint32(offset.x) - uint32(square.x * size)),
                               int(uint32(offset.y) - uint32(square.y * size)));
        for (const ThingPtr& thing : tile->m_things) {
            if (!thing->isCreature()) continue;
            const CreaturePtr creature = stdext::static_pointer_cast<Creature>(thing);
            if (creature->isLocalPlayer()) {
                // Kept with the offset for its own square and tested only after the whole search,
                // so any other creature covering the point comes before the player.
                localPlayer = creature;
                localPlayerOffset = translated;
            } else if (creature->coversOffset(translated)) {
                return creature;
            }
        }
    }
    if (localPlayer && localPlayer->coversOffset(localPlayerOffset)) return localPlayer;
    return nullptr;
}

ThingPtr Tile::getTopMoveThing() const
{
    if (m_things.empty()) return nullptr;
    const int i = firstFromBottom(m_things, isCommon);
    // An unmoveable thing gives way to the one directly beneath it: [ground, fixed item] answers
    // the ground. At index 0 there is nothing beneath, so callers can still receive something
    // unmoveable.
    if (i >= 0) return i > 0 && m_things[i]->rawGetThingType()->isNotMoveable() ? m_things[i - 1] : m_things[i];
    const int creature = firstFromBottom(m_things, [](const Thing& thing) { return thing.isCreature(); });
    return m_things[creature >= 0 ? creature : 0];
}

ThingPtr Tile::getTopMultiUseThing() const
{
    // May answer for an empty square too, since getTopCreature also looks for creatures arriving
    // from the neighbours.
    if (const CreaturePtr creature = getTopCreature()) return creature;
    if (m_things.empty()) return nullptr;
    int i = firstFromBottom(m_things, [](const Thing& thing) { return thing.rawGetThingType()->isForceUse(); });
    if (i >= 0) return m_things[i];
    // No creature test is needed: getTopCreature would have returned any creature in this stack,
    // the local player included.
    i = firstFromBottom(m_things, [](const Thing& thing) { return !thing.rawGetThingType()->isGroundLike(); });
    if (i >= 0) return underSplash(m_things, i);
    return m_things.back();
}

ThingPtr Tile::getTopMultiUseThingEx(const Point& offset) const
{
    if (const CreaturePtr creature = getTopCreatureEx(offset)) return creature;
    if (m_things.empty()) return nullptr;
    // Unlike in getTopMultiUseThing, the stack can still hold creatures that don't cover the
    // point, so each pass has to exclude them.
    int i = firstFromBottom(
        m_things, [](const Thing& thing) { return !thing.isCreature() && thing.rawGetThingType()->isForceUse(); });
    if (i >= 0) return m_things[i];
    i = firstFromBottom(m_things, isCommon);
    if (i >= 0) return underSplash(m_things, i);
    for (size_t j = m_things.size() - 1; j >= 1; --j)
        if (!m_things[j]->isCreature()) return m_things[j];
    return m_things.front();
}

// --- the square's nature ---

ItemPtr Tile::getGround() const
{
    if (m_things.empty()) return nullptr;
    const ThingPtr& bottom = m_things.front();
    // The item test guards the cast below, which doesn't check the type itself.
    if (!bottom->rawGetThingType()->isGround() || !bottom->isItem()) return nullptr;
    return stdext::static_pointer_cast<Item>(bottom);
}

bool Tile::isWalkable(bool ignoreCreatures) const
{
    // A square without ground is never walkable, however empty.
    if (!getGround()) return false;
    for (const ThingPtr& thing : m_things) {
        // Applies to every thing, creatures included, even when ignoreCreatures is set.
        if (thing->rawGetThingType()->isNotWalkable()) return false;
        if (ignoreCreatures || !thing->isCreature()) continue;
        const auto& creature = static_cast<const Creature&>(*thing);
        // An invisible creature lets others through unless it is a player; passable creatures and
        // the local player don't block either.
        const bool blocks =
            !creature.isPassable() && !(creature.isInvisible() && !creature.isPlayer()) && !creature.isLocalPlayer();
        if (blocks) return false;
    }
    return true;
}

bool Tile::isPathable() const
{
    // An empty square counts as pathable; unlike isWalkable, this doesn't ask for ground.
    return !anyThing(m_things, [](const Thing& thing) { return thing.rawGetThingType()->isNotPathable(); });
}

bool Tile::isFullGround() const
{
    const ItemPtr ground = getGround();
    return ground && ground->rawGetThingType()->isFullGround();
}

bool Tile::isFullyOpaque() const
{
    // Looks at the bottom thing's type alone, without getGround's demand that it be a ground item.
    return !m_things.empty() && m_things.front()->rawGetThingType()->isFullGround();
}

bool Tile::isLookPossible() const
{
    return !isBlockingProjectile();
}

bool Tile::isBlockingProjectile() const
{
    return anyThing(m_things, [](const Thing& thing) { return thing.rawGetThingType()->blockProjectile(); });
}

bool Tile::hasCreature() const
{
    return anyThing(m_things, [](const Thing& thing) { return thing.isCreature(); });
}

bool Tile::hasBlockingCreature() const
{
    return anyThing(m_things, [](const Thing& thing) {
        // Invisible creatures count as blocking here, although isWalkable may let them pass.
        return thing.isCreature() && !static_cast<const Creature&>(thing).isPassable() && !thing.isLocalPlayer();
    });
}

bool Tile::isClickable() const
{
    return anyThing(m_things, [](const Thing& thing) {
        const ThingType* type = thing.rawGetThingType();
        return type->isGround() || type->isOnBottom();
    });
}

bool Tile::isSingleDimension() const
{
    if (hasWalkingCreatures()) return false;
    return !anyThing(m_things, [](const Thing& thing) {
        const ThingType* type = thing.rawGetThingType();
        return type->getWidth() != 1 || type->getHeight() != 1;
    });
}

bool Tile::mustHookSouth() const
{
    return anyThing(m_things, [](const Thing& thing) { return thing.rawGetThingType()->isHookSouth(); });
}

bool Tile::mustHookEast() const
{
    return anyThing(m_things, [](const Thing& thing) { return thing.rawGetThingType()->isHookEast(); });
}

bool Tile::canErase() const
{
    return m_things.empty() && erasableOnceEmpty();
}

bool Tile::blocksLowerFloorsView(bool isFreeView) const
{
    if (m_things.empty()) return false;
    const ThingType* type = m_things.front()->rawGetThingType();
    // Only the bottom thing decides, and don't-hide is tested first so that it overrules even
    // ground. An on-bottom thing that lets projectiles through hides the lower floors only in free
    // view.
    if (type->isDontHide()) return false;
    if (type->isGround()) return true;
    if (isFreeView) return type->isOnBottom();
    return type->isOnBottom() && type->blockProjectile();
}

bool Tile::canShoot(int distance) const
{
    const LocalPlayerPtr player = g_game.getLocalPlayer();
    if (!player) return false;
    // From where the player will stand once its steps ahead of the server are done.
    const Position origin = player->getPrewalkingPosition();
    // A distance of zero or less means no range limit; only the line of sight is then checked.
    if (distance >= 1 && !m_position.isInRange(origin, distance, distance, distance, distance)) return false;
    return g_map.isSightClear(origin, m_position);
}

int Tile::getElevation() const
{
    // Counts the things that have elevation rather than adding up their heights: three raised
    // things give 3, whatever each one's value.
    return int(std::count_if(m_things.begin(), m_things.end(),
                             [](const ThingPtr& thing) { return thing->rawGetThingType()->getElevation() > 0; }));
}

uint16 Tile::getGroundSpeed() const
{
    // Zero means the server set no speed.
    if (m_serverGroundSpeed != 0) return m_serverGroundSpeed;
    // Read in place: the step timing asks on every walk update.
    if (m_things.empty()) return 100;
    // Must follow the same ground rule as getGround, which would create a pointer on each call.
    const ThingPtr& bottom = m_things.front();
    const ThingType* type = bottom->rawGetThingType();
    return type->isGround() && bottom->isItem() ? type->getGroundSpeed() : 100;
}

uint8 Tile::getMinimapColorByte() const
{
    if (m_minimapColor != 0) return m_minimapColor;
    uint8 color = 255;
    // The highest nonzero colour in the ground-like run from the bottom wins: 24, 0, 129 gives
    // 129. The first other thing ends the run, and 255 remains if no colour was found.
    for (const ThingPtr& thing : m_things) {
        const ThingType* type = thing->rawGetThingType();
        if (!MinimapSquareBuilder::isGroundLike(*type)) break;
        const uint8 low = static_cast<uint8>(type->getMinimapColor() & 0xFF);
        if (low != 0) color = low;
    }
    return color;
}

MinimapSquare Tile::getMinimapSquare() const
{
    // The ground, walkability, pathability and colour as the four queries above find them.
    MinimapSquareBuilder stack;
    for (size_t i = 0; i < m_things.size(); ++i) {
        const Thing& thing = *m_things[i];
        // Things go in from the bottom up, and only a bottom item is flagged as possible ground,
        // matching getGround.
        stack.add(*thing.rawGetThingType(), i == 0 && thing.isItem());
    }
    return stack.finish(m_minimapColor, m_serverGroundSpeed);
}
