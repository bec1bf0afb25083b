#include <algorithm>
#include <client/data/DatReader.h>
#include <client/data/ThingTypeLists.h>
#include <client/data/ThingTypeManager.h>
#include <client/data/ThingTypePlainRead.h>
#include <client/session/Game.h>
#include <cstdint>
#include <framework/core/Clock.h>
#include <framework/core/EventDispatcher.h>
#include <framework/core/ScheduledEvent.h>
#include <framework/graphics/Image.h>
#include <framework/resources/FileReplacement.h>
#include <framework/resources/FileStream.h>
#include <framework/resources/ResourceManager.h>
#include <framework/scripting/LuaFieldCalls.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>
#include <framework/stdext/prefetch.h>
#include <map>
#include <optional>
#include <type_traits>

ThingTypeManager g_things;

namespace {

constexpr ThingCategory Categories[] = {ThingCategory::Item, ThingCategory::Creature, ThingCategory::Effect,
                                        ThingCategory::Missile};

// Items start at 100; the other categories at 1.
uint16 firstId(ThingCategory category)
{
    return category == ThingCategory::Item ? 100 : 1;
}

size_t index(ThingCategory category)
{
    return static_cast<size_t>(category);
}

// The record of the slot made new: cleared in place when only the list holds it and no script gave it
// fields (most records of a reload, without a reference taken or given back); made anew in its memory
// when scripts gave it fields; otherwise the old record goes through the releaser and a new one comes
// from the batch.
[[gnu::noinline]] void renewSlowly(ThingTypePtr& slot, ThingTypeReleaser& releaser, ThingTypeBatch& batch)
{
    ThingType* type = slot.get();
    if (!type || type->ref_count() != 1) {
        releaser.release(slot);
        slot = batch.make();
        return;
    }
    slot.release_no_dec();
    type->ThingType::~ThingType();
    slot = ThingTypePtr::adopt_new(new (type) ThingType);
}

// A record is a ThingType and nothing more, so its memory takes a new one.
static_assert(std::is_final_v<ThingType>);

// Inline: once per record of a reload. A record kept is not cleared here: the reader does that
// itself (ThingType::readPlain), or asks for it.
inline ThingType& renew(ThingTypePtr& slot, ThingTypeReleaser& releaser, ThingTypeBatch& batch)
{
    ThingType* type = slot.get();
    if (!type || type->ref_count() != 1 || type->getFieldsTableRef() >= 0) renewSlowly(slot, releaser, batch);
    return *slot;
}

// The market categories of the records read, into the manager's set. Records of one category come in
// runs: no look-up in the set for each.
struct MarketCategories
{
    std::set<int>& set;
    std::optional<int> last;

    void note(const ThingType& type)
    {
        if (!type.isMarketable()) return;
        const int market = type.getMarketData().category;
        if (!last || *last != market) set.insert(market);
        last = market;
    }
};

// Reads plain records (ThingType::readPlainBare) into the slots from `id` on, while each slot's record
// is held by the slot alone, has neither script fields nor extras beyond market data, and takes the
// short way: most records of a reload. A loop of its own, with few calls, keeps the position and the
// slots in registers (in the reading loop below they went through memory for every byte). Returns
// the id of the first record it left, for the reading loop to read the long way. The layout is marked
// as written by nobody in the loop: the record's byte-wide members written in between could otherwise
// be taken for its words, which then were read again for each record. The group's head and id width
// are fixed for the run (DatFixedShape). The slots, the records of a block and the file's bytes all go
// up in memory, which the processor follows by itself within a page; the record a page further on in
// the same block is asked for, one instruction a record (the address past a block's end is asked for
// to no use; a prefetch never faults).
constexpr size_t kPageBytes = 4096;

template<class Shape, bool kItems>
[[gnu::noinline]] size_t readPlainRun(DatMemoryReader& in, ThingTypePtr* slots, size_t id, size_t count,
                                      ThingCategory category, const DatLayout& __restrict layout,
                                      MarketCategories& markets)
{
    // A creature whose file lists frame groups has a group count first.
    if (category == ThingCategory::Creature && layout.creatureFrameGroups) return id;
    // Items, most records, with their category known to the reader (no check and no load of it for
    // each record).
    if constexpr (kItems) category = ThingCategory::Item;
    DatMemoryReader at = in;
    const float now = ThingType::wholeSeconds(g_clock.seconds());
    for (; id < count; ++id) {
        ThingType* type = slots[id].get();
        // Worked out as a number: a slot not read yet holds no record, and an offset to null is undefined.
        stdext::prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(type) + kPageBytes));
        if (!type || type->ref_count() != 1 || type->getFieldsTableRef() >= 0 || type->hasExtrasBeyondMarket()) break;
        if (!type->template readPlainBare<Shape>(at, static_cast<uint16>(id), category, layout, now)) break;
        markets.note(*type);
    }
    in.skip(size_t(at.peek() - in.peek()));
    return id;
}

