#pragma once

// One map square: the ordered stack of things on it (ground, borders, bottom and top items,
// creatures, other items), its magic effects, the creatures stepping across it, and its own state
// (flags, house, server ground speed, countdown, text, fill colour, widget). The map creates and owns
// tiles; the session, map files and scripts add and remove things through them; the map view draws
// each visible tile through its draw passes. Logic thread only; shared with scripts through TilePtr.
// Screen units are pixels at the sprite size of g_sprites; times are milliseconds of g_clock.
// The work is split by topic: Tile.cpp (the stack and the square's state), TileQueries.cpp (what lies
// on top, walkability), TileDraw.cpp (the draw passes).
#include <client/declarations.h>
#include <client/session/Game.h>
#include <client/world/Position.h>
#include <framework/scripting/LuaObject.h>
#include <framework/stdext/color.h>
#include <framework/stdext/point.h>
#include <framework/ui/declarations.h>
#include <memory>
#include <string>
#include <vector>

using tileflags_t = uint32;
struct MinimapSquare;
class MinimapSquareBuilder;
struct TileDrawCache;
class DrawQueue;

class Tile : public LuaObject
{
public:
    // Flags with a meaning here; the map files and scripts set the others.
    static constexpr tileflags_t kHouseFlag = 0x40;
    // Lit from the floor above (set on floor 8 under a translucent square of floor 7).
    static constexpr tileflags_t kLowerFloorLightFlag = 0x800000;
    // Without feature 121 the stack keeps at most this many things.
    static constexpr size_t kMaxThings = 10;
    static constexpr uint8 kMaxDrawElevation = 24;
    static constexpr int kMaxTimerMillis = 300000;

    explicit Tile(const Position& position);
    ~Tile() override;
    // Tiles come from recycled blocks (RecycledBlocks.h): a walk drops a row of them every step.
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;

