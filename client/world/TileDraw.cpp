// The tile's draw passes: bottom (ground, borders, walls), top (items, with the creatures and effects
// of squares under a large corpse), creatures, effects, texts and widget, each lifted by the
// elevation of what was drawn before it; and the corpse cover counts that order them.
#include <algorithm>
#include <client/data/SpriteManager.h>
#include <client/data/ThingType.h>
#include <client/session/Game.h>
#include <client/view/LightView.h>
#include <client/world/Creature.h>
#include <client/world/Effect.h>
#include <client/world/Map.h>
#include <client/world/StaticText.h>
#include <client/world/Tile.h>
#include <client/world/TileDrawCache.h>
#include <framework/app/AdaptiveRenderer.h>
#include <framework/core/Clock.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/stdext/format.h>
#include <framework/stdext/prefetch.h>
#include <framework/ui/UIWidget.h>

namespace {

// One elevation unit in squares of sprite size.
constexpr float kElevationScale = 0.03125f;
// The light a square lit from above gives.
constexpr uint8 kLowerFloorLightColor = 215;
constexpr uint8 kLowerFloorLightIntensity = 1;
// The square around a text's point that it is kept in, and how texts stack.
constexpr int kTextArea = 64;
constexpr int kTimerLift = 8;
constexpr int kTextStep = 16;
// Squares between a walker and the tile that lists it, at most: more than any view shows.
constexpr int64 kFarthestWalker = 1 << 16;

int spriteSize()
{
    return g_sprites.getSpriteSize();
}

// Ground and borders, and a splash where it lies among them: drawn by the bottom pass, under
// everything the stack holds above them.
bool drawnAsGround(const ThingType& type, bool splashBorders)
{
    return type.isGround() || type.isGroundBorder() || (splashBorders && type.isSplash());
}

// The squares a large lying corpse on this stack covers to the left and above: the widest and
// highest corpse less one, in squares, kept in a byte each (far more than any view shows).
struct CorpseExtent
{
    int width = 0, height = 0;
    void add(const ThingType* type)
    {
        if (!type->isLyingCorpse()) return;
        width = std::clamp(type->getWidth() - 1, width, int(UINT8_MAX));
        height = std::clamp(type->getHeight() - 1, height, int(UINT8_MAX));
    }
};

} // namespace

void Tile::setFill(const Color& color)
{
    constexpr float kEpsilon = 0.001f;
    // Transparent, the block is not made for it.
    if (m_rare || color != Color::alpha) rare().fill = color;
    m_filled = std::abs(color.rF()) > kEpsilon || std::abs(color.gF()) > kEpsilon || std::abs(color.bF()) > kEpsilon ||
               std::abs(color.aF()) > kEpsilon;
    setExtra(kFillExtra, color != Color::alpha);
}

int Tile::elevationPixels() const
{
    // Most squares lift nothing.
    if (m_drawElevation == 0) return 0;
    return static_cast<int>(float(spriteSize()) * kElevationScale * float(m_drawElevation));
}

int Tile::grownElevation(const ThingType& type, int e)
{
    // Most things lift nothing: the elevation, below its cap, stays.
    if (type.getElevation() == 0) return e;
    // Added in 8 bits, as the elevation is kept.
    const auto grown = static_cast<uint8>(m_drawElevation + type.getElevation());
    m_drawElevation = std::min(grown, kMaxDrawElevation);
    return elevationPixels();
}

// --- the passes ---

void Tile::drawBottom(const Point& dest, LightView* lightView)
{
    m_drawCounter = 0;
    // Stored only when it changes: most squares lift nothing, and that part of the tile then stays clean.
    if (m_drawElevation != 0) m_drawElevation = 0;
    if (isFilled()) {
        if (g_drawQueue) g_drawQueue->addFilledRect(Rect(dest, Size(spriteSize(), spriteSize())), m_rare->fill);
        return;
    }
    // The first pass of a frame: the cache is compared with the stack at once.
    TileDrawCache* cache = g_drawQueue ? checkDrawCache() : nullptr;
    TileDrawCache::Pass* pass = TileDrawCache::replayable(cache, lightView) ? &cache->bottom : nullptr;
    if (pass && cache->replay(*pass, dest, m_drawElevation)) return;
    drawBottomThings(dest, lightView, pass ? cache : nullptr);
}

