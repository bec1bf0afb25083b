/*
 * Keeps the houses in one linked list and moves them between it and the houses XML. Lookups,
 * removal and the duplicate check in addHouse walk that list, so their cost grows with its length.
 * Reading a file instead builds an id table once, updates the houses found there and appends the
 * rest. The public load and save wrap a private reader and writer that throw, and turn a
 * stdext::exception into a log line.
 */
#include <algorithm>
#include <client/data/HouseManager.h>
#include <client/data/XmlFiles.h>
#include <framework/resources/ResourceManager.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>
#include <iterator>
#include <unordered_map>

HouseManager g_houses;

HousePtr HouseManager::getHouse(uint32 houseId) const
{
    const auto it =
        std::ranges::find_if(m_houses, [houseId](const HousePtr& house) { return house->getId() == houseId; });
    return it != m_houses.end() ? *it : nullptr;
}

HousePtr HouseManager::getHouseByName(const std::string& name) const
{
    const auto it = std::ranges::find_if(m_houses, [&name](const HousePtr& house) { return house->getName() == name; });
    return it != m_houses.end() ? *it : nullptr;
}

void HouseManager::addHouse(const HousePtr& house)
{
    if (house && !getHouse(house->getId())) m_houses.push_back(house);
}

std::unordered_map<uint32, HousePtr> HouseManager::housesById() const
{
    std::unordered_map<uint32, HousePtr> byId;
    for (const HousePtr& house : m_houses)
        byId.emplace(house->getId(), house); // the first of an id stays
    return byId;
}

void HouseManager::removeHouse(uint32 houseId)
{
    const auto it =
        std::ranges::find_if(m_houses, [houseId](const HousePtr& house) { return house->getId() == houseId; });
    if (it != m_houses.end()) m_houses.erase(it);
}

std::list<HousePtr> HouseManager::filterHouses(uint32 townId) const
{
    std::list<HousePtr> houses;
    std::ranges::copy_if(m_houses, std::back_inserter(houses),
                         [townId](const HousePtr& house) { return house->getTownId() == townId; });
    return houses;
}

void HouseManager::sort()
{
    // std::string orders its bytes as unsigned char; list::sort is stable.
    m_houses.sort([](const HousePtr& a, const HousePtr& b) { return a->getName() < b->getName(); });
}

void HouseManager::load(const std::string& fileName)
{
    try {
        readFile(fileName);
    } catch (const stdext::exception& e) {
        g_logger.error(stdext::format("Failed to load '%s': %s", fileName, e.what()));
    }
    sort();
}

void HouseManager::readFile(const std::string& fileName)
{
    TiXmlDocument doc;
    // parse reports through its return value and the error text; turned into an exception here,
    // the failure reaches the handler in load like the others.
    if (std::string error; !xmlfiles::parse(doc, g_resources.readFileContents(fileName), error))
        throw stdext::exception(stdext::format("failed to load '%s': %s (House XML)", fileName, error));
    const TiXmlElement* root = doc.FirstChildElement();
    if (!root || root->ValueStr() != "houses") throw stdext::exception("invalid root tag name");

    // Built once per file and kept in step below, so a second element with the same id updates the
    // house the first one made.
    std::unordered_map<uint32, HousePtr> byId = housesById();
    for (const TiXmlElement* element = root->FirstChildElement(); element; element = element->NextSiblingElement()) {
        if (element->ValueStr() != "house") throw stdext::exception("invalid house tag.");
        const uint32 id = xmlfiles::toUInt32(element, "houseid");
        // operator[] enters a null pointer for an id not seen yet, and the reference lets the
        // assignment below fill that same slot. With only house 7 listed, elements 7, 8, 8 update
        // 7, create 8 and update 8.
        HousePtr& house = byId[id];
        if (!house) {
            house = HousePtr(new House(id, "", Position()));
            // Listed before its element is read: if that read throws, the new house stays in the
            // list.
            addUnlistedHouse(house);
        }
        house->load(element);
    }
}

void HouseManager::save(const std::string& fileName)
{
    try {
        writeFile(fileName);
    } catch (const stdext::exception& e) {
        g_logger.error(stdext::format("Failed to save '%s': %s", fileName, e.what()));
    }
}

void HouseManager::writeFile(const std::string& fileName) const
{
    TiXmlDocument doc;
    // LinkEndChild hands a node over to its parent, which deletes it, so the nodes linked here
    // need no delete.
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
    auto* root = new TiXmlElement("houses");
    doc.LinkEndChild(root);
    for (const HousePtr& house : m_houses) {
        auto* element = new TiXmlElement("house");
        house->save(element);
        root->LinkEndChild(element);
    }
    xmlfiles::saveDocument(doc, fileName, "failed to save houses XML %s: %s");
}