template<class Shape>
size_t readPlainRunOf(DatMemoryReader& in, ThingTypePtr* slots, size_t id, size_t count, ThingCategory category,
                      const DatLayout& layout, MarketCategories& markets)
{
    if (category == ThingCategory::Item)
        return readPlainRun<Shape, true>(in, slots, id, count, category, layout, markets);
    return readPlainRun<Shape, false>(in, slots, id, count, category, layout, markets);
}

size_t readPlainRun(DatMemoryReader& in, ThingTypePtr* slots, size_t id, size_t count, ThingCategory category,
                    const DatLayout& layout, MarketCategories& markets)
{
    if (layout.patternZ) {
        return layout.spritesU32
                   ? readPlainRunOf<DatFixedShape<true, true>>(in, slots, id, count, category, layout, markets)
                   : readPlainRunOf<DatFixedShape<true, false>>(in, slots, id, count, category, layout, markets);
    }
    return layout.spritesU32
               ? readPlainRunOf<DatFixedShape<false, true>>(in, slots, id, count, category, layout, markets)
               : readPlainRunOf<DatFixedShape<false, false>>(in, slots, id, count, category, layout, markets);
}

} // namespace

ThingTypeManager::ThingTypeManager() : m_nullThingType(new ThingType), m_nullItemType(new ItemType) {}

ThingTypeManager::~ThingTypeManager()
{
    if (m_checkEvent) m_checkEvent->cancel();
}

// --- start and stop ---

void ThingTypeManager::init()
{
    ThingType::moveLookGeneration(); // the types drawn so far go
    m_nullThingType = new ThingType;
    m_nullItemType = new ItemType;
    m_datLoaded = m_zubLoaded = m_xmlLoaded = false;
    m_zubMajorVersion = m_zubMinorVersion = 0;
    m_datSignature = 0;
    m_contentRevision = 0;
    for (ThingTypeList& types : m_thingTypes)
        types.assign(1, m_nullThingType);
    m_itemTypesByServerId.assign(1, m_nullItemType);
    m_itemTypesByClientId.clear();
    m_marketCategories.clear();
    m_checkCursors.fill(0);
    // A second start must not leave the first start's check running beside the new one.
    if (m_checkEvent) m_checkEvent->cancel();
    check();
}

void ThingTypeManager::terminate()
{
    ThingType::moveLookGeneration(); // the types drawn so far go
    for (ThingTypeList& types : m_thingTypes)
        releaseThingTypes(types);
    m_itemTypesByServerId.clear();
    m_itemTypesByClientId.clear();
    m_marketCategories.clear();
    m_nullThingType = nullptr;
    m_nullItemType = nullptr;
    // Scripts still run after the stop: a save would write the emptied lists over a good file.
    m_datLoaded = m_zubLoaded = m_xmlLoaded = false;
    if (m_checkEvent) m_checkEvent->cancel();
    m_checkEvent = nullptr;
}

void ThingTypeManager::check()
{
    m_checkEvent = g_dispatcher.scheduleEvent(
        "check", [this] { check(); }, 1000);
    for (size_t c = 0; c < m_thingTypes.size(); ++c) {
        const size_t count = m_thingTypes[c].size();
        const size_t end = std::min(m_checkCursors[c] + 100, count);
        const double now = g_clock.seconds();
        for (size_t i = m_checkCursors[c]; i < end; ++i) {
            const ThingTypePtr& type = m_thingTypes[c][i];
            if (type && type->hasTexturesLoaded() && double(type->getLastUse()) + 60 < now)
                type->unloadTextures();
        }
        m_checkCursors[c] = end < count ? end : 0;
    }
}

// --- the thing-type file ---

bool ThingTypeManager::loadDat(std::string file)
{
    m_datLoaded = false;
    m_datSignature = 0;
    m_contentRevision = 0;
    file = g_resources.guessFilePath(file, "dat");
    try {
        if (g_game.getFeature(Kav::GameStreamDataFiles)) {
            readDat(g_resources.openFile(file, true));
        } else {
            // Parsed in place from the bytes as they were read, without a stream around them.
            const ResourceManager::FileBytes bytes = g_resources.readFileBytes(file);
            DatMemoryReader in(bytes.data.get(), bytes.data.get() + bytes.size, bytes.path);
            readRecords(in, DatLayout::current());
        }
    } catch (const stdext::exception& e) {
        g_logger.error(stdext::format("Failed to read dat '%s': %s'", file, e.what()));
        return false;
    }
    m_datLoaded = true;
    g_lua.pop(g_lua.callGlobalField("g_things", "onLoadDat", file));
    return true;
}

