// The tile's stack (adding and removing things with their order and cap, the lower floor's light)
// and the square's own state (texts, countdown, widget).
#include <algorithm>
#include <array>
#include <client/data/ThingType.h>
#include <client/data/ThingTypeManager.h>
#include <client/session/Game.h>
#include <client/world/Creature.h>
#include <client/world/Effect.h>
#include <client/world/Item.h>
#include <client/world/Map.h>
#include <client/world/MinimapSquareBuilder.h>
#include <client/world/RecycledBlocks.h>
#include <client/world/StaticText.h>
#include <client/world/Tile.h>
#include <client/world/TileDrawCache.h>
#include <framework/core/Clock.h>
#include <framework/scripting/LuaFieldCalls.h>
#include <framework/stdext/prefetch.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/Stats.h>
#include <framework/ui/UIWidget.h>
#include <memory>

namespace {

// Creatures of client versions up to this one go in front of their equals.
constexpr int kLastCreatureFirstVersion = 853;
constexpr int kCreaturePriority = 4;
// Stack position asking for arrival order among equals, whatever the thing.
constexpr int kArrivalOrder = -2;
constexpr int kAutoStackPos = 255;
constexpr size_t kFirstCapacity = 3;
// Thing lists kept for new tiles outside a map's clean: as many as tiles kept for reuse.
constexpr size_t kKeptThingLists = 4096;

// The floor whose squares light the one below, and that floor.
constexpr int16 kLightingFloor = 7;

// Whole cache lines a tile, so that each of a map's tiles spans as few as it can.
constexpr size_t kTileBlock = (sizeof(Tile) + 63) / 64 * 64;
// Enough for a few floors' worth of squares dropped and described again.
using TileBlocks = RecycledBlocks<kTileBlock, 4096>;

// Rare blocks kept for reuse: a walk's squares make and drop them as tiles come and go.
constexpr size_t kKeptRareBlocks = 1024;

// What the getters answer for a tile without its rare block.
const std::vector<CreaturePtr> kNoCreatures;
const std::vector<EffectPtr> kNoEffects;
const UIWidgetPtr kNoWidget;

} // namespace

Tile::Tile(const Position& position) : m_position(position) {}

namespace {

// The thing lists of destroyed tiles, kept for the tiles made next: a list's small buffer would
// otherwise go to the heap and back once a tile. While the pools hold everything (a map's clean) it
// keeps them all, else up to a limit. A stack in fixed chunks, so that a million of them are never
// moved as it grows.
class KeptThingLists
{
public:
    ~KeptThingLists()
    {
        t_gone = true;
        while (m_size != 0)
            pop();
    }

    // Null once the thread's lists are gone (a tile destroyed at the thread's exit keeps its own).
    static KeptThingLists* get()
    {
        if (t_gone) return nullptr;
        static thread_local KeptThingLists kept;
        return &kept;
    }
    // What a clean kept beyond the limit goes back to the heap.
    static void trim()
    {
        KeptThingLists* kept = get();
        if (!kept) return;
        while (kept->m_size > kKeptThingLists)
            kept->pop();
        kept->m_chunks.resize((kept->m_size + kChunk - 1) / kChunk);
    }

    bool empty() const { return m_size == 0; }
    size_t size() const { return m_size; }
    void push(std::vector<ThingPtr>&& list)
    {
        if (m_size == m_chunks.size() * kChunk) m_chunks.push_back(std::make_unique_for_overwrite<Chunk>());
        new (at(m_size)) std::vector<ThingPtr>(std::move(list));
        ++m_size;
    }
    std::vector<ThingPtr> pop()
    {
        std::vector<ThingPtr>& top = *at(--m_size);
        // A load pops them in a row: the buffer it writes next comes in meanwhile.
        if (m_size >= kAhead) stdext::prefetch(at(m_size - kAhead)->data());
        std::vector<ThingPtr> list = std::move(top);
        std::destroy_at(&top);
        return list;
    }

private:
    static constexpr size_t kChunk = 4096;
    static constexpr size_t kAhead = 16;
    // Raw room: a clean fills a chunk a list at a time, so it is never zeroed first.
    struct Chunk
    {
        alignas(std::vector<ThingPtr>) unsigned char room[kChunk * sizeof(std::vector<ThingPtr>)];
    };
    std::vector<ThingPtr>* at(size_t index)
    {
        return std::launder(reinterpret_cast<std::vector<ThingPtr>*>(m_chunks[index / kChunk]->room)) + index % kChunk;
    }
    std::vector<std::unique_ptr<Chunk>> m_chunks;
    size_t m_size = 0;
    // A plain value that outlives the lists.
    static inline thread_local bool t_gone = false;
};

} // namespace

