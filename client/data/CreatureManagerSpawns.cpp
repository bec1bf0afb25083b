// g_creatures' spawns: the spawn table keyed by centre and the spawns XML file.
#include <client/data/CreatureManager.h>
#include <client/data/XmlFiles.h>
#include <framework/resources/ResourceManager.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/cast.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>

// Spawns sit in a map ordered by centre, filled from an XML file or one at a time by addSpawn. The
// loaded flag is set only after readSpawns returns, so a failed load may be tried again, with the
// spawns entered before the failure still in the table. Loading and saving each catch the
// stdext::exception of their private half and log it. A map key is fixed when the spawn is entered
// and does not follow later changes of the spawn's own centre.
void CreatureManager::loadSpawns(const std::string& fileName)
{
    if (!m_loaded) {
        g_logger.warning("creatures aren't loaded yet to load spawns.");
        return;
    }
    if (m_spawnsLoaded) {
        g_logger.warning("attempt to reload spawns.");
        return;
    }
    try {
        readSpawns(fileName);
        m_spawnsLoaded = true;
    } catch (const stdext::exception& e) {
        g_logger.error(stdext::format("Failed to load '%s': %s", fileName, e.what()));
    }
}

void CreatureManager::readSpawns(const std::string& fileName)
{
    TiXmlDocument doc;
    // The quote after the first %s is missing on purpose: the message has always read this way.
    if (std::string error; !xmlfiles::parse(doc, g_resources.readFileContents(fileName), error))
        throw stdext::exception(stdext::format("cannot load spawns xml file '%s: '%s'", fileName, error));
    const TiXmlElement* root = doc.FirstChildElement();
    if (!root || root->ValueStr() != "spawns") throw stdext::exception("malformed spawns file");

    for (const TiXmlElement* element = root->FirstChildElement(); element; element = element->NextSiblingElement()) {
        if (element->ValueStr() != "spawn") throw stdext::exception("invalid spawn node");
        const SpawnPtr spawn(new Spawn);
        // A second spawn of a centre is dropped, after its creatures went onto the map.
        spawn->load(element);
        // The centre serves as the key, so the spawn has to be loaded before it is entered. A
        // spawn that addSpawn put there earlier also stays in place.
        m_spawns.emplace(spawn->getCenterPos(), spawn);
    }
}

void CreatureManager::saveSpawns(const std::string& fileName)
{
    try {
        writeSpawns(fileName);
    } catch (const stdext::exception& e) {
        g_logger.error(stdext::format("Failed to save '%s': %s", fileName, e.what()));
    }
}

void CreatureManager::writeSpawns(const std::string& fileName) const
{
    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
    auto* root = new TiXmlElement("spawns");
    // LinkEndChild passes ownership to the document, which deletes its nodes; root stays usable
    // for adding children.
    doc.LinkEndChild(root);
    // Walking the map writes the spawns sorted by centre, whatever order they were added in.
    for (const auto& entry : m_spawns) {
        auto* element = new TiXmlElement("spawn");
        entry.second->save(element);
        root->LinkEndChild(element);
    }
    xmlfiles::saveDocument(doc, fileName, "failed to save spawns XML %s: %s");
}

SpawnPtr CreatureManager::getSpawn(const Position& centerPos) const
{
    if (const auto it = m_spawns.find(centerPos); it != m_spawns.end()) return it->second;
    g_logger.debug(stdext::format("failed to find spawn at center %s", stdext::to_string(centerPos)));
    return nullptr;
}

SpawnPtr CreatureManager::getSpawnForPlacePos(const Position& pos) const
{
    // Where squares overlap, the lowest centre wins: with radius 5 around x 100 and x 105 on the
    // same y, a position at x 103 gets the first, though the second is nearer.
    for (const auto& [center, spawn] : m_spawns) {
        // The centre of the entry, which a script may have moved the spawn away from.
        if (spawn->covers(center, pos)) return spawn;
    }
    return nullptr;
}

SpawnPtr CreatureManager::addSpawn(const Position& centerPos, int radius)
{
    // operator[] enters a null pointer for a new centre, and the reference lets the assignment
    // below fill that entry. An existing spawn changes only its radius.
    SpawnPtr& spawn = m_spawns[centerPos];
    if (!spawn) {
        spawn = SpawnPtr(new Spawn);
        spawn->setCenterPos(centerPos);
    }
    spawn->setRadius(radius);
    return spawn;
}

void CreatureManager::deleteSpawn(const SpawnPtr& spawn)
{
    if (spawn) m_spawns.erase(spawn->getCenterPos());
}

std::vector<SpawnPtr> CreatureManager::getSpawns() const
{
    // The result is a separate list of pointers, so a caller may add or delete spawns while
    // looping over it.
    std::vector<SpawnPtr> spawns;
    spawns.reserve(m_spawns.size());
    for (const auto& entry : m_spawns)
        spawns.push_back(entry.second);
    return spawns;
}

void CreatureManager::clearSpawns()
{
    // Others may still hold these spawns, so dropping the table's pointers alone would not
    // necessarily empty them.
    for (const auto& entry : m_spawns)
        entry.second->clear();
    m_spawns.clear();
}