    // --- the stack (Tile.cpp) ---
    // Effects go to their own list (top effects first); other things by priority when stackPos is
    // negative or 255 (creatures of versions up to 853 before their equals, and other items always),
    // else at min(stackPos, count). Beyond ten things, without feature 121, the eleventh is dropped.
    void addThing(const ThingPtr& thing, int stackPos);
    // addThing for a thing handed over (a map loader's new item): an item going on top of the stack
    // that nothing pushes off again moves in without a reference count change.
    void addNewThing(ThingPtr&& thing, int stackPos);
    // addThing of each item in turn at firstStackPos, firstStackPos + 1, ... (a described square's items
    // in the server's order), taking them over. When they all go on top, nothing is pushed off and no
    // script hears of tile things, they move in together: one stamp, one light update.
    void addNewItems(ItemPtr* items, size_t count, int firstStackPos);
    // addNewItems that, when the items move in together, adds them to stackSum (the described square's
    // minimap sum) and answers true.
    bool addNewItemsSummed(ItemPtr* items, size_t count, int firstStackPos, MinimapSquareBuilder& stackSum);
    // False when it is not there; the thing is told it disappeared either way.
    bool removeThing(const ThingPtr& thing);
    // Removes every thing of the stack and destroys the widget; effects, texts and timer stay.
    void clean();
    ThingPtr getThing(int stackPos) const;
    const std::vector<ThingPtr>& getThings() const { return m_things; }
    EffectPtr getEffect(uint16 id) const;
    const std::vector<EffectPtr>& getEffects() const;
    std::vector<ItemPtr> getItems() const;
    std::vector<CreaturePtr> getCreatures() const;
    // -1 when it is not on the stack.
    int getThingStackPos(const ThingPtr& thing) const;
    // Things and effects.
    int getThingCount() const { return int(m_things.size() + (m_rare ? m_rare->effects.size() : 0)); }
    bool hasThing(const ThingPtr& thing) const { return getThingStackPos(thing) != -1; }
    void addWalkingCreature(const CreaturePtr& creature);
    void removeWalkingCreature(const CreaturePtr& creature);
    // clean reaches no script: only items on the stack, no widget, and scripts not told of tile things.
    // Inline: a description asks it of every square.
    bool clearsQuietly() const { return (m_extras & kWidgetExtra) == 0 && removesQuietly(); }
    // clean when clearsQuietly holds: the items go in one pass, and the list keeps its room for the refill.
    // Renewable items that nothing else holds go to spareItems when given (Item::renew).
    void cleanQuietly(std::vector<ItemPtr>* spareItems = nullptr);
    // When the tile holds nothing a new tile of its square would not (draw counters aside, which it
    // zeroes), true: the map may then hand it out again as that new tile.
    bool renewAsEmpty();
    // A tile dropped with its square that nothing else holds and that holds nothing a new tile would
    // not besides its stack: its stack goes as with the tile (no notification), and true: it may come
    // back as another square's new tile (renewAt). Renewable items that nothing else holds go to
    // spareItems when given (Item::renew), as a clean keeps them for the load that follows.
    bool emptyForReuse(std::vector<ItemPtr>* spareItems = nullptr);
    void renewAt(const Position& position);
    // A tile dropped with its square that may wait, stack and all, for the square to come back: it and
    // its items held by nobody else, only items on its stack, and nothing else a new tile would not hold.
    // Defined in DroppedSquares.h, its only user: a walk asks it of every tile it leaves behind.
    inline bool waitsWhenDropped() const;
    // waitsWhenDropped with every item renewable (Item::isRenewable): the stack may wait with the tile for
    // a load that makes its items over in place. Then the draw state goes, as a renewed tile's does, and true.
    bool keepsStackForReuse();
    // A square described again as it stands may keep its stack instead of emptying and refilling it:
    // whether that ends as the emptying would, which leaves this tile in its slot for what it holds
    // besides the stack, or renews it, or gives the square a new one that nobody could tell from it
    // (nobody holds it, and it carries nothing a new tile lacks). Only items, no script told of them;
    // speedFollows: the description sets the server's ground speed anew (a tile that differs from a new
    // one only there goes, and the new one gets that speed).
    bool keepsWhenDescribedAgain(bool speedFollows) const
    {
        return !erasableOnceEmpty() || (ref_count() == 1 && holdsOnlyWhatANewTileHolds(speedFollows));
    }
    // The stack kept so: the stamp moves on, the draw state goes as a renewed tile's does, and the light
    // below follows a translucent item. Inline for the squares described again; the rare work is not.
    void keepDescribedAgain(bool translucent)
    {
        ++m_stamp;
        if (erasableOnceEmpty() && hasDrawState()) forgetDrawState();
        // Emptied, the flag below would go with the translucent items, and come back with them.
        if (translucent) updateLowerFloorLight();
    }
    const std::vector<CreaturePtr>& getWalkingCreatures() const;
    // Moves on with every change of the stack.
    uint32 getStackStamp() const { return m_stamp; }

    // --- what lies on top (TileQueries.cpp); null on an empty square unless a creature is named ---
    ThingPtr getTopThing() const;
    ThingPtr getTopLookThing() const;
    ThingPtr getTopLookThingEx(const Point& offset) const;
    ThingPtr getTopUseThing() const;
    CreaturePtr getTopCreature() const;
    // The creature drawn under a point relative to the square's top-left corner, searching the
    // squares around it too; the local player last.
    CreaturePtr getTopCreatureEx(const Point& offset) const;
    ThingPtr getTopMoveThing() const;
    ThingPtr getTopMultiUseThing() const;
    ThingPtr getTopMultiUseThingEx(const Point& offset) const;

    // --- the square's nature (TileQueries.cpp) ---
    const Position& getPosition() const { return m_position; }
    // The bottom thing when it is a ground item.
    ItemPtr getGround() const;
    // A ground, nothing not walkable, and (unless ignored) no creature that blocks.
    bool isWalkable(bool ignoreCreatures) const;
    bool isPathable() const;
    bool isFullGround() const;
    bool isFullyOpaque() const;
    bool isLookPossible() const;
    bool isBlockingProjectile() const;
    bool hasCreature() const;
    bool hasBlockingCreature() const;
    bool isEmpty() const { return m_things.empty(); }
    bool isClickable() const;
    bool isHouseTile() const { return m_houseId != 0 && (m_flags & kHouseFlag) != 0; }
    bool isBlocking() const { return m_blocking; }
    bool isSingleDimension() const;
    bool mustHookSouth() const;
    bool mustHookEast() const;
    bool hasDrawables() const { return !m_things.empty() || (m_extras & kPassersExtra) != 0; }
    bool canErase() const;
    bool blocksLowerFloorsView(bool isFreeView) const;
    // The answer needs the local player and the map's sight line; false until the session holds one.
    bool canShoot(int distance) const;
    // The number of things whose type has a positive elevation.
    int getElevation() const;
    bool hasElevation(int count) const { return getElevation() >= count; }
    // The server's speed, else the ground's, else 100.
    uint16 getGroundSpeed() const;
    // The colour override, else the last ground-like thing's minimap colour from the bottom, else 255.
    uint8 getMinimapColorByte() const;
    // Walkable ignoring creatures, pathable, the minimap colour and the ground speed, in one walk.
    MinimapSquare getMinimapSquare() const;
    // What getMinimapSquare takes besides the stack: the colour set over the things' (0: none) and the
    // server's ground speed (0: none).
    uint8 getOverwrittenMinimapColor() const { return m_minimapColor; }
    uint16 getServerGroundSpeed() const { return m_serverGroundSpeed; }

