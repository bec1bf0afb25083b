// Replaying a tile's earlier frames: the stack compared once a frame with the state it was recorded
// from, the passes' rectangles appended again in bulk, and the stack's creatures by their draw stamps.
#include <algorithm>
#include <client/data/SpriteManager.h>
#include <client/data/ThingTypeManager.h>
#include <client/session/Game.h>
#include <client/world/Item.h>
#include <client/world/Tile.h>
#include <client/world/TileDrawCache.h>
#include <framework/app/AdaptiveRenderer.h>
#include <framework/core/Clock.h>
#include <framework/stdext/prefetch.h>

namespace {

// Feature 47: the fluid colour table picks item patterns.
constexpr auto kFluidColorsFeature = static_cast<Kav::GameFeature>(47);

// What the passes read besides the stack: the sprite size, four features and whether the client
// version lays splashes with the borders.
uint32 drawGlobals()
{
    uint32 globals = uint32(g_sprites.getSpriteSize()) << 5;
    if (Thing::splashesLieWithBorders()) globals |= 16;
    if (g_game.getFeature(kFluidColorsFeature)) globals |= 1;
    if (g_game.getFeature(Kav::GameMapDrawGroundFirst)) globals |= 2;
    if (g_game.getFeature(Kav::GameMapIgnoreCorpseCorrection)) globals |= 4;
    if (g_game.getFeature(Kav::GameCenteredOutfits)) globals |= 8;
    return globals;
}

// What every square's check reads besides its stack, worked out by the first square of a frame (queue
// and clock reading): the draw globals, the second in which the types of the stack are marked used and
// how many creatures a square draws.
struct FrameReading
{
    uint64 queue = 0;
    ticks_t at = -1;
    uint32 globals = 0;
    int64 second = -1;
    int creaturesLimit = 0;
};
FrameReading frameReading;

const FrameReading& readFrame(uint64 queue, ticks_t now)
{
    if (frameReading.queue != queue || frameReading.at != now)
        frameReading = {queue, now, drawGlobals(), static_cast<int64>(g_clock.seconds()),
                        g_adaptiveRenderer.creaturesLimit()};
    return frameReading;
}

// The cache checked last, until it goes: it learns whose check followed.
TileDrawCache* lastChecked = nullptr;

// Asks for an object's memory ahead; every other line (the hardware fetches lines in pairs).
void prefetchAhead(const void* object, size_t size)
{
    if (!object) return;
    for (size_t at = 0; at < size; at += 128)
        stdext::prefetch(static_cast<const char*>(object) + at);
}

// Whether a type still draws its phase from this texture. Asked of the type once a frame (queue and
// clock reading) per type and phase, which also marks it used as drawing it would; a type that let
// its textures go answers no at once.
struct CheckedTexture
{
    const ThingType* type = nullptr;
    int phase = -1;
    const Texture* texture = nullptr;
    uint64 queue = 0;
    ticks_t at = -1;
};
CheckedTexture checkedTextures[256];

[[gnu::always_inline]] inline bool textureCurrent(ThingType* type, int phase, const Texture* texture, uint64 queue,
                                                  ticks_t now)
{
    if (!type->hasTexturesLoaded()) return false;
    const uintptr_t key = (reinterpret_cast<uintptr_t>(type) >> 4) ^ uintptr_t(phase);
    CheckedTexture& checked = checkedTextures[key % std::size(checkedTextures)];
    if (checked.type != type || checked.phase != phase || checked.queue != queue || checked.at != now)
        checked = {type, phase, type->getTexture(phase).get(), queue, now};
    return checked.texture == texture;
}

// The item type of a client id as drawing looks it up; null beyond the list.
ThingType* itemType(uint16 clientId)
{
    const ThingTypeList& types = g_things.getItemThingTypes();
    return clientId < types.size() ? types[clientId].get() : nullptr;
}

// Appends to rects the rectangles the queue holds from index first on, relative to dest; false when
// one is not a plain one or has no short form.
template<class Rects> bool readRects(size_t first, const Point& dest, Rects& rects)
{
    const DrawQueue& queue = *g_drawQueue;
    for (size_t i = first; i < queue.size(); ++i) {
        DrawQueue::PlainRect rect;
        DrawQueue::ShortRect kept;
        if (!queue.readPlainRect(i, rect) || !DrawQueue::ShortRect::fromPlain(rect, dest, kept)) return false;
        rects.push_back(kept);
    }
    return true;
}

} // namespace