// Apart from the passes: most frames replay, and a replay then saves no registers for drawing.
[[gnu::noinline]] void Tile::drawBottomThings(const Point& dest, LightView* lightView, TileDrawCache* recording)
{
    const size_t first = g_drawQueue ? g_drawQueue->size() : 0;
    const size_t conditions = g_drawQueue ? g_drawQueue->conditionCount() : 0;

    // Asking for all the things at once lets their cache misses overlap instead of following one another.
    for (const ThingPtr& thing : m_things)
        stdext::prefetch(thing.get());
    const bool groundFirst = g_game.getFeature(Kav::GameMapDrawGroundFirst);
    const bool splashBorders = Thing::splashesLieWithBorders();
    // The lift changes only where the elevation grows.
    int e = elevationPixels();
    // A creature in a ground look runs its widgets' scripts, which may change the stack: the walk ends then.
    const uint32 stamp = m_stamp;
    for (const ThingPtr& thing : m_things) {
        const ThingType* type = thing->rawGetThingType();
        if (!drawnAsGround(*type, splashBorders) && (groundFirst || !type->isOnBottom())) break;
        if (thing->isHidden()) continue;
        thing->draw(dest - Point(e, e), true, lightView);
        e = grownElevation(*type, e);
        if (m_stamp != stamp) break;
    }
    if (recording) recording->record(recording->bottom, first, conditions, dest, 0, m_drawElevation);
}

void Tile::drawTop(const Point& dest, LightView* lightView)
{
    if (isFilled()) {
        // The squares counted as under its corpses wait for this pass, which draws nothing else.
        if ((m_coveredWidth | m_coveredHeight) != 0) drawUnderCorpses(dest, lightView);
        return;
    }
    // Nearly every square of a view: the cache checked by the bottom pass, the top replayed and no
    // large corpse. Appended last, so that this path saves no registers.
    if (!lightView && (m_coveredWidth | m_coveredHeight) == 0) {
        const TileDrawCache* cache = checkedDrawCache(g_drawQueue.get());
        if (cache && cache->cacheable && cache->replay(cache->top, dest, m_drawElevation)) return;
    }
    drawTopAsUsual(dest, lightView);
}

[[gnu::noinline]] void Tile::drawTopAsUsual(const Point& dest, LightView* lightView)
{
    TileDrawCache* cache = currentDrawCache();
    TileDrawCache::Pass* pass = TileDrawCache::replayable(cache, lightView) ? &cache->top : nullptr;
    if (!pass || !cache->replay(*pass, dest, m_drawElevation)) drawTopRecorded(dest, lightView, pass ? cache : nullptr);
    // The creatures and effects a large corpse lies over are drawn after it.
    if ((m_coveredWidth | m_coveredHeight) != 0) drawUnderCorpses(dest, lightView);
    if (lightView && hasFlag(kLowerFloorLightFlag))
        lightView->addLightSource(dest + Point(16, 16), kLowerFloorLightColor, kLowerFloorLightIntensity);
}

[[gnu::noinline]] void Tile::drawTopRecorded(const Point& dest, LightView* lightView, TileDrawCache* recording)
{
    const size_t first = g_drawQueue ? g_drawQueue->size() : 0;
    const size_t conditions = g_drawQueue ? g_drawQueue->conditionCount() : 0;
    const uint8 start = m_drawElevation;
    drawTopThings(dest, lightView);
    if (recording) recording->record(recording->top, first, conditions, dest, start, m_drawElevation);
}