Tile::~Tile()
{
    if (!VELORIX_RECYCLE_BLOCKS || m_things.capacity() != kFirstCapacity) return;
    KeptThingLists* kept = KeptThingLists::get();
    // A walk drops a row of tiles each step and describes a new row: up to a limit their lists wait for
    // it; while the pools hold everything, all of them.
    if (!kept || (kept->size() >= kKeptThingLists && !RecycledBlocksHold::active())) return;
    m_things.clear();
    if (kept->empty()) RecycledBlocksHold::addTrimmer(&KeptThingLists::trim);
    kept->push(std::move(m_things));
}

void* Tile::operator new(std::size_t size)
{
    // A larger subclass takes the heap.
    return size == sizeof(Tile) ? TileBlocks::take() : ::operator new(size);
}

void Tile::operator delete(void* p, std::size_t size) noexcept
{
    if (size == sizeof(Tile))
        TileBlocks::give(p);
    else
        ::operator delete(p);
}

void* Tile::Rare::operator new(std::size_t size)
{
    return RecycledBlocks<sizeof(Rare), kKeptRareBlocks>::allocate(size);
}

void Tile::Rare::operator delete(void* p, std::size_t size) noexcept
{
    RecycledBlocks<sizeof(Rare), kKeptRareBlocks>::release(p, size);
}

Tile::Rare& Tile::rare()
{
    if (!m_rare) m_rare = std::make_unique<Rare>();
    return *m_rare;
}

namespace {

// Three slots cost the allocator's smallest block, as one does: most squares hold two or three.
void prepareThingList(std::vector<ThingPtr>& things)
{
    if (things.capacity() != 0) return;
    if (KeptThingLists* kept = KeptThingLists::get(); kept && !kept->empty())
        things = kept->pop();
    else
        things.reserve(kFirstCapacity);
}

} // namespace

// --- the stack ---

namespace {

// addNewItems' items may move in together: all go on top of the `held` things, none is pushed off, and no
// script hears of them.
__attribute__((always_inline)) inline bool movesInTogether(size_t held, size_t count, int firstStackPos)
{
    const size_t lastStackPos = size_t(firstStackPos) + count - 1;
    const bool allOnTop = firstStackPos >= 0 && size_t(firstStackPos) >= held && lastStackPos < kAutoStackPos;
    const bool noneDropped = held + count <= Tile::kMaxThings || g_game.getFeature(Kav::GameUnlimitedTileThings);
    return count != 0 && allOnTop && noneDropped && !g_game.isTileThingLuaCallbackEnabled();
}

// addNewItems' moving in: each item pushed on top and placed, its type summed when Summed; true when one
// of them is translucent.
template<bool Summed>
bool moveItemsOnTop(std::vector<ThingPtr>& things, const Position& pos, ItemPtr* items, size_t count,
                    MinimapSquareBuilder* stackSum)
{
    // The types at hand for the light: the list is asked for once, not through each item.
    const ThingTypeList& types = g_things.getItemThingTypes();
    bool translucent = false;
    for (size_t i = 0; i < count; ++i) {
        Item& item = *items[i];
        things.push_back(std::move(items[i]));
        // What announceAdded does for each, but for the script notice (none listen) and the light, which
        // follows the whole stack once.
        item.placeAt(pos);
        item.Item::onAppear(); // named: no dispatch for what items do on appearing
        const uint32 id = item.Item::getId();
        const ThingType* type = id < types.size() && types[id] ? types[id].get() : item.Item::rawGetThingType();
        translucent = translucent || type->isTranslucent();
        if constexpr (Summed) stackSum->add(*type, true);
    }
    return translucent;
}

} // namespace

void Tile::addNewThing(ThingPtr&& thing, int stackPos)
{
    if (!thing || !thing->isItem() || stackPos < 0 || stackPos == kAutoStackPos || size_t(stackPos) < m_things.size() ||
        m_things.size() >= kMaxThings) {
        addThing(thing, stackPos);
        return;
    }
    // As the general way takes it: pushed on top, with nothing beyond the limit to drop.
    Thing& added = *thing;
    prepareThingList(m_things);
    m_things.push_back(std::move(thing));
    announceAdded(added);
}

