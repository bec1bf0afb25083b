// An item's frame: the pattern by stack count, hook wall, fluid colour or position, the animation
// phase by animator or clock, and the queuing at a point (with its mark) or into a rectangle.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <client/data/SpriteManager.h>
#include <client/data/ThingType.h>
#include <client/data/ThingTypeManager.h>
#include <client/session/Game.h>
#include <client/world/Item.h>
#include <client/world/Tile.h>
#include <framework/core/Clock.h>
#include <framework/graphics/DrawQueue.h>

namespace {

// Feature 47: a fluid's sub-type names a fluid whose colour is looked up in kFluidColors.
constexpr auto kFluidColorsFeature = static_cast<Kav::GameFeature>(47);
// The colour of sub-types 1 to 17.
constexpr int kFluidColors[] = {1, 7, 3, 3, 2, 4, 3, 5, 6, 7, 2, 5, 3, 5, 6, 3, 3};

// Phase lengths of clock-driven animations, without and with feature 59.
constexpr int64 kPhaseMillis = 500;
constexpr int64 kFastPhaseMillis = 100;

// The stack-count bands of a 4 x 2 pattern grid: 1-4 on the first row, then 5-9, 10-24, 25-49, 50+.
void stackPattern(int count, int& x, int& y)
{
    if (count <= 0) return;
    if (count < 5) {
        x = count - 1;
        return;
    }
    y = 1;
    x = count < 10 ? 0 : count < 25 ? 1 : count < 50 ? 2 : 3;
}

// Whether the fluid colour table picks the type's pattern.
bool usesFluidColors(const ThingType* type)
{
    return (type->isSplash() || type->isFluidContainer()) && g_game.getFeature(kFluidColorsFeature);
}

// The phase a type draws now: its animator's, or the clock's (one phase per 500 ms, 100 ms with the
// animation timings feature); the last one when not animated.
int animationPhase(const ThingType* type, bool animate)
{
    const int phases = type->getAnimationPhases();
    if (phases < 2) return 0;
    if (!animate) return phases - 1;
    if (const AnimatorPtr& animator = type->getAnimator()) return animator->currentPhase();
    const int64 length = g_game.getFeature(Kav::GameAnimationTimings) ? kFastPhaseMillis : kPhaseMillis;
    return static_cast<int>((g_clock.millis() % (length * phases)) / length);
}

// The type's opacity (bit for bit) and the sprite size, in one word to compare.
uint64 lookOf(const ThingType* type)
{
    const float opacity = type->getOpacity();
    uint32 bits;
    std::memcpy(&bits, &opacity, sizeof(bits));
    return uint64(bits) | uint64(uint32(g_sprites.getSpriteSize())) << 32;
}

// A memo is only made for a type that does not hook: its flags never have kHooks. Counting decides
// whether item widgets write the count.
enum : uint8
{
    kHooks = 1,
    kUsesFluidColors = 2,
    kCounts = 4,
};
uint8 typeFlagsOf(const ThingType* type)
{
    return uint8((type->isHangable() ? kHooks : 0) | (usesFluidColors(type) ? kUsesFluidColors : 0) |
                 (type->isStackable() || type->isChargeable() ? kCounts : 0));
}

// What a remembered quad of a type depends on beyond the item, taken once per type while one queue
// records (its serial): item widgets ask the type once a frame rather than once each. Nothing
// changes thing types, sprites, features or the clock while a queue records; asking the texture
// marks the type used, as every draw does.
struct TypeFrameState
{
    const ThingType* type = nullptr;
    uint64 queue = 0;
    bool animate = false;
    uint8 flags = 0;
    int phase = 0;
    uint64 look = 0;
    const Texture* texture = nullptr;
};
TypeFrameState typeFrameStates[64];

TypeFrameState& typeFrameSlot(const ThingType* type)
{
    return typeFrameStates[(reinterpret_cast<uintptr_t>(type) >> 4) % std::size(typeFrameStates)];
}

[[gnu::noinline]] const TypeFrameState& takeTypeFrameState(ThingType* type, bool animate, uint64 queue)
{
    TypeFrameState& state = typeFrameSlot(type);
    state.type = type;
    state.queue = queue;
    state.animate = animate;
    state.flags = typeFlagsOf(type);
    state.phase = animationPhase(type, animate);
    state.look = lookOf(type);
    state.texture = type->hasTexturesLoaded() ? type->getTexture(state.phase).get() : nullptr;
    return state;
}

// The state of this recording; taken afresh outside one (queue 0).
const TypeFrameState& typeFrameState(ThingType* type, bool animate, uint64 queue)
{
    const TypeFrameState& state = typeFrameSlot(type);
    if (queue != 0 && state.queue == queue && state.type == type && state.animate == animate) return state;
    return takeTypeFrameState(type, animate, queue);
}

} // namespace