[[gnu::noinline]] void Tile::drawUnderCorpses(const Point& dest, LightView* lightView)
{
    // The extent the covered squares were counted by, not what this frame drew: a count left waiting
    // would keep their creatures and effects from being drawn at all.
    const int size = spriteSize(), width = m_coveredWidth, height = m_coveredHeight;
    for (int dx = -width; dx <= 0; ++dx) {
        for (int dy = -height; dy <= 0; ++dy) {
            if (dx == 0 && dy == 0) continue;
            // Held: drawing its creatures may run scripts that empty the square and drop its tile.
            const TilePtr tile = g_map.getTile(m_position.translated(dx, dy));
            if (!tile) continue;
            const Point at = dest + Point(dx * size, dy * size);
            tile->drawCreatures(at, lightView);
            tile->drawEffects(at, lightView);
        }
    }
}

void Tile::drawTopThings(const Point& dest, LightView* lightView)
{
    const bool splashBorders = Thing::splashesLieWithBorders();
    // Drawn here with feature 116: the walls, after every square's ground.
    if (g_game.getFeature(Kav::GameMapDrawGroundFirst)) {
        bool walls = false;
        int e = elevationPixels();
        const uint32 stamp = m_stamp;
        for (const ThingPtr& thing : m_things) {
            const ThingType* type = thing->rawGetThingType();
            if (!drawnAsGround(*type, splashBorders) && !type->isOnBottom()) break;
            walls = walls || type->isOnBottom();
            if (!walls || thing->isHidden()) continue;
            thing->draw(dest - Point(e, e), true, lightView);
            e = grownElevation(*type, e);
            // As in the bottom pass: a creature in a wall look may change the stack.
            if (m_stamp != stamp) break;
        }
    }

    int e = elevationPixels();
    for (auto it = m_things.rbegin(); it != m_things.rend(); ++it) {
        const Thing& thing = **it;
        // A creature ends the walk whatever its type: its type is not looked up.
        if (thing.isCreature()) break;
        const ThingType* type = thing.rawGetThingType();
        if (type->isGroundLike() || (splashBorders && type->isSplash())) break;
        if (thing.isHidden()) continue;
        (*it)->draw(dest - Point(e, e), true, lightView);
        e = grownElevation(*type, e);
    }
}

// Inline: the creature and the effect pass of every square come here, and nearly every creature of a
// view stands unchanged from frame to frame.
[[gnu::always_inline]] inline void Tile::drawCreaturesOnly(const Point& dest, LightView* lightView)
{
    // Most squares have no creature: no walk, and the walk ends at the last one.
    if (m_creatureCount == 0 && !hasWalkingCreatures()) return;
    if (!lightView && replaySoloCreature(g_drawQueue.get(), checkedDrawCache(g_drawQueue.get()), dest)) return;
    drawAllCreatures(dest, lightView);
}

// One creature and no walking one, the cache compared in this frame: when nothing anywhere drew
// otherwise since its one rectangle was last found current, it is shown, stands and is replayed.
[[gnu::always_inline]] inline bool Tile::replaySoloCreature(DrawQueue* queue, const TileDrawCache* cache,
                                                            const Point& dest)
{
    if (!cache || hasWalkingCreatures()) return false;
    const DrawQueue::ShortRect* rect = cache->soloCreatureRect();
    if (!rect) return false;
    const int e = elevationPixels();
    queue->addShortRects(rect, 1, dest - Point(e, e));
    return true;
}

void Tile::drawCreatures(const Point& dest, LightView* lightView)
{
    if (isFilled() || m_drawCounter < m_coverCount) return;
    drawCreaturesOnly(dest, lightView);
}

