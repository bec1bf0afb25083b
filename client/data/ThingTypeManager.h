#pragma once

// g_things, the one ThingTypeManager: the appearance records of the four categories, read from the
// thing-type file (.dat) and written back to one, and the server's item types from the ZUB item file
// and the items XML. Logic thread only. Each category's list is indexed by id; ids without a record
// hold the null thing type, server ids without an item the null item type. Reading failures are
// logged (and the dat reader answers false); writing failures throw stdext::exception. Lookups of a
// missing id log and answer the null record, which callers must not change.
#include <array>
#include <client/data/ItemType.h>
#include <client/data/ThingType.h>
#include <framework/core/declarations.h>
#include <optional>
#include <set>
#include <string>
#include <vector>

// What one element of the items XML gives each item type it names.
struct ItemXml
{
    ItemType::SharedText name;
    ItemType::SharedText description; // null when no child sets one
    std::optional<ItemCategory> category;
};

using ThingTypeList = std::vector<ThingTypePtr>;
using ItemTypeList = std::vector<ItemTypePtr>;

class ThingTypeManager
{
public:
    ThingTypeManager();
    ~ThingTypeManager();
    ThingTypeManager(const ThingTypeManager&) = delete;
    ThingTypeManager& operator=(const ThingTypeManager&) = delete;

    // Client start: the null records, every list cut down to its null entry, nothing loaded; starts
    // the periodic check. Client stop: empties everything, leaves nothing loaded and cancels the check.
    void init();
    void terminate();
    // Runs every second: walks up to 100 records of each category, in turns over the whole list.
    void check();
    // Where the next check of the category starts.
    size_t getCheckCursor(ThingCategory category) const { return m_checkCursors.at(static_cast<size_t>(category)); }

    // The name completed with "dat". Reads under g_game's client version and features; scripts hear
    // of a successful load through g_things.onLoadDat(file). A failure keeps the records read so far.
    bool loadDat(std::string file);
    // Writes the loaded records under the name as given (not completed).
    void saveDat(const std::string& fileName);

    // A ZUML thing file, the name completed with "zuml": patches the loaded thing types (ThingTypeZuml.cpp).
    // The first error is logged and answered with false; the patches applied before it stay.
    bool loadZuml(std::string file);

    // The ZUB file, the name used as given; scripts hear of a load through g_things.onLoadZub(file).
    // Needs no thing types. A failure keeps the item types read so far.
    void loadZub(const std::string& file);
    // The items XML: names, descriptions and categories for the item types of a loaded ZUB file.
    void loadXml(const std::string& file);
    // Stores the item type at its server id, replacing what was there.
    void addItemType(const ItemTypePtr& itemType);
    // Applies one "item" element of the items XML to one server id.
    void parseItemTypeXml(uint16 id, const ItemXml& values);

    bool isDatLoaded() const { return m_datLoaded; }
    bool isZubLoaded() const { return m_zubLoaded; }
    bool isXmlLoaded() const { return m_xmlLoaded; }
    uint32 getZubMajorVersion() const { return m_zubMajorVersion; }
    uint32 getZubMinorVersion() const { return m_zubMinorVersion; }
    uint32 getDatSignature() const { return m_datSignature; }
    uint16 getContentRevision() const { return m_contentRevision; }
    // Categories 0 to 3; any other throws.
    const ThingTypeList& getThingTypes(ThingCategory category) const;
    // The item category's list, inline: items look their type up at every test.
    const ThingTypeList& getItemThingTypes() const { return m_thingTypes[0]; }
    std::set<int> getMarketCategories() const { return m_marketCategories; }
    const ThingTypePtr& getNullThingType() const { return m_nullThingType; }
    const ItemTypePtr& getNullItemType() const { return m_nullItemType; }
    // Entries by server id, the null entry at 0 and the fillers included: server ids are below it.
    size_t getItemTypesCount() const { return m_itemTypesByServerId.size(); }

    // Every thing type as "<dir>/<category digit>/<id>.png" (items from 100, the others from 1); the
    // first record that cannot be exported (a null one, one without sprites) throws after the images
    // written before it. An empty name is logged and does nothing.
    void dumpTextures(const std::string& dir);
    // Reads back, in the same order, the doubled images "<dir>/<category digit>/<id>_[][x2.000000].png"
    // and cuts them into sprites; the first missing or unfit image throws. The sprites go nowhere.
    void replaceTextures(const std::string& dir);

    // --- lookups ---
    const ThingTypePtr& getThingType(uint16 id, ThingCategory category) const;
    const ItemTypePtr& getItemType(uint16 serverId) const;
    // Whether the ZUB load running, or the last one, stored an item type at the server id (a filler
    // counts); what earlier loads left does not count.
    bool storedByThisZubLoad(uint16 serverId) const { return m_storedByZubLoad[serverId]; }
    // Quiet: an unknown client id is no error.
    const ItemTypePtr& findItemTypeByClientId(uint16 clientId) const;
    // The searches run over the item types by server id, in that order (fillers too); an item type
    // without a name has the empty name. Names compare byte for byte.
    const ItemTypePtr& findItemTypeByName(const std::string& name) const;
    ItemTypeList findItemTypesByName(const std::string& name) const;
    ItemTypeList findItemTypesByString(const std::string& text) const;
    ItemTypeList findItemTypeByCategory(ItemCategory category) const;
    // In id order; empty for a category above 3.
    ThingTypeList findThingTypeByAttr(ThingAttr attr, ThingCategory category) const;

private:
    void readDat(const FileStreamPtr& fin);
    template<class Reader> void readRecords(Reader& in, const DatLayout& layout);
    void readZub(const std::string& file);
    void readXml(const std::string& file);
    template<typename Match> ItemTypeList findItemTypes(const Match& match) const;

    std::array<ThingTypeList, 4> m_thingTypes;
    std::set<int> m_marketCategories;
    ItemTypeList m_itemTypesByClientId;
    ItemTypeList m_itemTypesByServerId;
    std::vector<bool> m_storedByZubLoad = std::vector<bool>(size_t(0xFFFF) + 1);
    ThingTypePtr m_nullThingType;
    ItemTypePtr m_nullItemType;
    bool m_datLoaded = false;
    bool m_zubLoaded = false;
    bool m_xmlLoaded = false;
    uint32 m_zubMajorVersion = 0;
    uint32 m_zubMinorVersion = 0;
    uint32 m_datSignature = 0;
    uint16 m_contentRevision = 0;
    ScheduledEventPtr m_checkEvent;
    std::array<size_t, 4> m_checkCursors{};
};

extern ThingTypeManager g_things;