    // --- the square's state (Tile.cpp) ---
    void setServerGroundSpeed(uint16 speed, bool blocking);
    void setHouseId(uint32 id)
    {
        m_houseId = id;
        setExtra(kHouseExtra, id != 0);
    }
    uint32 getHouseId() const { return m_houseId; }
    void overwriteMinimapColor(uint8 color)
    {
        m_minimapColor = color;
        setExtra(kMinimapColorExtra, color != 0);
    }
    void select()
    {
        m_selected = true;
        setExtra(kSelectedExtra, true);
    }
    void unselect()
    {
        m_selected = false;
        setExtra(kSelectedExtra, false);
    }
    bool isSelected() const { return m_selected; }
    void setFlag(tileflags_t flag) { m_flags |= flag; }
    void remFlag(tileflags_t flag) { m_flags &= ~flag; }
    void setFlags(tileflags_t flags) { m_flags = flags; }
    tileflags_t getFlags() const { return m_flags; }
    bool hasFlag(tileflags_t flag) const { return (m_flags & flag) == flag; }
    void setText(const std::string& text, const Color& color);
    std::string getText() const;
    // A countdown shown above the square; above 300000 ms it is refused with a warning.
    void setTimer(int millis, const Color& color);
    // Milliseconds left, never negative; 0 without a countdown.
    int getTimer() const;
    // Not transparent: the square is drawn as a plain rectangle of this colour instead.
    void setFill(const Color& color);
    const Color& getFill() const;
    void setWidget(const UIWidgetPtr& widget);
    const UIWidgetPtr& getWidget() const;
    void removeWidget();