// --- the cache ---

TileDrawCache::~TileDrawCache()
{
    if (lastChecked == this) lastChecked = nullptr;
}

void TileDrawCache::record(Pass& pass, size_t first, size_t conditions, const Point& dest, uint8 start, uint8 end)
{
    pass.state = Pass::Live;
    if (!g_drawQueue || g_drawQueue->conditionCount() != conditions) return;
    const size_t before = rects.size();
    // Only textures held here (the stack's own) may be replayed.
    const auto owned = [&](const DrawQueue::ShortRect& rect) {
        return std::any_of(textures.begin(), textures.end(),
                           [&](const TexturePtr& texture) { return texture.get() == rect.texture; });
    };
    // A run's place and length are kept in a byte each.
    if (!readRects(first, dest, rects) || !std::all_of(rects.begin() + long(before), rects.end(), owned) ||
        rects.size() > UINT8_MAX) {
        rects.resize(before);
        return;
    }
    pass.first = uint8(before);
    pass.count = uint8(rects.size() - before);
    pass.state = Pass::Recorded;
    pass.startElevation = start;
    pass.endElevation = end;
}

void TileDrawCache::clear()
{
    things.clear();
    firstCreature = {};
    moreCreatures.clear();
    creatureCount = 0;
    textures.clear();
    for (Pass* pass : {&bottom, &top, &onTop})
        pass->state = Pass::Unknown;
    rects.clear();
}

// --- the tile's side ---

namespace {

// Squares are drawn in the same order frame after frame: the one checked before learns that this one
// followed, and this one asks for the memory of the one that followed it in the last frame, whose
// misses then overlap with this square's passes.
[[gnu::always_inline]] inline void followChecked(const Tile* tile, TileDrawCache& cache)
{
    if (lastChecked) {
        lastChecked->nextTile = tile;
        lastChecked->nextCache = &cache;
    }
    lastChecked = &cache;
    prefetchAhead(cache.nextTile, sizeof(Tile));
    // Of the next cache, the part every frame reads: up to what its first creature's record keeps for
    // checking it anew.
    if (const TileDrawCache* next = cache.nextCache)
        prefetchAhead(next, size_t(reinterpret_cast<const char*>(&next->firstCreature.record.stamp) -
                                   reinterpret_cast<const char*>(next)));
}

// Nothing the stack's drawing follows moved on since the cache was last checked: the stack, the
// types' looks, the frame's globals and second, the draw epoch and the textures.
[[gnu::always_inline]] inline bool followsStill(const TileDrawCache& cache, uint32 stamp, const FrameReading& frame,
                                                uint32 looks, uint32 epoch, uint32 textureGeneration)
{
    return cache.looks == looks && cache.stamp == stamp && cache.globals == frame.globals && cache.epoch == epoch &&
           cache.textureGeneration == textureGeneration && cache.second == frame.second;
}

// The cache found current in the frame read.
[[gnu::always_inline]] inline void markChecked(TileDrawCache& cache, const FrameReading& frame)
{
    // The passes' rectangles are read next: those beyond the cache's own room, which the square before
    // did not ask for.
    if (cache.rects.size() > 4) stdext::prefetch(cache.rects.data());
    cache.checkedQueue = frame.queue;
    cache.checkedAt = frame.at;
    cache.creaturesLimit = frame.creaturesLimit;
    cache.soloCreature = frame.creaturesLimit != 0 && cache.creatureCount == 1;
}

} // namespace

TileDrawCache* Tile::checkDrawCache()
{
    TileDrawCache* cache = m_drawCache.get();
    const FrameReading& frame = frameReading;
    // Nearly every square of nearly every frame: the frame was read by a square before, and nothing the
    // stack's drawing follows moved on since the cache was last checked. Apart from the full check, so
    // that this saves no registers.
    if (!cache || frame.queue != g_drawQueue->serial() || frame.at != g_clock.millis() ||
        !followsStill(*cache, m_stamp, frame, ThingType::lookGeneration(), Thing::drawEpoch(),
                      ThingType::textureGeneration())) [[unlikely]]
        return checkDrawCacheFully();
    followChecked(this, *cache);
    markChecked(*cache, frame);
    return cache;
}

