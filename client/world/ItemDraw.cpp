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

// A pattern index of a coordinate: never negative, whatever a script put into the position.
int wrapPattern(int64 value, int count)
{
    // One pattern (nearly every type) is pattern 0, without the divisions.
    if (count <= 1) return 0;
    const int64 n = count;
    return static_cast<int>(((value % n) + n) % n);
}

// Exactly equal, unlike Color's own comparison: the recorded colour is the one given. Compared bit
// for bit, which is stricter still (0 and -0 differ) and a third of the work.
bool sameColor(const Color& a, const Color& b)
{
    static_assert(sizeof(Color) == 2 * sizeof(uint64));
    uint64 x[2], y[2];
    std::memcpy(x, &a, sizeof(x));
    std::memcpy(y, &b, sizeof(y));
    return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
}

// Whether the fluid colour table picks the type's pattern.
bool usesFluidColors(const ThingType* type)
{
    return (type->isSplash() || type->isFluidContainer()) && g_game.getFeature(kFluidColorsFeature);
}

// The texture a type gave for a phase at one clock reading (a frame): item widgets ask the type once
// a frame rather than once each. Asking also marks the type used, as every draw does. A texture is
// only replaced after the type let its textures go (hasTexturesLoaded turns false), which is checked
// on every draw; the frame's answer covers a type that let go and was rebuilt by another drawer.
struct CheckedTexture
{
    const ThingType* type = nullptr;
    int phase = -1;
    const Texture* texture = nullptr;
    ticks_t at = -1;
};
CheckedTexture checkedTextures[64];

CheckedTexture& checkedTexture(const ThingType* type, int phase)
{
    const uintptr_t key = (reinterpret_cast<uintptr_t>(type) >> 4) ^ uintptr_t(phase);
    return checkedTextures[key % std::size(checkedTextures)];
}

void rememberTexture(const ThingType* type, int phase, const Texture* texture)
{
    checkedTexture(type, phase) = {type, phase, texture, g_clock.millis()};
}

bool textureStillCurrent(ThingType* type, int phase, const Texture* remembered)
{
    if (!type->hasTexturesLoaded()) return false;
    CheckedTexture& checked = checkedTexture(type, phase);
    const ticks_t now = g_clock.millis();
    if (checked.type != type || checked.phase != phase || checked.at != now)
        checked = {type, phase, type->getTexture(phase).get(), now};
    return checked.texture == remembered;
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
        xPattern = wrapPattern(m_position.x, type->getNumPatternX());
        yPattern = wrapPattern(m_position.y, type->getNumPatternY());
        zPattern = wrapPattern(m_position.z, type->getNumPatternZ());
    }
}

int Item::calculateAnimationPhase(bool animate)
{
    return calculateAnimationPhase(rawGetThingType(), animate);
}

int Item::calculateAnimationPhase(const ThingType* type, bool animate) const
{
    const int phases = type->getAnimationPhases();
    if (phases < 2) return 0;
    if (!animate) return phases - 1;
    if (const AnimatorPtr& animator = type->getAnimator()) return animator->currentPhase();
    const int64 length = g_game.getFeature(Kav::GameAnimationTimings) ? kFastPhaseMillis : kPhaseMillis;
    return static_cast<int>((g_clock.millis() % (length * phases)) / length);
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

ThingType* Item::drawInRect(const Rect& dest, bool animate, ItemQuadMemo& memo)
{
    if (m_clientId == 0) return rawGetThingType();
    const ThingTypeList& types = g_things.getItemThingTypes();
    ThingType* type = m_clientId < types.size() ? types[m_clientId].get() : nullptr;
    // A remembered type was neither hooked nor shaded then; a hooked item's frame follows its tile, and
    // a shaded one records another kind of item.
    if (type && type == memo.type.get() && !type->isHangable() && !shaderName()) {
        const int phase = type->getAnimationPhases() >= 2 ? calculateAnimationPhase(type, animate) : 0;
        if (memo.phase == phase && memo.countOrSubType == m_countOrSubType && memo.dest == dest &&
            memo.position == m_position && sameColor(memo.tint, tint()) &&
            memo.spriteSize == g_sprites.getSpriteSize() && memo.opacity == type->getOpacity() &&
            memo.fluidColors == usesFluidColors(type) && textureStillCurrent(type, phase, memo.texture.get())) {
            if (g_drawQueue) g_drawQueue->addTexturedRect(memo.rect, memo.texture, memo.src, memo.color);
            return type;
        }
    }
    if (!type || type->isHangable() || shaderName()) {
        memo.type = nullptr;
        memo.texture = nullptr;
        drawInRect(dest, animate);
        return type ? type : rawGetThingType();
    }

    const int phase = type->getAnimationPhases() >= 2 ? calculateAnimationPhase(type, animate) : 0;
    const DrawQueueItemTexturedRect* item = drawInRect(dest, animate);
    if (!item) {
        memo.type = nullptr;
        memo.texture = nullptr;
        return type;
    }
    memo.type = type;
    memo.texture = item->getTexture();
    memo.position = m_position;
    memo.dest = dest;
    memo.tint = tint();
    memo.opacity = type->getOpacity();
    memo.phase = phase;
    memo.spriteSize = g_sprites.getSpriteSize();
    memo.countOrSubType = m_countOrSubType;
    memo.fluidColors = usesFluidColors(type);
    memo.rect = item->getDest();
    memo.src = item->getSrc();
    memo.color = item->getColor();
    rememberTexture(type, phase, memo.texture.get());
    return type;
}
