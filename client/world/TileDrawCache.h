#pragma once

// What a tile's draw passes recorded in an earlier frame, and what that recording followed from: the
// stack as it was (each thing's type, id, count, position, hidden state and its type's texture), the
// sprite size, the game features and the client version's splash rule the passes read. While all of
// that stays, a pass appends its rectangles again, moved to the frame's point, instead of working
// each thing's frame out anew.
// Squares whose drawing moves by itself (animated types, hooks, tints, shaders, marks) or lights up
// a light view are drawn as usual. Owned by the tile (TileDraw.cpp); logic thread only.
#include <client/data/ThingType.h>
#include <client/world/Creature.h>
#include <client/world/Tile.h>
#include <framework/core/Clock.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/stdext/point.h>
#include <framework/stdext/small_vector.h>
#include <memory>
#include <vector>

// Aligned to a cache line: the part every frame reads, first, then takes whole lines.
struct alignas(64) TileDrawCache
{
    TileDrawCache() = default;
    TileDrawCache(const TileDrawCache&) = delete;
    TileDrawCache& operator=(const TileDrawCache&) = delete;
    ~TileDrawCache();

    // What a pass appended, read back from the queue before it is kept in short form.
    template<uint32 N> using Rects = stdext::small_vector<DrawQueue::PlainRect, N>;
    // Recorded rectangles: the first N in the cache itself, read with it; more go to the heap.
    template<uint32 N> using ShortRects = stdext::small_vector<DrawQueue::ShortRect, N>;

    // One thing of the stack as the recording saw it.
    struct ThingState
    {
        const Thing* thing = nullptr;
        // Held: a reloaded type is another object, never mistaken for this one.
        ThingTypePtr type;
        // The texture its frame came from (items; null when hidden).
        const Texture* texture = nullptr;
        Position position;
        uint16 clientId = 0;
        uint16 count = 0;
        bool hidden = false;
        bool plain = false;
        bool item = false;
    };

    // The rectangles one pass recorded, relative to its point, and the elevation around it. A pass
    // whose rectangles have no short form, or more than 255 of them, is drawn as usual.
    struct Pass
    {
        enum State : uint8
        {
            Unknown, // not recorded since the stack was last seen to change
            Recorded,
            Live // recorded something else than short rectangles: drawn as usual
        };
        State state = Unknown;
        uint8 startElevation = 0;
        uint8 endElevation = 0;
        // Its run in rects.
        uint8 first = 0, count = 0;

        bool replaysFrom(uint8 elevation) const { return state == Recorded && startElevation == elevation; }
        // Replaying it appends nothing and leaves the elevation.
        bool addsNothingFrom(uint8 elevation) const
        {
            return replaysFrom(elevation) && count == 0 && endElevation == elevation;
        }
    };

    // A stack creature's recording, replayed while nothing it follows moved on: first the draw epoch
    // (no thing anywhere drew otherwise since), else the creature's own draw stamp, mark and hidden state.
    // It is its slot's creature's: a change of the stack forgets the records.
    struct CreatureRecord
    {
        // When the recording was last found current: the draw epoch, the look and texture generations
        // and the second (textures are marked used once a second).
        uint32 epoch = 0;
        uint32 looks = 0;
        uint32 textures = 0;
        bool recorded = false;
        int64 second = -1;
        // Kept in the record: a creature's body is one rectangle in nearly every look.
        ShortRects<1> rects;
        // Read when the record is checked anew only: the creature's draw stamp, and the body's type and
        // the phase its texture was drawn from.
        uint32 stamp = 0;
        int phase = 0;
        ThingTypePtr body;
        TexturePtr texture;

        // Inline: every creature of the view asks twice a frame. True when nothing anywhere drew
        // otherwise since it was last found current: the creature is shown, stands and looks the same.
        [[gnu::always_inline]] bool untouched(uint32 epochNow, uint32 looksNow, uint32 texturesNow,
                                              int64 secondNow) const
        {
            return recorded && epoch == epochNow && looks == looksNow && textures == texturesNow &&
                   second == secondNow;
        }
    };
    // A creature of the stack and its record.
    struct StackCreature
    {
        Creature* creature = nullptr;
        CreatureRecord record;
    };

