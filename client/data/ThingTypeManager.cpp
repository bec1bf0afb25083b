#include <client/data/ThingTypeManager.h>
#include <client/session/Game.h>
#include <framework/resources/FileStream.h>
#include <framework/resources/ResourceManager.h>
#include <framework/scripting/LuaFieldCalls.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>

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

std::string readAll(FileStream& stream)
{
    std::string bytes(stream.size(), '\0');
    stream.seek(0);
    stream.read(bytes.data(), 1, stream.size());
    return bytes;
}

} // namespace

ThingTypeManager::ThingTypeManager() : m_nullThingType(new ThingType) {}
ThingTypeManager::~ThingTypeManager() = default;

bool ThingTypeManager::loadDat(std::string file)
{
    m_datLoaded = false;
    m_datSignature = 0;
    m_contentRevision = 0;
    file = g_resources.guessFilePath(file, "dat");
    try {
        readDat(g_resources.openFile(file, g_game.getFeature(Kav::GameStreamDataFiles)));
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
    m_datSignature = fin->getU32();
    m_contentRevision = static_cast<uint16>(m_datSignature);
    for (const ThingCategory category : Categories) {
        const int count = fin->getU16();
        ThingTypeList& types = m_thingTypes[index(category)];
        types.clear();
        types.resize(count + 1, m_nullThingType);
    }
    m_marketCategories.clear();

    for (const ThingCategory category : Categories) {
        ThingTypeList& types = m_thingTypes[index(category)];
        for (size_t id = firstId(category); id < types.size(); ++id) {
            ThingTypePtr type(new ThingType);
            type->unserialize(static_cast<uint16>(id), category, fin);
            types[id] = type;
            if (type->isMarketable()) m_marketCategories.insert(type->getMarketData().category);
        }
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

    FileStreamPtr fout;
    try {
        fout = g_resources.createFile(fileName);
    } catch (const stdext::exception&) {
        throw stdext::exception(stdext::format("failed to open file '%s' for write", fileName));
    }
    const std::string bytes = readAll(*data);
    fout->write(bytes.data(), static_cast<uint32>(bytes.size()));
    fout->flush();
    fout->close();
}

const ThingTypeList& ThingTypeManager::getThingTypes(ThingCategory category) const
{
    if (index(category) >= m_thingTypes.size())
        throw stdext::exception(stdext::format("invalid thing type category %d", static_cast<int>(category)));
    return m_thingTypes[index(category)];
}