[[gnu::noinline]] TileDrawCache* Tile::checkDrawCacheFully()
{
    if (!m_drawCache) [[unlikely]]
        m_drawCache = std::make_unique<TileDrawCache>();
    TileDrawCache& cache = *m_drawCache;
    followChecked(this, cache);
    const uint64 serial = g_drawQueue->serial();
    const ticks_t now = g_clock.millis();
    const FrameReading& frame = readFrame(serial, now);
    // Read before comparing: a change made meanwhile is seen by the next frame.
    const uint32 looks = ThingType::lookGeneration(), epoch = Thing::drawEpoch();
    const uint32 textureGeneration = ThingType::textureGeneration();
    // Apart from the check: nearly every frame finds that no thing anywhere was marked, hidden or
    // changed in how it draws, that no texture was built or let go and that no type changed, and then
    // saves no registers for comparing.
    const auto compare = [this, &cache](uint32 looks, uint32 epoch, uint32 globals, uint64 serial,
                                        ticks_t now) __attribute__((noinline))
    {
        // The creatures' stamps are asked for by this square's creature pass, later in the frame, once
        // a thing anywhere moved on.
        if (cache.epoch != epoch)
            for (uint32 slot = 0; slot < cache.creatureCount; ++slot)
                cache.stackCreature(slot).creature->prefetchDrawStamp();
        // A type changed in a way the stack state does not show, or the things are each compared:
        // asking for all of them at once lets their cache misses overlap instead of following one
        // another.
        bool same = cache.looks == looks;
        if (same) {
            for (const ThingPtr& thing : m_things)
                stdext::prefetch(thing.get());
            same = stackUnchanged(cache, globals, serial, now);
        }
        if (!same) {
            takeStackState(cache, globals);
            cache.looks = looks;
        }
    };
    if (!followsStill(cache, m_stamp, frame, looks, epoch, textureGeneration)) [[unlikely]]
        compare(looks, epoch, frame.globals, serial, now);
    cache.epoch = epoch;
    cache.textureGeneration = textureGeneration;
    cache.second = frame.second;
    markChecked(cache, frame);
    return &cache;
}

bool Tile::stackUnchanged(const TileDrawCache& cache, uint32 globals, uint64 serial, ticks_t now) const
{
    if (cache.stamp != m_stamp || cache.globals != globals || cache.things.size() != m_things.size()) return false;
    const ThingTypeList& types = g_things.getItemThingTypes();
    // The stamp keeps the stack's things where they were: each is compared with its own state.
    for (const TileDrawCache::ThingState& state : cache.things) {
        const Thing& thing = *state.thing;
        if (state.hidden != thing.isHidden()) return false;
        if (!state.item) {
            if (thing.rawGetThingType() != state.type.get()) return false;
            continue;
        }
        const auto& item = static_cast<const Item&>(thing);
        const uint16 id = state.clientId;
        if (item.Item::getId() != id || item.getCountOrSubType() != state.count ||
            item.getPosition() != state.position || item.drawsPlain() != state.plain ||
            (id < types.size() ? types[id].get() : nullptr) != state.type.get())
            return false;
        if (state.texture && !textureCurrent(state.type.get(), 0, state.texture, serial, now)) return false;
    }
    return true;
}

