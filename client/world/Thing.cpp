/*
 * Base behaviour of the things in the world: position, stacking order, marking colour and the
 * answers their type gives. Questions about the type go through rawGetThingType, which here falls
 * back to an empty type, so the forwarding methods need no null check. Marking colours live in one
 * locked table outside the objects; m_marked says whether a thing has an entry, which spares
 * unmarked things the lock. Both constructors and the destructor keep the count in g_stats.
 */
#include <client/data/ThingTypeManager.h>
#include <client/session/Game.h>
#include <client/world/Container.h>
#include <client/world/Map.h>
#include <client/world/Thing.h>
#include <client/world/Tile.h>
#include <cmath>
#include <framework/core/Clock.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/Stats.h>
#include <mutex>
#include <unordered_map>

namespace {

// A slot position (inventory or container) has this x; a container slot's y carries this bit.
constexpr int32 kSlotX = 65535;
constexpr int32 kContainerBit = 0x40;

// The colours of the marked things. Never destroyed: things may outlive every other static. Locked: a
// thing's last reference may drop on another thread.
struct MarkedColors
{
    // Held around every read and write of colors.
    std::mutex mutex;
    // Keyed by address without holding a reference, so a marked thing must erase its entry before
    // its memory can be reused.
    std::unordered_map<const Thing*, Color> colors;
};

MarkedColors& markedColors()
{
    // Built on first use; the language runs this initialisation once even when several threads
    // arrive together.
    static auto* marked = new MarkedColors;
    return *marked;
}

void forgetMarkedColor(const Thing* thing)
{
    MarkedColors& marked = markedColors();
    const std::lock_guard lock(marked.mutex);
    marked.colors.erase(thing);
}

} // namespace

Thing::Thing()
{
    g_stats.addThing();
}

Thing::Thing(const Thing& other)
    : LuaObject(other), m_position(other.m_position), m_marked(other.m_marked), m_hidden(other.m_hidden)
{
    // The copied flag alone is not enough: the colour is filed under the other thing's address, so
    // the copy needs an entry of its own.
    if (m_marked) {
        MarkedColors& marked = markedColors();
        const std::lock_guard lock(marked.mutex);
        const auto found = marked.colors.find(&other);
        // The right side of an assignment is evaluated first (since C++17), so found is read
        // before the insertion on the left can rehash the table and invalidate it.
        marked.colors[this] = found != marked.colors.end() ? found->second : Color::white;
    }
    g_stats.addThing();
}

Thing::~Thing()
{
    if (m_marked) forgetMarkedColor(this);
    g_stats.removeThing();
}

// --- virtual operations ---

TilePtr Thing::getTile() const
{
    // Looked up by position on each call, so the answer follows the map and may be null.
    return g_map.getTile(m_position);
}

const ThingTypePtr& Thing::getThingType() const
{
    return g_things.getNullThingType();
}

ThingType* Thing::rawGetThingType() const
{
    // Outside the client's start and stop g_things has no null type; things still answer as empty ones.
    static const ThingTypePtr standby(new ThingType);
    // Whichever is chosen, the result is never null, and the methods below dereference it
    // unchecked.
    const ThingTypePtr& null = g_things.getNullThingType();
    return null ? null.get() : standby.get();
}

Point Thing::getDisplacement() const
{
    return rawGetThingType()->getDisplacement();
}

int Thing::getDisplacementX() const
{
    return rawGetThingType()->getDisplacementX();
}

int Thing::getDisplacementY() const
{
    return rawGetThingType()->getDisplacementY();
}

int Thing::getExactSize(int layer, int xPattern, int yPattern, int zPattern, int animationPhase)
{
    return rawGetThingType()->getExactSize(layer, xPattern, yPattern, zPattern, animationPhase);
}

// --- position and state ---

void Thing::setPosition(const Position& position)
{
    // Setting the same position again is no change and calls nothing. Otherwise m_position already
    // holds the new value when onPositionChange runs, which is why the old one is copied first and
    // passed along.
    if (m_position == position) return;
    const Position oldPosition = m_position;
    m_position = position;
    onPositionChange(position, oldPosition);
}

bool Thing::splashesLieWithBorders()
{
    return g_game.getClientVersion() <= 800;
}