void Tile::addItemsOneByOne(ItemPtr* items, size_t count, int firstStackPos)
{
    // Scripts told of a change may drop this tile from its square meanwhile.
    const TilePtr keep(this);
    for (size_t i = 0; i < count; ++i)
        addThing(items[i], firstStackPos + int(i));
}

template<bool Summed>
bool Tile::addNewItemsWith(ItemPtr* items, size_t count, int firstStackPos, MinimapSquareBuilder* stackSum)
{
    if (!movesInTogether(m_things.size(), count, firstStackPos)) {
        addItemsOneByOne(items, count, firstStackPos);
        return false;
    }
    prepareThingList(m_things);
    const bool translucent = moveItemsOnTop<Summed>(m_things, m_position, items, count, stackSum);
    ++m_stamp;
    if (translucent) updateLowerFloorLight();
    return true;
}

void Tile::addNewItems(ItemPtr* items, size_t count, int firstStackPos)
{
    addNewItemsWith<false>(items, count, firstStackPos, nullptr);
}

bool Tile::addNewItemsSummed(ItemPtr* items, size_t count, int firstStackPos, MinimapSquareBuilder& stackSum)
{
    return addNewItemsWith<true>(items, count, firstStackPos, &stackSum);
}

void Tile::addThing(const ThingPtr& thing, int stackPos)
{
    if (!thing) return;

    if (thing->isEffect()) {
        const EffectPtr effect = stdext::static_pointer_cast<Effect>(thing);
        std::vector<EffectPtr>& effects = rare().effects;
        if (effect->isTopEffect())
            effects.insert(effects.begin(), effect);
        else
            effects.push_back(effect);
        notePassers();
    } else {
        prepareThingList(m_things);
        if (stackPos == kAutoStackPos || stackPos < 0) {
            const int priority = thing->getStackPriority();
            const bool afterEquals =
                stackPos == kArrivalOrder || priority < kCreaturePriority ||
                (priority == kCreaturePriority && g_game.getClientVersion() > kLastCreatureFirstVersion);
            const auto at = std::find_if(m_things.begin(), m_things.end(), [&](const ThingPtr& other) {
                const int otherPriority = other->getStackPriority();
                return afterEquals ? otherPriority > priority : otherPriority >= priority;
            });
            m_things.insert(at, thing);
        } else if (size_t(stackPos) >= m_things.size()) {
            m_things.push_back(thing); // a description adds each square's things in order
        } else {
            m_things.insert(m_things.begin() + stackPos, thing);
        }
        if (!thing->isItem()) {
            ++m_nonItemCount;
            if (thing->isCreature()) ++m_creatureCount;
        }
        // The eleventh goes, whichever it is: it may be the one just added.
        if (m_things.size() > kMaxThings && !g_game.getFeature(Kav::GameUnlimitedTileThings)) {
            removeThing(m_things[kMaxThings]);
            // A creature no longer on the stack (the one dropped, or taken off by a script told of the
            // drop) has not arrived: the disappearance its removal queued runs instead.
            if (thing->isCreature() && !hasThing(thing)) return;
        }
    }

    announceAdded(*thing);
}

void Tile::announceAdded(Thing& thing)
{
    const uint32 stamp = ++m_stamp;
    const auto gone = [&] {
        return m_stamp != stamp && thing.isCreature() &&
               std::none_of(m_things.begin(), m_things.end(), [&](const ThingPtr& t) { return t.get() == &thing; });
    };
    thing.setPosition(m_position);
    // A creature's script told of its new position may have taken it off the square again: it has not
    // appeared then, and its disappearance, already queued, must run.
    if (gone()) return;
    thing.onAppear();
    // One told of its appearance may have done the same: the square's scripts heard of the removal.
    if (gone()) return;
    if (thing.isTranslucent()) updateLowerFloorLight();
    if (g_game.isTileThingLuaCallbackEnabled()) notifyField("onAddThing", ThingPtr(&thing));
}