void ThingTypeManager::readDat(const FileStreamPtr& fin)
{
    // A file held in memory is read in place; a streamed one field by field.
    const DatLayout layout = DatLayout::current();
    if (fin->isMemory()) {
        const auto* bytes = reinterpret_cast<const uint8*>(fin->memoryData().data());
        DatMemoryReader in(bytes + fin->tell(), bytes + fin->memoryData().size(), fin->name());
        readRecords(in, layout);
    } else {
        DatStreamReader in(*fin);
        readRecords(in, layout);
    }
}

// The record slots are not filled with the null thing type up front: tens of thousands of references
// to it taken and given back again would cost more than the records' own reading. A failure gives
// every slot not read the null thing type.
template<class Reader> void ThingTypeManager::readRecords(Reader& in, const DatLayout& layout)
{
    ThingType::moveLookGeneration(); // the types drawn so far go
    m_datSignature = in.getU32();
    m_contentRevision = static_cast<uint16>(m_datSignature);
    // Each list is read over in place, keeping its memory: the old record of an id goes just before
    // the new one comes, which takes the old one's memory when nobody else holds it (renew). Should
    // reading stop, every slot of a counted category not read by then holds the null thing type, as
    // if the list had been emptied first.
    std::array<size_t, std::size(Categories)> unread{};
    size_t counted = 0;
    try {
        for (const ThingCategory category : Categories) {
            const size_t count = size_t(in.getU16()) + 1;
            ThingTypeList& types = m_thingTypes[index(category)];
            types.resize(count);
            const size_t first = std::min<size_t>(firstId(category), count);
            std::fill(types.begin(), types.begin() + long(first), m_nullThingType);
            unread[index(category)] = first;
            ++counted;
        }
        m_marketCategories.clear();

        ThingTypeReleaser releaser;
        ThingTypeBatch batch;
        MarketCategories markets{m_marketCategories, {}};
        for (const ThingCategory category : Categories) {
            // The slots and the position in locals: the record's bytes written in between could
            // otherwise be taken for the list's own.
            ThingTypeList& types = m_thingTypes[index(category)];
            ThingTypePtr* const slots = types.data();
            const size_t count = types.size();
            size_t id = unread[index(category)];
            constexpr size_t kAhead = 16;
            try {
                for (; id < count; ++id) {
                    if constexpr (std::is_same_v<Reader, DatMemoryReader>) {
                        id = readPlainRun(in, slots, id, count, category, layout, markets);
                        if (id == count) break;
                    }
                    if (id + kAhead < count) prefetchThingType(slots[id + kAhead]);
                    if constexpr (std::is_same_v<Reader, DatMemoryReader>) {
                        // The file's bytes were copied in just before and are partly out of the cache
                        // by now: asked for some records ahead (an item record takes about a dozen).
                        constexpr size_t kBytesAhead = 2048;
                        if (in.remaining() > kBytesAhead) __builtin_prefetch(in.peek() + kBytesAhead);
                    }
                    // A failure leaves the half-read record in its slot, which then gets the null thing type.
                    ThingType& type = renew(slots[id], releaser, batch);
                    bool plain = false;
                    if constexpr (std::is_same_v<Reader, DatMemoryReader>)
                        plain = type.readPlain(in, static_cast<uint16>(id), category, layout);
                    if (!plain) {
                        type.clearForReading();
                        type.read(in, static_cast<uint16>(id), category, layout);
                    }
                    markets.note(type);
                }
            } catch (...) {
                unread[index(category)] = id;
                throw;
            }
            unread[index(category)] = id;
        }
    } catch (...) {
        for (size_t c = 0; c < counted; ++c)
            std::fill(m_thingTypes[c].begin() + long(unread[c]), m_thingTypes[c].end(), m_nullThingType);
        throw;
    }
}

void ThingTypeManager::saveDat(const std::string& fileName)
{
    if (!m_datLoaded) throw stdext::exception("failed to save, dat is not loaded");

    // Built in memory first: a record that cannot be written leaves the file on disk untouched, and
    // the file gets one write instead of one per field.
    const FileStreamPtr data(new FileStream(fileName, std::string()));
    data->addU32(m_datSignature);
    for (const ThingCategory category : Categories)
        data->addU16(static_cast<uint16>(m_thingTypes[index(category)].size() - 1));
    for (const ThingCategory category : Categories) {
        const ThingTypeList& types = m_thingTypes[index(category)];
        for (size_t id = firstId(category); id < types.size(); ++id)
            types[id]->serialize(data);
    }

    FileReplacement fout(fileName, "failed to open file '%s' for write");
    fout.write(data->memoryData());
    fout.commit();
}