[[gnu::noinline]] void Tile::drawAllCreatures(const Point& dest, LightView* lightView)
{
    if (hasWalkingCreatures()) drawWalkingCreatures(dest, lightView);
    if (m_creatureCount == 0) return;
    TileDrawCache* cache = currentDrawCache();
    if (!cache) {
        drawStackCreatures(dest, lightView);
        return;
    }
    // The cache knows the stack's creatures and how many the frame draws on a square.
    DrawQueue& queue = *g_drawQueue;
    const int e = elevationPixels();
    const Point at = dest - Point(e, e);
    const uint32 epoch = Thing::drawEpoch(), looks = ThingType::lookGeneration();
    const uint32 textures = ThingType::textureGeneration();
    int limit = cache->creaturesLimit;
    const size_t count = cache->creatureCount;
    for (size_t slot = 0; slot < count; ++slot) {
        const TileDrawCache::StackCreature& stacked = cache->stackCreature(slot);
        const TileDrawCache::CreatureRecord& record = stacked.record;
        // Nothing anywhere drew otherwise since the record was last found current (in the creature
        // pass, the effect pass, or an earlier frame): the creature is shown, stands, and is replayed
        // without being read.
        if (!lightView && record.untouched(epoch, looks, textures, cache->second)) {
            if (limit-- == 0) break;
            queue.addShortRects(record.rects.data(), record.rects.size(), at);
            continue;
        }
        Creature& creature = *stacked.creature;
        if (creature.isHidden()) continue;
        if (limit-- == 0) break;
        // A walking creature is drawn by the squares it walks over.
        if (creature.isWalking()) continue;
        drawStackCreature(*cache, slot, at, lightView);
    }
}

[[gnu::noinline]] void Tile::drawWalkingCreatures(const Point& dest, LightView* lightView)
{
    const int size = spriteSize();
    const int e = elevationPixels();
    // A walker's widgets may run scripts that move walkers off this square or onto it: the list is read
    // anew for each, and the one drawn is held.
    const std::vector<CreaturePtr>& walking = m_rare->walkingCreatures;
    for (size_t i = 0; i < walking.size(); ++i) {
        const CreaturePtr creature = walking[i];
        if (creature->isHidden()) continue;
        const Position at = creature->getPrewalkingPosition();
        // A walker is listed on a square next to its own, but a script may have moved it anywhere
        // since: the shift is held far beyond any frame rather than overflowing.
        const auto squares = [](int64 d) { return int(std::clamp<int64>(d, -kFarthestWalker, kFarthestWalker)); };
        const Point shift(squares(int64(at.x) - m_position.x) * size - e,
                          squares(int64(at.y) - m_position.y) * size - e);
        creature->draw(dest + shift, true, lightView);
    }
}

[[gnu::noinline]] void Tile::drawStackCreatures(const Point& dest, LightView* lightView)
{
    const int e = elevationPixels();
    int limit = g_adaptiveRenderer.creaturesLimit();
    uint32 left = m_creatureCount;
    for (const ThingPtr& thing : m_things) {
        if (!thing->isCreature()) continue;
        if (!thing->isHidden()) {
            if (limit == 0) break;
            --limit;
            // A walking creature is drawn by the squares it walks over.
            auto& creature = static_cast<Creature&>(*thing);
            if (!creature.isWalking()) creature.draw(dest - Point(e, e), true, lightView);
        }
        if (--left == 0) break;
    }
}

void Tile::drawEffects(const Point& dest, LightView* lightView)
{
    if (isFilled()) return;
    if (m_drawCounter++ < m_coverCount) return;
    // Nearly every square of a view: no effect, nothing on top, and its creature (one at most)
    // replayed; the cache is asked once for all three.
    if (!lightView && !hasEffects()) {
        DrawQueue* queue = g_drawQueue.get();
        const TileDrawCache* cache = checkedDrawCache(queue);
        if (cache && cache->cacheable && cache->onTop.addsNothingFrom(m_drawElevation)) {
            if (m_creatureCount == 0 && !hasWalkingCreatures()) return;
            if (replaySoloCreature(queue, cache, dest)) return;
        }
    }
    drawEffectsAsUsual(dest, lightView);
}

[[gnu::noinline]] void Tile::drawEffectsAsUsual(const Point& dest, LightView* lightView)
{
    drawCreaturesOnly(dest, lightView);
    if (hasEffects()) drawEffectsOnly(dest, lightView);

    TileDrawCache* cache = currentDrawCache();
    TileDrawCache::Pass* pass = TileDrawCache::replayable(cache, lightView) ? &cache->onTop : nullptr;
    if (pass && cache->replay(*pass, dest, m_drawElevation)) return;
    drawOnTopRecorded(dest, lightView, pass ? cache : nullptr);
}