bool Tile::removeThing(const ThingPtr& thing)
{
    if (!thing) return false;
    // The reference may be one of this tile's own slots.
    const ThingPtr keep = thing;
    bool removed = false;
    if (keep->isEffect()) {
        if (m_rare) {
            std::vector<EffectPtr>& effects = m_rare->effects;
            const auto it = std::find(effects.begin(), effects.end(), keep);
            if (it != effects.end()) {
                effects.erase(it);
                notePassers();
                removed = true;
            }
        }
    } else {
        const auto it = std::find(m_things.begin(), m_things.end(), keep);
        if (it != m_things.end()) {
            m_things.erase(it);
            if (!keep->isItem()) {
                --m_nonItemCount;
                if (keep->isCreature()) --m_creatureCount;
            }
            removed = true;
        }
    }

    if (removed) ++m_stamp;
    keep->onDisappear();
    if (keep->isTranslucent()) updateLowerFloorLight();
    if (removed && g_game.isTileThingLuaCallbackEnabled()) notifyField("onRemoveThing", keep);
    return removed;
}

void Tile::clean()
{
    if (!removesQuietly()) {
        ++m_stamp;
        // A copy: scripts told of a removal may add things, which then stay.
        const std::vector<ThingPtr> things = m_things;
        for (const ThingPtr& thing : things)
            removeThing(thing);
    } else {
        releaseItems();
    }
    removeWidget();
}

void Tile::cleanQuietly(std::vector<ItemPtr>* spareItems)
{
    releaseItems(spareItems);
}

void Tile::releaseItems(std::vector<ItemPtr>* spareItems)
{
    ++m_stamp;
    // Items leave silently, so they all go at once; the light below follows the emptied stack, and
    // only a square of the lighting floor has one to follow.
    const bool lighting = m_position.z == kLightingFloor;
    bool translucent = false;
    for (ThingPtr& thing : m_things) {
        // Only items are on the stack here.
        Item& item = static_cast<Item&>(*thing);
        item.Item::onDisappear(); // named: no dispatch for what items do on leaving
        translucent = translucent || (lighting && item.isTranslucent());
        if (spareItems && item.ref_count() == 1 && item.isRenewable())
            spareItems->emplace_back(static_cast<Item*>(thing.release_no_dec()), stdext::no_add_ref);
    }
    m_things.clear();
    m_creatureCount = 0;
    m_nonItemCount = 0;
    if (translucent) updateLowerFloorLight();
}

bool Tile::renewAsEmpty()
{
    if (!canErase() || !holdsOnlyWhatANewTileHolds(false)) return false;
    if (hasDrawState()) forgetDrawState();
    return true;
}

bool Tile::emptyForReuse(std::vector<ItemPtr>* spareItems)
{
    if (!newOnceEmpty()) return false;
    if (spareItems && holdsOnlyItems()) {
        for (ThingPtr& thing : m_things) {
            Item& item = static_cast<Item&>(*thing);
            if (item.ref_count() == 1 && item.isRenewable()) {
                spareItems->emplace_back(static_cast<Item*>(thing.release_no_dec()), stdext::no_add_ref);
                g_stats.removeThing(); // gone from the world: a spare is counted again once renewed
            }
        }
    }
    m_things.clear();
    // Written only when set: most tiles a clean drops were never drawn, and their line holding these
    // then stays as it is in memory.
    if (m_nonItemCount != 0) m_creatureCount = m_nonItemCount = 0;
    if (hasDrawState()) forgetDrawState();
    return true;
}

bool Tile::keepsStackForReuse()
{
    if (m_things.empty() || !holdsOnlyItems() || !newOnceEmpty()) return false;
    for (const ThingPtr& thing : m_things) {
        const Item& item = static_cast<const Item&>(*thing);
        if (item.ref_count() != 1 || !item.isRenewable()) return false;
    }
    if (hasDrawState()) forgetDrawState();
    return true;
}

void Tile::renewAt(const Position& position)
{
    m_position = position;
    // Whatever followed the stack it had, by its stamp, sees another one.
    ++m_stamp;
}

void Tile::forgetDrawState()
{
    m_drawElevation = 0;
    m_drawCounter = 0;
    m_coverCount = 0;
    m_coveredWidth = m_coveredHeight = 0;
    // What it recorded holds the types and textures of things long gone.
    m_drawCache.reset();
}

ThingPtr Tile::getThing(int stackPos) const
{
    if (stackPos < 0 || size_t(stackPos) >= m_things.size()) return nullptr;
    return m_things[stackPos];
}