    // --- drawing (TileDraw.cpp): one frame calls drawBottom, drawTop, drawCreatures and drawEffects
    // in turn (or drawBottom of every tile first with feature 116), then drawTexts and drawWidget ---
    void drawBottom(const Point& dest, LightView* lightView);
    void drawTop(const Point& dest, LightView* lightView);
    void drawCreatures(const Point& dest, LightView* lightView);
    void drawEffects(const Point& dest, LightView* lightView);
    // Moves the point as the texts stack up.
    void drawTexts(Point& point);
    void drawWidget(Point& point);
    // Counts this tile's large lying corpses on the squares they cover (the map view, when it
    // rebuilds its visible tiles).
    void updateLyingCorpseCover();
    int getCoverCount() const { return m_coverCount; }
    // Pixels (at sprite size 32) that the things drawn so far lift the next ones.
    int getDrawElevation() const { return m_drawElevation; }

private:
    struct Rare;
    // What a tile holds that a new one lacks, besides its stack, flags and script fields: one bit a kind,
    // kept by the only writers of those members, so that the checks below read one byte of the tile
    // instead of its two cache lines.
    enum Extra : uint8 {
        kPassersExtra = 0x01, // walking creatures or effects
        kMinimapColorExtra = 0x02,
        kHouseExtra = 0x04,
        kSpeedExtra = 0x08, // the server's ground speed or blocking
        kSelectedExtra = 0x10,
        kFillExtra = 0x20,
        kWidgetExtra = 0x40,
        kTextsExtra = 0x80, // a text or a countdown, neither ever dropped
    };
    // What erasableOnceEmpty looks at; the others, what holdsOnlyWhatANewTileHolds does.
    static constexpr uint8 kErasableExtras = kPassersExtra | kMinimapColorExtra;
    static constexpr uint8 kNewTileExtras = uint8(~kErasableExtras);
    void setExtra(Extra extra, bool on) { m_extras = on ? uint8(m_extras | extra) : uint8(m_extras & ~extra); }
    void notePassers()
    {
        setExtra(kPassersExtra, m_rare && (!m_rare->walkingCreatures.empty() || !m_rare->effects.empty()));
    }
    // The passers bit is set only with the rare block, so most squares answer from the bit alone.
    bool hasWalkingCreatures() const { return (m_extras & kPassersExtra) != 0 && !m_rare->walkingCreatures.empty(); }
    bool hasEffects() const { return (m_extras & kPassersExtra) != 0 && !m_rare->effects.empty(); }
    // The rare block, made on first use.
    Rare& rare();
    void addItemsOneByOne(ItemPtr* items, size_t count, int firstStackPos);
    // addNewItems, summing the items into stackSum when Summed: true when they moved in together.
    template<bool Summed>
    bool addNewItemsWith(ItemPtr* items, size_t count, int firstStackPos, MinimapSquareBuilder* stackSum);
    // What follows every addition to the stack: the thing placed and told, the light, the scripts.
    void announceAdded(Thing& thing);
    // The lower floor's light flag under a square of floor 7.
    void updateLowerFloorLight();
    // Nothing but items on the stack, and scripts not told of tile things: removals reach no script.
    bool removesQuietly() const { return !g_game.isTileThingLuaCallbackEnabled() && holdsOnlyItems(); }
    // Effects have their own list, so the stack holds items alone unless a creature or something a
    // script put there (a missile, a text) lies on it; the quiet and renewing ways take every thing of
    // such a stack for an item.
    bool holdsOnlyItems() const { return m_nonItemCount == 0; }
    // canErase but for the stack.
    bool erasableOnceEmpty() const { return m_flags == 0 && (m_extras & kErasableExtras) == 0; }
    // Nothing a new tile lacks besides the stack (and the server's ground speed when ignored).
    bool holdsOnlyWhatANewTileHolds(bool ignoreSpeed) const
    {
        const uint8 looked = ignoreSpeed ? uint8(kNewTileExtras & ~kSpeedExtra) : kNewTileExtras;
        return (m_extras & looked) == 0 && getFieldsTableRef() == -1;
    }
    // Held by nobody else, and emptied it could not be told from a new tile: erasableOnceEmpty and
    // holdsOnlyWhatANewTileHolds(false) with their bits tested at once, as a clean asks it of every tile.
    bool newOnceEmpty() const
    {
        return ref_count() == 1 && m_flags == 0 && m_extras == 0 && getFieldsTableRef() == -1;
    }
    // What a new tile would have drawn so far: nothing.
    void forgetDrawState();
    // Whether forgetDrawState has anything to forget: most squares described again were never drawn.
    bool hasDrawState() const
    {
        return m_drawElevation != 0 || m_drawCounter != 0 || m_coverCount != 0 ||
               (m_coveredWidth | m_coveredHeight) != 0 || m_drawCache;
    }
    // The quiet clean of the stack: every thing told, then all released at once (or kept as spares).
    void releaseItems(std::vector<ItemPtr>* spareItems = nullptr);
    bool isFilled() const { return m_filled; }
    // The draw elevation in pixels at the current sprite size.
    int elevationPixels() const;
    // Adds the type's elevation; returns the lift in pixels after it (e when it did not change).
    int grownElevation(const ThingType& type, int e);
    // Walking creatures, then the stack's creatures up to the adaptive limit: the square of one
    // standing creature that nothing changed replays it at once, the others go to drawAllCreatures.
    void drawCreaturesOnly(const Point& dest, LightView* lightView);
    // The square's one standing creature appended from a cache checked in this frame; false when the
    // creatures are to be drawn otherwise.
    bool replaySoloCreature(DrawQueue* queue, const TileDrawCache* cache, const Point& dest);
    void drawAllCreatures(const Point& dest, LightView* lightView);
    void drawWalkingCreatures(const Point& dest, LightView* lightView);
    // The stack's creatures without a cache.
    void drawStackCreatures(const Point& dest, LightView* lightView);
    // --- replaying earlier frames (TileDraw.cpp) ---
    // The cache, its stack state compared with the stack once a frame; null without a draw queue.
    TileDrawCache* currentDrawCache();
    TileDrawCache* checkDrawCache();
    TileDrawCache* checkDrawCacheFully();
    // The cache when it was compared in this frame and the stack stayed since; null otherwise.
    TileDrawCache* checkedDrawCache(const DrawQueue* queue) const;
    // The stack and the textures of its items as the cache saw them, in this frame.
    bool stackUnchanged(const TileDrawCache& cache, uint32 globals, uint64 serial, ticks_t now) const;
    void takeStackState(TileDrawCache& cache, uint32 globals);
    // What the passes draw when they do not replay, recording it into the cache when given.
    void drawBottomThings(const Point& dest, LightView* lightView, TileDrawCache* recording);
    void drawTopRecorded(const Point& dest, LightView* lightView, TileDrawCache* recording);
    void drawOnTopRecorded(const Point& dest, LightView* lightView, TileDrawCache* recording);
    void drawEffectsOnly(const Point& dest, LightView* lightView);
    // The top and effect passes past their replay of nearly every square.
    void drawTopAsUsual(const Point& dest, LightView* lightView);
    void drawEffectsAsUsual(const Point& dest, LightView* lightView);
    // The creatures and effects of the squares a large corpse lies over, after it.
    void drawUnderCorpses(const Point& dest, LightView* lightView);
    // The walls and items of drawTop, keeping the large corpses drawn.
    void drawTopThings(const Point& dest, LightView* lightView);
    void drawOnTopThings(const Point& dest, LightView* lightView);
    // The stack creature of a slot of the cache, shown and standing, through its record: by its draw
    // stamp, else drawn and recorded anew.
    void drawStackCreature(TileDrawCache& cache, size_t slot, const Point& at, LightView* lightView);

