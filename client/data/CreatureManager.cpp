// g_creatures' creature types: the creature files, the monsters index, the NPC folders and the lookups.
#include <algorithm>
#include <client/data/CreatureManager.h>
#include <client/data/XmlFiles.h>
#include <client/data/const.h>
#include <framework/resources/ResourceManager.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>
#include <framework/stdext/text.h>

// Creature XML becomes creature types in one list, and both lookups answer from that list. The
// index, folder and single-file loaders all end in loadCreatureBuffer, which parses one text,
// builds the outfit and appends the type. Lookup by look scans the list, while lookup by name uses
// a map that is built from it on demand. Code that changes the list must therefore mark the map
// stale, or names would go on resolving to the old contents.
CreatureManager g_creatures;

CreatureManager::CreatureManager() : m_nullCreatureType(new CreatureType) {}

CreatureManager::~CreatureManager() = default;

void CreatureManager::terminate()
{
    clearSpawns();
    clear();
    m_nullCreatureType = nullptr;
}

void CreatureManager::clear()
{
    m_creatures.clear();
    // The map holds references of its own, so it is emptied too; otherwise the types would live on
    // until the next lookup by name.
    m_byName.clear();
    m_byNameStale = true;
}

void CreatureManager::loadMonsters(const std::string& fileName)
{
    TiXmlDocument doc;
    if (std::string error; !xmlfiles::parse(doc, g_resources.readFileContents(fileName), error))
        throw stdext::exception(stdext::format("cannot open monsters file '%s': '%s'", fileName, error));
    const TiXmlElement* root = doc.FirstChildElement();
    if (!root || root->ValueStr() != "monsters") throw stdext::exception("malformed monsters xml file");

    // Paths are relative to the index's folder; an index name without a folder is taken whole.
    const size_t slash = fileName.rfind('/');
    const std::string folder = slash == std::string::npos ? fileName : fileName.substr(0, slash);
    for (const TiXmlElement* element = root->FirstChildElement(); element; element = element->NextSiblingElement()) {
        // With the index "things/monsters.xml", an entry whose file is "rat" is read from
        // "things/rat.xml".
        std::string path = folder + "/" + xmlfiles::text(element, "file");
        if (!stdext::ends_with(path, ".xml")) path += ".xml";
        loadCreatureBuffer(g_resources.readFileContents(path));
    }
    // An exception above skips this line, so after a failed first load loadSpawns still refuses to
    // run.
    m_loaded = true;
}

void CreatureManager::loadNpcs(const std::string& folder)
{
    std::string path = folder;
    // The empty test comes first because back() on an empty string is undefined; an empty folder
    // becomes "/".
    if (path.empty() || path.back() != '/') path += '/';
    if (!g_resources.directoryExists(path))
        throw stdext::exception(stdext::format("NPCs folder '%s' was not found.", folder));
    for (const std::string& name : g_resources.listDirectoryFiles(path))
        loadCreatureBuffer(g_resources.readFileContents(path + name));
}

void CreatureManager::loadSingleCreature(const std::string& fileName)
{
    loadCreatureBuffer(g_resources.readFileContents(fileName));
}

void CreatureManager::loadCreatureBuffer(const std::string& buffer)
{
    TiXmlDocument doc;
    if (std::string error; !xmlfiles::parse(doc, buffer, error))
        throw stdext::exception(stdext::format("cannot load creature buffer: %s", error));
    const TiXmlElement* root = doc.FirstChildElement();
    if (!root || (root->ValueStr() != "monster" && root->ValueStr() != "npc"))
        throw stdext::exception("invalid root tag name");

    const TiXmlElement* look = root->FirstChildElement("look");
    if (!look) return;
    Outfit outfit;
    // A type of 0 or less takes the item branch: type 0 with typeex 3031 gives an outfit whose aux
    // id is 3031.
    if (int type = 0; xmlfiles::readInt(look, "type", type) && type > 0) {
        outfit.setId(type);
    } else {
        // No creature look: the creature shows as an item.
        outfit.setCategory(static_cast<int>(ThingCategory::Item));
        outfit.setAuxId(xmlfiles::toInt(look, "typeex"));
    }
    outfit.setHead(xmlfiles::toInt(look, "head"));
    outfit.setBody(xmlfiles::toInt(look, "body"));
    outfit.setLegs(xmlfiles::toInt(look, "legs"));
    outfit.setFeet(xmlfiles::toInt(look, "feet"));
    outfit.setAddons(xmlfiles::toInt(look, "addons"));
    outfit.setMount(xmlfiles::toInt(look, "mount"));

    // The map is keyed by the name as stored, and setName stores it unchanged, so it is normalised
    // here to match what getCreatureByName looks for.
    const CreatureTypePtr type(new CreatureType(CreatureType::normalisedName(xmlfiles::text(root, "name"))));
    type->setOutfit(outfit);
    // A type made here is in no list yet.
    m_creatures.push_back(type);
    m_byNameStale = true;
}

// The reference returned points into the map or at the null member, so keep a copy of the pointer,
// not the reference, across a load, a rename or a clear.
const CreatureTypePtr& CreatureManager::getCreatureByName(const std::string& name)
{
    if (m_byNameStale || m_byNameChanges != CreatureType::nameChanges()) {
        m_byName.clear();
        // emplace ignores a key that is already there, so walking in load order keeps the first of
        // two types named "Rat".
        for (const CreatureTypePtr& type : m_creatures)
            m_byName.emplace(type->getName(), type);
        m_byNameChanges = CreatureType::nameChanges();
        m_byNameStale = false;
    }
    const std::string wanted = CreatureType::normalisedName(name);
    if (const auto it = m_byName.find(wanted); it != m_byName.end()) return it->second;
    g_logger.warning(stdext::format("could not find creature with name: %s", wanted));
    return m_nullCreatureType;
}

const CreatureTypePtr& CreatureManager::getCreatureByLook(int look)
{
    // One number is compared with both ids, so for look 21 a type with aux id 21 wins over a later
    // one with id 21.
    const auto it = std::ranges::find_if(m_creatures, [look](const CreatureTypePtr& type) {
        return type->getOutfit().getId() == look || type->getOutfit().getAuxId() == look;
    });
    if (it != m_creatures.end()) return *it;
    g_logger.warning(stdext::format("could not find creature with looktype: %d", look));
    return m_nullCreatureType;
}