const std::vector<EffectPtr>& Tile::getEffects() const
{
    return m_rare ? m_rare->effects : kNoEffects;
}

const std::vector<CreaturePtr>& Tile::getWalkingCreatures() const
{
    return m_rare ? m_rare->walkingCreatures : kNoCreatures;
}

EffectPtr Tile::getEffect(uint16 id) const
{
    for (const EffectPtr& effect : getEffects())
        if (effect->getId() == id) return effect;
    return nullptr;
}

std::vector<ItemPtr> Tile::getItems() const
{
    std::vector<ItemPtr> items;
    for (const ThingPtr& thing : m_things)
        if (thing->isItem()) items.push_back(stdext::static_pointer_cast<Item>(thing));
    return items;
}

std::vector<CreaturePtr> Tile::getCreatures() const
{
    std::vector<CreaturePtr> creatures;
    for (const ThingPtr& thing : m_things)
        if (thing->isCreature()) creatures.push_back(stdext::static_pointer_cast<Creature>(thing));
    return creatures;
}

int Tile::getThingStackPos(const ThingPtr& thing) const
{
    const auto it = std::find(m_things.begin(), m_things.end(), thing);
    return it == m_things.end() ? -1 : int(it - m_things.begin());
}

void Tile::addWalkingCreature(const CreaturePtr& creature)
{
    rare().walkingCreatures.push_back(creature);
    notePassers();
}

void Tile::removeWalkingCreature(const CreaturePtr& creature)
{
    if (!m_rare) return;
    std::vector<CreaturePtr>& walking = m_rare->walkingCreatures;
    const auto it = std::find(walking.begin(), walking.end(), creature);
    if (it == walking.end()) return;
    walking.erase(it);
    notePassers();
}

void Tile::updateLowerFloorLight()
{
    if (m_position.z != kLightingFloor) return;
    const TilePtr below = g_map.getOrCreateTile(Position(m_position.x, m_position.y, kLightingFloor + 1));
    if (!below) return;
    const bool lit = std::any_of(m_things.begin(), m_things.end(), [](const ThingPtr& thing) {
        const ThingType* type = thing->rawGetThingType();
        return type->isTranslucent() || type->hasLensHelp();
    });
    if (lit)
        below->setFlag(kLowerFloorLightFlag);
    else
        below->remFlag(kLowerFloorLightFlag);
}

// --- the square's state ---

void Tile::setServerGroundSpeed(uint16 speed, bool blocking)
{
    m_serverGroundSpeed = speed;
    m_blocking = blocking;
    setExtra(kSpeedExtra, speed != 0 || blocking);
}

void Tile::setText(const std::string& text, const Color& color)
{
    StaticTextPtr& shown = rare().text;
    if (!shown) shown = StaticTextPtr(new StaticText);
    shown->setText(text);
    shown->setColor(color);
    setExtra(kTextsExtra, true);
}

std::string Tile::getText() const
{
    return m_rare && m_rare->text ? m_rare->text->getText() : std::string();
}

void Tile::setTimer(int millis, const Color& color)
{
    if (millis > kMaxTimerMillis) {
        g_logger.warning("Max tile timer value is 300000 (300s)!");
        return;
    }
    Rare& r = rare();
    r.timerEnd = g_clock.millis() + millis;
    if (!r.timerText) r.timerText = StaticTextPtr(new StaticText);
    r.timerText->setColor(color);
    setExtra(kTextsExtra, true);
}

int Tile::getTimer() const
{
    if (!m_rare || !m_rare->timerText) return 0;
    return int(std::max<ticks_t>(0, m_rare->timerEnd - g_clock.millis()));
}

void Tile::setWidget(const UIWidgetPtr& widget)
{
    if (widget || m_rare) rare().widget = widget;
    setExtra(kWidgetExtra, widget != nullptr);
}

const UIWidgetPtr& Tile::getWidget() const
{
    return m_rare ? m_rare->widget : kNoWidget;
}

const Color& Tile::getFill() const
{
    return m_rare ? m_rare->fill : Color::alpha;
}

void Tile::removeWidget()
{
    if (!m_rare || !m_rare->widget) return;
    const UIWidgetPtr widget = m_rare->widget;
    m_rare->widget = nullptr;
    setExtra(kWidgetExtra, false);
    widget->destroy();
}
