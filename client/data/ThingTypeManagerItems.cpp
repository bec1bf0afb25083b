// g_things' item types: the ZUB item file and the items XML.
#include <client/data/ThingTypeManager.h>
#include <client/data/XmlFiles.h>
#include <client/session/Game.h>
#include <framework/resources/BinaryTree.h>
#include <framework/resources/FileStream.h>
#include <framework/resources/ResourceManager.h>
#include <framework/scripting/LuaFieldCalls.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>
#include <framework/stdext/text.h>
#include <map>

namespace {

constexpr uint16 VersionAttrSize = 140;

// A numeric text that does not read as a whole number counts as 0.
int readInt(const std::string& text)
{
    int value = 0;
    return stdext::try_from_string(text, value) ? value : 0;
}

std::vector<int> readInts(const std::string& text, const char* separators)
{
    std::vector<int> values;
    for (const std::string& piece : stdext::split_pieces(text, separators))
        values.push_back(readInt(piece));
    return values;
}

// The number the text starts with, as a stream reads it ("100;200-202" reads 100); 0 when it has
// none or it does not fit 16 bits.
uint16 leadingId(const std::string& text)
{
    size_t at = text.find_first_not_of(" \t\r\n");
    uint32 value = 0;
    bool digits = false;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + static_cast<uint32>(text[at] - '0');
        if (value > 0xFFFF) return 0;
        digits = true;
    }
    return digits ? static_cast<uint16>(value) : 0;
}

// The element's ids: "id" as a list of ids and ranges ("100;200-202"), else the ranges of "fromid"
// and "toid" index by index. Ids outside 16 bits name no item and are left out.
std::vector<std::pair<int, int>> elementIdRanges(const TiXmlElement* element)
{
    std::vector<std::pair<int, int>> ranges;
    const std::string idText = xmlfiles::text(element, "id");
    if (leadingId(idText) != 0) {
        for (const std::string& part : stdext::split_pieces(idText, ";")) {
            const std::vector<int> bounds = readInts(part, "-");
            if (bounds.size() >= 2)
                ranges.emplace_back(bounds[0], bounds[1]);
            else
                ranges.emplace_back(bounds[0], bounds[0]);
        }
        return ranges;
    }
    const std::vector<int> from = readInts(xmlfiles::text(element, "fromid"), ";");
    const std::vector<int> to = readInts(xmlfiles::text(element, "toid"), ";");
    if (from[0] == 0 || from.size() != to.size()) return ranges;
    for (size_t i = 0; i < from.size(); ++i)
        ranges.emplace_back(from[i], to[i]);
    return ranges;
}

// Calls apply for each id of the ranges once, in the order the ranges name them first: a list may name
// ids again ("1-65535;1-65535;..."), and an element applied twice to an id changes nothing. The ids
// already applied are kept as disjoint intervals, so each range skips them at once.
template<class Apply> void forEachIdOnce(const std::vector<std::pair<int, int>>& ranges, Apply&& apply)
{
    std::map<int, int> applied; // first id -> last id
    for (auto [from, to] : ranges) {
        from = std::max(from, 0);
        to = std::min(to, 0xFFFF);
        for (int id = from; id <= to;) {
            auto above = applied.upper_bound(id);
            if (above != applied.begin() && std::prev(above)->second >= id) {
                id = std::prev(above)->second + 1;
                continue;
            }
            const int last = above == applied.end() ? to : std::min(to, above->first - 1);
            for (; id <= last; ++id)
                apply(static_cast<uint16>(id));
        }
        if (from > to) continue;
        auto at = applied.upper_bound(from);
        if (at != applied.begin() && std::prev(at)->second >= from - 1) {
            at = std::prev(at);
            from = at->first;
            to = std::max(to, at->second);
            at = applied.erase(at);
        }
        for (; at != applied.end() && at->first <= to + 1; at = applied.erase(at))
            to = std::max(to, at->second);
        applied.emplace(from, to);
    }
}

ItemCategory categoryOfType(std::string type)
{
    stdext::tolower(type);
    if (type == "key") return ItemCategory::Key;
    if (type == "magicfield") return ItemCategory::MagicField;
    if (type == "teleport") return ItemCategory::Teleport;
    if (type == "door") return ItemCategory::Door;
    return ItemCategory::None;
}