void Item::computeDrawPatterns(int& xPattern, int& yPattern, int& zPattern)
{
    computeDrawPatterns(rawGetThingType(), xPattern, yPattern, zPattern);
}

void Item::computeDrawPatterns(const ThingType* type, int& xPattern, int& yPattern, int& zPattern)
{
    xPattern = yPattern = zPattern = 0;
    const int n = m_countOrSubType;

    if (type->isStackable() && type->getNumPatternX() == 4 && type->getNumPatternY() == 2) {
        stackPattern(n, xPattern, yPattern);
    } else if (type->isHangable()) {
        const TilePtr tile = getTile();
        if (!tile) return;
        if (tile->mustHookSouth())
            xPattern = type->getNumPatternX() >= 2 ? 1 : 0;
        else if (tile->mustHookEast())
            xPattern = type->getNumPatternX() >= 3 ? 2 : 0;
    } else if (type->isSplash() || type->isFluidContainer()) {
        int color = n;
        if (g_game.getFeature(kFluidColorsFeature)) color = n >= 1 && n <= 17 ? kFluidColors[n - 1] : 0;
        xPattern = (color % 4) % std::max(1, type->getNumPatternX());
        yPattern = (color / 4) % std::max(1, type->getNumPatternY());
    } else {
        xPattern = patternOf(m_position.x, type->getNumPatternX());
        yPattern = patternOf(m_position.y, type->getNumPatternY());
        zPattern = patternOf(m_position.z, type->getNumPatternZ());
    }
}

int Item::calculateAnimationPhase(bool animate)
{
    return calculateAnimationPhase(rawGetThingType(), animate);
}

int Item::calculateAnimationPhase(const ThingType* type, bool animate) const
{
    return animationPhase(type, animate);
}

// Inlined into draw: the frame returned through memory cost a good part of drawing a plain item.
[[gnu::always_inline]] inline Item::Frame Item::frameToDraw(bool animate)
{
    // As rawGetThingType and isValid have it, from one look at the list.
    const ThingTypeList& types = g_things.getItemThingTypes();
    const bool valid = m_clientId != 0 && m_clientId < types.size();
    Frame frame{valid && types[m_clientId] ? types[m_clientId].get() : Thing::rawGetThingType(), 0};
    if (frame.type->getAnimationPhases() >= 2) frame.phase = calculateAnimationPhase(frame.type, animate);
    // A type of one pattern a side (most of them) has pattern 0 whatever the count, hook or position.
    const bool onePattern =
        frame.type->getNumPatternX() <= 1 && frame.type->getNumPatternY() <= 1 && frame.type->getNumPatternZ() <= 1;
    if (valid && !onePattern) computeDrawPatterns(frame.type, frame.xPattern, frame.yPattern, frame.zPattern);
    return frame;
}

int Item::getExactSize(int layer, int, int, int, int)
{
    int xPattern = 0, yPattern = 0, zPattern = 0;
    if (isValid()) computeDrawPatterns(xPattern, yPattern, zPattern);
    return rawGetThingType()->getExactSize(layer, xPattern, yPattern, zPattern, calculateAnimationPhase(true));
}