int Thing::getStackPriority() const
{
    const ThingType* type = rawGetThingType();
    // The first match decides, so this must precede the type tests: a splash that also lies on the
    // bottom, and is neither ground nor border, gets 1 in client version 800 but 2 in 801.
    if (splashesLieWithBorders() && type->isSplash()) return 1;
    if (type->isGround()) return 0;
    if (type->isGroundBorder()) return 1;
    if (type->isOnBottom()) return 2;
    if (type->isOnTop()) return 3;
    if (isCreature()) return 4;
    return 5;
}

int Thing::getStackPos() const
{
    // An item in a slot stands on no tile; its z serves as the stack position. Everything else
    // asks the tile at its position, and without a tile the error is logged and -1 returned.
    if (m_position.x == kSlotX && isItem()) return m_position.z;
    if (const TilePtr tile = getTile()) return tile->getThingStackPos(ThingPtr(const_cast<Thing*>(this)));
    g_logger.logFunc(Fw::LogError, "got a thing with invalid stackpos", "Thing::getStackPos");
    return -1;
}

int Thing::getAnimationPhases() const
{
    return rawGetThingType()->getAnimationPhases();
}

ContainerPtr Thing::getParentContainer() const
{
    // A y of 0x43 carries the bit and names container 3, while a y of 3 lacks it and gives null.
    if (m_position.x != kSlotX || !(m_position.y & kContainerBit)) return nullptr;
    return g_game.getContainer(m_position.y & ~kContainerBit);
}

void Thing::setMarked(const std::string& color)
{
    // An empty colour unmarks the thing; the table is touched only if there is an entry to erase.
    if (color.empty()) {
        if (m_marked) forgetMarkedColor(this);
        m_marked = false;
        return;
    }
    // Parsed before the lock is taken, to hold it no longer than the store needs. Marking a thing
    // again replaces its colour.
    const Color parsed = Color::fromString(color);
    MarkedColors& marked = markedColors();
    const std::lock_guard lock(marked.mutex);
    marked.colors[this] = parsed;
    m_marked = true;
}

Color Thing::getMarkedColor()
{
    if (!m_marked) return Color::white;
    // The alpha pulses once a second: 0.6 at 0 ms, down to 0.1 at 500 ms and back to about 0.6 at
    // 999 ms. All marked things share the clock and so pulse in step.
    const auto t = static_cast<float>(g_clock.millis() % 1000);
    MarkedColors& marked = markedColors();
    const std::lock_guard lock(marked.mutex);
    // A reference into the table, so the new alpha is stored there while red, green and blue stay
    // as set. The returned copy is made before the lock is released.
    Color& color = marked.colors.try_emplace(this, Color::white).first->second;
    color.setAlphaF(std::abs(500.0f - t) / 1000.0f + 0.1f);
    return color;
}

// --- what the thing type says ---

MarketData Thing::getMarketData() const
{
    return rawGetThingType()->getMarketData();
}

int Thing::getClothSlot() const
{
    return rawGetThingType()->getClothSlot();
}

// Each use defines a const method that forwards to the type's method of the same name, so a new
// test needs that name declared in both Thing and ThingType.
#define THING_TYPE_TEST(name)                                                                                          \
    bool Thing::name() const                                                                                           \
    {                                                                                                                  \
        return rawGetThingType()->name();                                                                              \
    }
THING_TYPE_TEST(isGround)
THING_TYPE_TEST(isGroundBorder)
THING_TYPE_TEST(isOnBottom)
THING_TYPE_TEST(isOnTop)
THING_TYPE_TEST(isContainer)
THING_TYPE_TEST(isStackable)
THING_TYPE_TEST(isForceUse)
THING_TYPE_TEST(isMultiUse)
THING_TYPE_TEST(isFluidContainer)
THING_TYPE_TEST(isSplash)
THING_TYPE_TEST(isNotMoveable)
THING_TYPE_TEST(isPickupable)
THING_TYPE_TEST(isHangable)
THING_TYPE_TEST(isHookSouth)
THING_TYPE_TEST(isHookEast)
THING_TYPE_TEST(isRotateable)
THING_TYPE_TEST(isTranslucent)
THING_TYPE_TEST(isLyingCorpse)
THING_TYPE_TEST(isFullGround)
THING_TYPE_TEST(isIgnoreLook)
THING_TYPE_TEST(isMarketable)
THING_TYPE_TEST(isUsable)
THING_TYPE_TEST(isWrapable)
THING_TYPE_TEST(isUnwrapable)
THING_TYPE_TEST(isTopEffect)
#undef THING_TYPE_TEST