// What an element gives each of its ids: its name, and the last description and category its children
// set (a later child overwrites an earlier one).
ItemXml readItemXml(const TiXmlElement* element)
{
    ItemXml values;
    values.name = std::make_shared<const std::string>(xmlfiles::text(element, "name"));
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        std::string key = xmlfiles::text(child, "key");
        stdext::tolower(key);
        if (key == "description")
            values.description = std::make_shared<const std::string>(xmlfiles::text(child, "value"));
        else if (key == "weapontype")
            values.category = ItemCategory::Weapon;
        else if (key == "ammotype")
            values.category = ItemCategory::Ammunition;
        else if (key == "armor")
            values.category = ItemCategory::Armor;
        else if (key == "charges")
            values.category = ItemCategory::Charges;
        else if (key == "type") {
            const ItemCategory category = categoryOfType(xmlfiles::text(child, "value"));
            if (category != ItemCategory::None) values.category = category;
        }
    }
    return values;
}

} // namespace

// --- the ZUB item file ---

void ThingTypeManager::loadZub(const std::string& file)
{
    try {
        readZub(file);
    } catch (const stdext::exception& e) {
        g_logger.error(stdext::format("Failed to load '%s' (ZUB file): %s", file, e.what()));
        return;
    }
    m_zubLoaded = true;
    g_lua.pop(g_lua.callGlobalField("g_things", "onLoadZub", file));
}

void ThingTypeManager::readZub(const std::string& file)
{
    const FileStreamPtr fin = g_resources.openFile(file, g_game.getFeature(Kav::GameStreamDataFiles));
    if (fin->getU32() != 0) throw stdext::exception("invalid zub file");
    const BinaryTreePtr root = fin->getBinaryTree();
    root->skip(1);
    if (root->getU32() != 0) throw stdext::exception("invalid zub file");

    if (root->getU8() == 1) {
        if (root->getU16() != VersionAttrSize) throw stdext::exception("invalid zub root attr version size");
        m_zubMajorVersion = root->getU32();
        m_zubMinorVersion = root->getU32();
        root->skip(4);   // build
        root->skip(128); // description
    }

    const BinaryTreeVec children = root->getChildren();
    m_storedByZubLoad.assign(m_storedByZubLoad.size(), false);
    m_itemTypesByClientId.assign(children.size() + 1, m_nullItemType);
    m_itemTypesByServerId.resize(children.size() + 1, m_nullItemType);
    for (const BinaryTreePtr& child : children) {
        const ItemTypePtr itemType(new ItemType);
        itemType->unserialize(child);
        addItemType(itemType);
        const uint16 clientId = itemType->getClientId();
        if (clientId >= m_itemTypesByClientId.size()) m_itemTypesByClientId.resize(clientId + 1);
        m_itemTypesByClientId[clientId] = itemType;
    }
}

void ThingTypeManager::addItemType(const ItemTypePtr& itemType)
{
    const uint16 id = itemType->getServerId();
    if (id >= m_itemTypesByServerId.size()) m_itemTypesByServerId.resize(id + 1, m_nullItemType);
    m_itemTypesByServerId[id] = itemType;
    m_storedByZubLoad[id] = true;
}

// --- the items XML ---

void ThingTypeManager::loadXml(const std::string& file)
{
    try {
        readXml(file);
    } catch (const stdext::exception& e) {
        g_logger.error(stdext::format("Failed to load '%s' (XML file): %s", file, e.what()));
        return;
    }
    m_xmlLoaded = true;
    g_logger.debug("items.xml read successfully.");
}

void ThingTypeManager::readXml(const std::string& file)
{
    if (!m_zubLoaded) throw stdext::exception("ZUB must be loaded before XML");
    const std::string contents = g_resources.readFileContents(file);
    TiXmlDocument doc;
    if (std::string error; !xmlfiles::parse(doc, contents, error))
        throw stdext::exception(stdext::format("failed to parse '%s': '%s'", file, error));

    const TiXmlElement* root = doc.FirstChildElement();
    if (!root || root->ValueStr() != "items") throw stdext::exception("invalid root tag name");
    for (const TiXmlElement* element = root->FirstChildElement(); element; element = element->NextSiblingElement()) {
        if (element->ValueStr() != "item") continue;
        const ItemXml values = readItemXml(element);
        forEachIdOnce(elementIdRanges(element), [&](uint16 id) { parseItemTypeXml(id, values); });
    }
}

void ThingTypeManager::parseItemTypeXml(uint16 id, const ItemXml& values)
{
    // Newer servers number a few items from 30001, older ones from 20001: such an id gets an item
    // type of its own at the id it stands for.
    const int base = g_game.getClientVersion() > 959 ? 30000 : 20000;
    ItemTypePtr itemType;
    if (id > base && id < base + 100) {
        itemType = new ItemType;
        itemType->setServerId(static_cast<uint16>(id - base));
        addItemType(itemType);
    } else {
        itemType = getItemType(id);
        // Logged; the null item type that every missing id shares stays as it is.
        if (itemType == m_nullItemType) return;
    }

    itemType->setName(values.name);
    if (values.description) itemType->setDescription(values.description);
    if (values.category) itemType->setCategory(*values.category);
}