    // --- read by every frame: four cache lines ---
    // The frame (queue and clock reading) in which the stack was last compared.
    uint64 checkedQueue = 0;
    ticks_t checkedAt = -1;
    // The thing epoch, texture generation and second (textures are marked used once a second) of the
    // last comparison: while all stay, nothing of the stack is compared.
    int64 second = -1;
    // The square whose check followed this one's in the last frame, and its cache: asked for ahead,
    // never read (either may be gone by now).
    const Tile* nextTile = nullptr;
    const TileDrawCache* nextCache = nullptr;
    uint32 epoch = 0;
    uint32 textureGeneration = 0;
    uint32 stamp = 0;
    uint32 globals = 0;
    // The look generation the stack state was taken in (the stack is taken anew when it moves on).
    uint32 looks = 0;
    // How many creatures the frame draws on a square.
    int creaturesLimit = 0;
    uint32 creatureCount = 0;
    // The stack holds one creature and the frame draws it (worked out with the check).
    bool soloCreature = false;
    Pass bottom, top, onTop;
    // Every thing may be replayed; a type of the stack lights a light view.
    bool cacheable = false;
    bool lit = false;
    // The passes' rectangles, relative to their points, a run each: together, as the passes replay
    // them one after another. Kept in the cache up to a ground, a border and two items, so that a
    // square's replay reads one block of memory.
    ShortRects<4> rects;
    // The stack's first creature, in the cache itself: nearly every square holds one creature at
    // most, and its replay then reads no other block of memory.
    StackCreature firstCreature;

    // --- read when the stack is compared or taken anew ---
    std::vector<ThingState> things;
    // The stack's creatures after the first, in stack order.
    std::vector<StackCreature> moreCreatures;
    // The textures of the recorded rectangles, one reference for all.
    std::vector<TexturePtr> textures;

    StackCreature& stackCreature(size_t slot) { return slot == 0 ? firstCreature : moreCreatures[slot - 1]; }
    const StackCreature& stackCreature(size_t slot) const
    {
        return slot == 0 ? firstCreature : moreCreatures[slot - 1];
    }
    void addStackCreature(Creature* creature)
    {
        (creatureCount == 0 ? firstCreature : moreCreatures.emplace_back()).creature = creature;
        ++creatureCount;
    }
    // The one rectangle of the stack's only creature, when the frame draws it and nothing anywhere drew
    // otherwise since the record was last found current; else null. Inline: every square asks twice.
    [[gnu::always_inline]] const DrawQueue::ShortRect* soloCreatureRect() const
    {
        const CreatureRecord& record = firstCreature.record;
        if (!soloCreature || record.rects.size() != 1 ||
            !record.untouched(Thing::drawEpoch(), ThingType::lookGeneration(), ThingType::textureGeneration(), second))
            return nullptr;
        return record.rects.data();
    }
    // Whether the passes may replay: a cache whose stack holds only replayable things, and no light
    // view to light when a type of the stack gives light.
    static bool replayable(const TileDrawCache* cache, LightView* lightView)
    {
        return cache && cache->cacheable && !(lightView && cache->lit);
    }
    // Appends the pass moved to dest when it was recorded from this elevation, leaving the elevation
    // as the pass did; false when the caller is to draw. Inline: three passes of every square.
    [[gnu::always_inline]] bool replay(const Pass& pass, const Point& dest, uint8& elevation) const
    {
        if (!pass.replaysFrom(elevation)) return false;
        g_drawQueue->addShortRects(rects.data() + pass.first, pass.count, dest);
        if (elevation != pass.endElevation) elevation = pass.endElevation;
        return true;
    }
    // Keeps what the pass appended to g_drawQueue from index first on, drawn at dest, when it is
    // short rectangles of the stack's own textures; else the pass is drawn as usual from now on.
    void record(Pass& pass, size_t first, size_t conditions, const Point& dest, uint8 start, uint8 end);
    // Forgets every recording (the stack changed).
    void clear();
};

// The cache when it was compared with the stack in this frame (queue and clock reading) and the stack
// stayed since; else null. Inline: every pass of every square asks.
[[gnu::always_inline]] inline TileDrawCache* Tile::checkedDrawCache(const DrawQueue* queue) const
{
    TileDrawCache* cache = m_drawCache.get();
    if (cache && queue && cache->checkedQueue == queue->serial() && cache->checkedAt == g_clock.millis() &&
        cache->stamp == m_stamp)
        return cache;
    return nullptr;
}

// Inline: every pass of every square asks, and all but the first of a frame find it checked.
inline TileDrawCache* Tile::currentDrawCache()
{
    const DrawQueue* queue = g_drawQueue.get();
    if (!queue) return nullptr;
    // Nothing the stack's drawing follows changes while a frame is recorded.
    if (TileDrawCache* cache = checkedDrawCache(queue)) return cache;
    return checkDrawCache();
}