[[gnu::noinline]] void Tile::drawEffectsOnly(const Point& dest, LightView* lightView)
{
    const int e = elevationPixels();
    const int limit = g_adaptiveRenderer.effectsLimit();
    // From index min(count - 1, limit) down: one more than the limit.
    const std::vector<EffectPtr>& effects = m_rare->effects;
    for (int i = std::min(int(effects.size()) - 1, limit); i >= 0; --i) {
        const EffectPtr& effect = effects[i];
        if (!effect->isHidden()) effect->drawEffect(dest - Point(e, e), true, lightView);
    }
}

[[gnu::noinline]] void Tile::drawOnTopRecorded(const Point& dest, LightView* lightView, TileDrawCache* recording)
{
    const size_t first = g_drawQueue ? g_drawQueue->size() : 0;
    const size_t conditions = g_drawQueue ? g_drawQueue->conditionCount() : 0;
    drawOnTopThings(dest, lightView);
    if (recording) recording->record(recording->onTop, first, conditions, dest, m_drawElevation, m_drawElevation);
}

void Tile::drawOnTopThings(const Point& dest, LightView* lightView)
{
    // A creature in a look on top runs its widgets' scripts, which may change the stack: the walk ends then.
    const uint32 stamp = m_stamp;
    for (const ThingPtr& thing : m_things) {
        if (!thing->rawGetThingType()->isOnTop() || thing->isHidden()) continue;
        thing->draw(dest, true, lightView);
        if (m_stamp != stamp) break;
    }
}

void Tile::drawTexts(Point& point)
{
    if (isFilled() || !m_rare) return;
    const StaticTextPtr& text = m_rare->text;
    const StaticTextPtr& timerText = m_rare->timerText;
    const ticks_t timerEnd = m_rare->timerEnd;
    const bool hasText = text && !text->getText().empty();
    const ticks_t now = g_clock.millis();
    if (timerText && timerEnd > now) {
        timerText->setText(stdext::format("%.01f", double(timerEnd - now) / 1000.0));
        if (hasText) point.y -= kTimerLift;
        timerText->drawText(point, Rect::fromCorners(point.x - kTextArea, point.y - kTextArea,
                                                     point.x + kTextArea - 1, point.y + kTextArea - 1));
        point.y += kTextStep;
    }
    if (hasText)
        text->drawText(point, Rect::fromCorners(point.x - kTextArea, point.y - kTextArea, point.x + kTextArea - 1,
                                                point.y + kTextArea - 1));
}

void Tile::drawWidget(Point& point)
{
    if (isFilled() || !m_rare || !m_rare->widget) return;
    // Held: drawing may run a script that takes the widget off the square.
    const UIWidgetPtr widget = m_rare->widget;
    point.x += widget->getMarginLeft() - widget->getMarginRight();
    point.y += widget->getMarginTop() - widget->getMarginBottom();
    const int width = widget->getWidth(), height = widget->getHeight();
    const Rect rect(point.x + spriteSize() - width / 2, point.y + spriteSize() - height / 2, width, height);
    widget->setRect(rect);
    widget->draw(rect, Fw::ForegroundPane);
}

// --- corpse covers ---

void Tile::updateLyingCorpseCover()
{
    m_coverCount = 0;
    m_coveredWidth = m_coveredHeight = 0;
    if (g_game.getFeature(Kav::GameMapIgnoreCorpseCorrection)) return;
    CorpseExtent corpses;
    for (auto it = m_things.rbegin(); it != m_things.rend(); ++it)
        if (!(*it)->isHidden()) corpses.add((*it)->rawGetThingType());
    m_coveredWidth = uint8(corpses.width);
    m_coveredHeight = uint8(corpses.height);
    for (int dx = -corpses.width; dx <= 0; ++dx) {
        for (int dy = -corpses.height; dy <= 0; ++dy) {
            if (dx == 0 && dy == 0) continue;
            if (const TilePtr& tile = g_map.getTile(m_position.translated(dx, dy))) ++tile->m_coverCount;
        }
    }
}