const ThingTypeList& ThingTypeManager::getThingTypes(ThingCategory category) const
{
    if (index(category) >= m_thingTypes.size())
        throw stdext::exception(stdext::format("invalid thing type category %d", static_cast<int>(category)));
    return m_thingTypes[index(category)];
}

// --- texture dump ---

void ThingTypeManager::dumpTextures(const std::string& dir)
{
    if (dir.empty()) {
        g_logger.error("Empty dir for sprites dump");
        return;
    }
    g_resources.makeDir(dir);
    for (const ThingCategory category : Categories) {
        const std::string categoryDir = dir + "/" + std::to_string(index(category));
        g_resources.makeDir(categoryDir);
        const ThingTypeList& types = m_thingTypes[index(category)];
        for (size_t id = firstId(category); id < types.size(); ++id)
            types[id]->exportImage(categoryDir + "/" + std::to_string(id) + ".png");
    }
}

void ThingTypeManager::replaceTextures(const std::string& dir)
{
    if (dir.empty()) {
        g_logger.error("Empty dir for sprites dump");
        return;
    }
    std::map<int, ImagePtr> sprites;
    for (const ThingCategory category : Categories) {
        const std::string categoryDir = dir + "/" + std::to_string(index(category));
        const ThingTypeList& types = m_thingTypes[index(category)];
        for (size_t id = firstId(category); id < types.size(); ++id)
            types[id]->cutDoubleSizeSprites(sprites, categoryDir + "/" + std::to_string(id) + "_[][x2.000000].png");
    }
}

// --- lookups ---

const ThingTypePtr& ThingTypeManager::getThingType(uint16 id, ThingCategory category) const
{
    const size_t c = index(category);
    if (c < m_thingTypes.size() && id < m_thingTypes[c].size()) return m_thingTypes[c][id];
    g_logger.error(stdext::format("invalid thing type client id %d in category %d", id, static_cast<int>(category)));
    return m_nullThingType;
}

const ItemTypePtr& ThingTypeManager::getItemType(uint16 serverId) const
{
    if (serverId < m_itemTypesByServerId.size() && m_itemTypesByServerId[serverId] != m_nullItemType)
        return m_itemTypesByServerId[serverId];
    g_logger.error(stdext::format("invalid thing type, server id: %d", serverId));
    return m_nullItemType;
}

const ItemTypePtr& ThingTypeManager::findItemTypeByClientId(uint16 clientId) const
{
    if (clientId == 0 || clientId >= m_itemTypesByClientId.size() || !m_itemTypesByClientId[clientId])
        return m_nullItemType;
    return m_itemTypesByClientId[clientId];
}

// The shared null entries stand for missing ids, not for item types.
template<typename Match> ItemTypeList ThingTypeManager::findItemTypes(const Match& match) const
{
    ItemTypeList found;
    for (const ItemTypePtr& itemType : m_itemTypesByServerId) {
        if (itemType != m_nullItemType && match(*itemType)) found.push_back(itemType);
    }
    return found;
}

const ItemTypePtr& ThingTypeManager::findItemTypeByName(const std::string& name) const
{
    for (const ItemTypePtr& itemType : m_itemTypesByServerId) {
        if (itemType != m_nullItemType && itemType->nameView() == name) return itemType;
    }
    return m_nullItemType;
}

ItemTypeList ThingTypeManager::findItemTypesByName(const std::string& name) const
{
    return findItemTypes([&](const ItemType& itemType) { return itemType.nameView() == name; });
}

ItemTypeList ThingTypeManager::findItemTypesByString(const std::string& text) const
{
    return findItemTypes(
        [&](const ItemType& itemType) { return itemType.nameView().find(text) != std::string_view::npos; });
}

ItemTypeList ThingTypeManager::findItemTypeByCategory(ItemCategory category) const
{
    return findItemTypes([&](const ItemType& itemType) { return itemType.getCategory() == category; });
}

ThingTypeList ThingTypeManager::findThingTypeByAttr(ThingAttr attr, ThingCategory category) const
{
    ThingTypeList found;
    if (index(category) >= m_thingTypes.size()) return found;
    for (const ThingTypePtr& type : m_thingTypes[index(category)]) {
        // A load after the stop fills the slots without records with the null type the stop dropped.
        if (type && type->hasAttribute(attr)) found.push_back(type);
    }
    return found;
}