void Item::draw(const Point& dest, bool animate, LightView* lightView)
{
    if (m_clientId == 0) return;
    const Frame f = frameToDraw(animate);
    // Nearly every item of a map: no tint, shader or mark to see to.
    if (!m_extras && !m_marked) {
        f.type->draw(dest, 0, f.xPattern, f.yPattern, f.zPattern, f.phase, Color::white, lightView);
        return;
    }
    // Without extras there is no tint to compare.
    const Color color = m_extras && !(m_extras->color == Color::alpha) ? m_extras->color : Color::white;

    const size_t first = g_drawQueue ? g_drawQueue->size() : 0;
    if (const std::string* shader = shaderName())
        f.type->drawWithShader(dest, 0, f.xPattern, f.yPattern, f.zPattern, f.phase, *shader, lightView);
    else
        f.type->draw(dest, 0, f.xPattern, f.yPattern, f.zPattern, f.phase, color, lightView);
    if (m_marked && g_drawQueue && g_drawQueue->size() > first)
        g_drawQueue->addCondition(new DrawQueueConditionMark(first, g_drawQueue->size(), getMarkedColor()));
}

DrawQueueItemTexturedRect* Item::drawInRect(const Rect& dest, bool animate)
{
    if (m_clientId == 0) return nullptr;
    const Frame f = frameToDraw(animate);
    const Color tint = this->tint();
    if (const std::string* shader = shaderName()) {
        f.type->drawWithShaderInRect(dest, 0, f.xPattern, f.yPattern, f.zPattern, f.phase, *shader);
        return nullptr;
    }
    return f.type->drawInRect(dest, 0, f.xPattern, f.yPattern, f.zPattern, f.phase,
                              tint == Color::alpha ? Color::white : tint);
}

bool Item::isQuadCurrent(const ItemQuadMemo& memo, bool animate)
{
    ThingType* const type = memo.type.get();
    // This item as it was: the stamp follows its id, tint, shader and position; the count is compared
    // too, as map files write it directly.
    if (!type || memo.item.get() != this || memo.stamp != m_drawStamp || memo.countOrSubType != m_countOrSubType)
        return false;
    const ThingTypeList& types = g_things.getItemThingTypes();
    if (m_clientId >= types.size() || types[m_clientId].get() != type) return false;
    // A hooked item's frame follows its tile; a texture the type let go of is built anew.
    const TypeFrameState& state = typeFrameState(type, animate, g_drawQueue ? g_drawQueue->serial() : 0);
    return state.flags == memo.typeFlags && state.phase == memo.phase && state.texture == memo.texture.get() &&
           state.look == memo.look;
}

ThingType* Item::drawInRect(const Rect& dest, bool animate, ItemQuadMemo& memo)
{
    if (memo.dest == dest && isQuadCurrent(memo, animate)) {
        if (g_drawQueue) g_drawQueue->addTexturedRect(memo.rect, memo.texture, memo.src, memo.color);
        return memo.type.get();
    }
    return recordInRect(dest, animate, memo);
}

ThingType* Item::recordInRect(const Rect& dest, bool animate, ItemQuadMemo& memo)
{
    memo.item = nullptr;
    memo.type = nullptr;
    memo.texture = nullptr;
    if (m_clientId == 0) return rawGetThingType();
    const ThingTypeList& types = g_things.getItemThingTypes();
    ThingType* type = m_clientId < types.size() ? types[m_clientId].get() : nullptr;
    if (!type || type->isHangable() || shaderName()) {
        drawInRect(dest, animate);
        return type ? type : rawGetThingType();
    }

    const int phase = type->getAnimationPhases() >= 2 ? calculateAnimationPhase(type, animate) : 0;
    const DrawQueueItemTexturedRect* item = drawInRect(dest, animate);
    if (!item) return type;
    memo.item = ItemPtr(this);
    memo.type = type;
    memo.texture = item->getTexture();
    memo.stamp = m_drawStamp;
    memo.dest = dest;
    memo.phase = phase;
    memo.countOrSubType = m_countOrSubType;
    memo.look = lookOf(type);
    memo.typeFlags = typeFlagsOf(type);
    memo.rect = item->getDest();
    memo.src = item->getSrc();
    memo.color = item->getColor();
    // The type's state of this recording may predate the texture just built.
    typeFrameSlot(type).queue = 0;
    return type;
}
