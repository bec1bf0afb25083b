#pragma once

// g_things, the one ThingTypeManager: the appearance records of the four categories, read from the
// thing-type file (.dat) and written back to one. Logic thread only. Each category's list is indexed
// by id; ids without a record hold the null thing type. Reading failures are logged and answered
// with false; writing failures throw stdext::exception.
#include <array>
#include <client/data/ThingType.h>
#include <set>
#include <string>
#include <vector>

using ThingTypeList = std::vector<ThingTypePtr>;

class ThingTypeManager
{
public:
    ThingTypeManager();
    ~ThingTypeManager();
    ThingTypeManager(const ThingTypeManager&) = delete;
    ThingTypeManager& operator=(const ThingTypeManager&) = delete;

    // The name completed with "dat". Reads under g_game's client version and features; scripts hear
    // of a successful load through g_things.onLoadDat(file). A failure keeps the records read so far.
    bool loadDat(std::string file);
    // Writes the loaded records under the name as given (not completed).
    void saveDat(const std::string& fileName);

    bool isDatLoaded() const { return m_datLoaded; }
    uint32 getDatSignature() const { return m_datSignature; }
    uint16 getContentRevision() const { return m_contentRevision; }
    // Categories 0 to 3; any other throws.
    const ThingTypeList& getThingTypes(ThingCategory category) const;
    std::set<int> getMarketCategories() const { return m_marketCategories; }
    const ThingTypePtr& getNullThingType() const { return m_nullThingType; }

private:
    void readDat(const FileStreamPtr& fin);

    std::array<ThingTypeList, 4> m_thingTypes;
    std::set<int> m_marketCategories;
    ThingTypePtr m_nullThingType;
    bool m_datLoaded = false;
    uint32 m_datSignature = 0;
    uint16 m_contentRevision = 0;
};

extern ThingTypeManager g_things;