    // What few squares ever hold, apart so that a tile fills two cache lines instead of three: map
    // loads, cleans and saves walk a million tiles. Made when first needed and kept with the tile; the
    // Extra bits say whether what it holds differs from what a new tile holds.
    struct Rare
    {
        std::vector<CreaturePtr> walkingCreatures;
        std::vector<EffectPtr> effects;
        ticks_t timerEnd = 0;
        StaticTextPtr timerText;
        StaticTextPtr text;
        UIWidgetPtr widget;
        Color fill = Color::alpha;
        // From recycled blocks too: the first creature to walk over a square makes its block.
        static void* operator new(std::size_t size);
        static void operator delete(void* p, std::size_t size) noexcept;
    };

    // Ordered by use and packed without holes: the stack, the position and the stamp first (what map
    // loads, saves and every draw pass read), the draw state next, the rare block last.
    tileflags_t m_flags = 0; // in LuaObject's tail padding
    std::vector<ThingPtr> m_things;
    // Set once, and again only when the tile is renewed for another square (renewAt).
    Position m_position;
    // Bumped by every change of the stack: what a draw pass recorded follows the stack it saw.
    uint32 m_stamp = 0;
    // Creatures on the stack: the creature passes stop after the last one, and skip squares without.
    uint32 m_creatureCount = 0;
    // Stack things that are not items: the creatures and what scripts put there (kept apart from
    // m_creatureCount so that holdsOnlyItems reads one count).
    uint32 m_nonItemCount = 0;
    uint32 m_houseId = 0;
    uint16 m_serverGroundSpeed = 0;
    uint8 m_drawElevation = 0;
    uint8 m_minimapColor = 0;
    bool m_blocking = false;
    bool m_selected = false;
    // Every pass asks: whether the fill colour is visible, worked out when it is set.
    bool m_filled = false;
    // The Extra bits: padding here, on the cache line forgetDrawState writes anyway.
    uint8 m_extras = 0;
    // The squares to the left and above that the last cover update counted this tile's corpses as
    // covering: the top pass draws exactly those, so every count it gave is met in each frame, also
    // after a corpse was hidden or filled over or its type changed.
    uint8 m_coveredWidth = 0, m_coveredHeight = 0;
    int m_coverCount = 0;
    int m_drawCounter = 0;
    std::unique_ptr<TileDrawCache> m_drawCache;
    std::unique_ptr<Rare> m_rare;
};

// Two cache lines: the tile blocks (Tile.cpp) are whole lines.
static_assert(sizeof(Tile) <= 128);