void Tile::takeStackState(TileDrawCache& cache, uint32 globals)
{
    cache.clear();
    cache.stamp = m_stamp;
    cache.globals = globals;
    cache.cacheable = true;
    cache.lit = false;
    cache.things.reserve(m_things.size());
    for (const ThingPtr& thing : m_things) {
        TileDrawCache::ThingState& state = cache.things.emplace_back();
        state.thing = thing.get();
        state.hidden = thing->isHidden();
        if (!thing->isItem()) {
            state.type = ThingTypePtr(thing->rawGetThingType());
            if (thing->isCreature())
                cache.addStackCreature(static_cast<Creature*>(thing.get()));
            // A creature in a top-item look would be drawn again by the last pass.
            if (!thing->isCreature() || state.type->isOnTop()) cache.cacheable = false;
            continue;
        }
        const auto& item = static_cast<const Item&>(*thing);
        state.item = true;
        state.clientId = uint16(item.Item::getId());
        state.count = uint16(item.getCountOrSubType());
        state.position = item.getPosition();
        state.plain = item.drawsPlain();
        state.type = ThingTypePtr(itemType(state.clientId));
        ThingType* type = state.type.get();
        // Frames that move by themselves or follow the neighbours are worked out every frame.
        if (!type || state.clientId == 0 || !state.plain || type->getAnimationPhases() >= 2 || type->isHangable()) {
            cache.cacheable = false;
            continue;
        }
        cache.lit = cache.lit || type->hasLight();
        if (!state.hidden) {
            const TexturePtr& texture = type->getTexture(0);
            state.texture = texture.get();
            if (texture) cache.textures.push_back(texture);
        }
    }
}

namespace {

// Draws the creature and keeps what it drew in the record when that is its body's plain rectangles.
// Apart from the replay: most frames replay, and a replay then saves no registers for recording.
[[gnu::noinline]] void recordStackCreature(TileDrawCache::CreatureRecord& record, Creature& creature, const Point& at,
                                           const Creature::DrawKey& key, uint32 looks, int64 second)
{
    DrawQueue& queue = *g_drawQueue;
    const size_t first = queue.size(), conditions = queue.conditionCount();
    // Read before drawing: a change made meanwhile is seen by the next check.
    const uint32 stamp = creature.getDrawStamp(), epoch = Thing::drawEpoch();
    creature.draw(at, true, nullptr);
    record.recorded = false;
    ThingType* body = const_cast<ThingType*>(key.body);
    // A body the clock or an animator moves is drawn every frame.
    if (body->isAnimateAlways() || body->getIdleAnimator()) return;
    const TexturePtr& texture = body->getTexture(key.phase);
    record.rects.clear();
    if (queue.conditionCount() != conditions || !readRects(first, at, record.rects)) return;
    if (std::any_of(record.rects.begin(), record.rects.end(),
                    [&](const DrawQueue::ShortRect& rect) { return rect.texture != texture.get(); }))
        return;
    record.recorded = true;
    record.stamp = stamp;
    record.epoch = epoch;
    record.looks = looks;
    // Read after drawing, which may have built the texture.
    record.textures = ThingType::textureGeneration();
    record.second = second;
    record.body = ThingTypePtr(body);
    record.phase = key.phase;
    record.texture = texture;
}

} // namespace

void Tile::drawStackCreature(TileDrawCache& cache, size_t slot, const Point& at, LightView* lightView)
{
    TileDrawCache::CreatureRecord& record = cache.stackCreature(slot).record;
    Creature& creature = *cache.stackCreature(slot).creature;
    DrawQueue& queue = *g_drawQueue;
    const uint32 looks = ThingType::lookGeneration(), textures = ThingType::textureGeneration();
    const uint32 epoch = Thing::drawEpoch();
    // Something moved on somewhere: the creature draws as recorded while its own stamp stays, it is not
    // marked (its mark steps the epoch only), no light view is lit and the look types stay. The
    // texture is asked again only after a texture was built or let go somewhere, and once a second
    // to mark it used.
    const int64 second = cache.second;
    if (record.recorded && record.stamp == creature.getDrawStamp() && !creature.isMarked() &&
        !lightView && record.looks == looks &&
        ((record.textures == textures && record.second == second) ||
         textureCurrent(record.body.get(), record.phase, record.texture.get(), queue.serial(), g_clock.millis()))) {
        record.epoch = epoch;
        record.textures = textures;
        record.second = second;
        queue.addShortRects(record.rects.data(), record.rects.size(), at);
        return;
    }
    Creature::DrawKey key;
    if (!creature.getDrawKey(true, lightView, key)) {
        record.recorded = false;
        creature.draw(at, true, lightView);
        return;
    }
    // A key is given only without a light view.
    recordStackCreature(record, creature, at, key, looks, second);
}
