#include <client/data/ItemType.h>
#include <client/data/ThingTypeManager.h>
#include <client/session/Game.h>
#include <framework/resources/BinaryTree.h>
#include <typeinfo>

namespace {

// The server id of the item read last, over every load of the run: ids the file skips after it are
// filled with null item types, so a lookup between two items finds a record instead of an error.
uint16 g_previousServerId = 99;

// Newer servers number a few items from 30001.
uint16 serverIdOf(uint16 fileId)
{
    if (g_game.getClientVersion() > 959 && fileId > 30000 && fileId < 30100) return fileId - 30000;
    return fileId;
}

// Only a gap ahead is filled: a file whose ids run backwards (or restart at 0) would otherwise
// count through 65535 and overwrite the items it read before with fillers. Ids this load has stored
// keep what it stored: a file going back and forth over one wide gap would otherwise make its 65,000
// fillers again at each pass, and a gap over an item read before would replace it.
void fillGapBefore(uint16 serverId)
{
    if (g_previousServerId <= 99 || serverId <= g_previousServerId + 1) return;
    for (uint32 id = g_previousServerId + 1u; id < serverId; ++id) {
        if (g_things.storedByThisZubLoad(static_cast<uint16>(id))) continue;
        ItemTypePtr filler(new ItemType);
        filler->setServerId(static_cast<uint16>(id));
        g_things.addItemType(filler);
    }
}

} // namespace

void ItemType::unserialize(const BinaryTreePtr& node)
{
    m_null = false;
    m_category = static_cast<ItemCategory>(node->getU8());
    node->getU32(); // flags

    while (node->canRead()) {
        const uint8 code = node->getU8();
        if (code == 0 || code == 255) break;
        const uint16 length = node->getU16();
        switch (static_cast<ItemAttr>(code)) {
        case ItemAttr::ServerId: {
            const uint16 serverId = serverIdOf(node->getU16());
            fillGapBefore(serverId);
            setServerId(serverId);
            g_previousServerId = serverId;
            break;
        }
        case ItemAttr::ClientId:
            setClientId(node->getU16());
            break;
        case ItemAttr::Name:
            setName(node->getString(length));
            break;
        case ItemAttr::Writable:
            setAttribute(ItemAttr::Writable, true);
            break;
        default:
            node->skip(length);
            break;
        }
    }
}

void ItemType::setAttribute(ItemAttr attr, const stdext::any& value)
{
    stdext::set_attribute(m_attribs, static_cast<size_t>(attr), value);
    if (attr == ItemAttr::ServerId) m_serverId = attrValue<uint16>(ItemAttr::ServerId, 0);
}

template<typename T> T ItemType::attrValue(ItemAttr attr, const T& absent) const
{
    if (!hasAttribute(attr)) return absent;
    const stdext::any& value = m_attribs[static_cast<size_t>(attr)];
    return value.type() == typeid(T) ? value.get<T>() : absent;
}

std::string_view ItemType::textView(ItemAttr attr) const
{
    if (!hasAttribute(attr)) return {};
    const stdext::any& value = m_attribs[static_cast<size_t>(attr)];
    if (value.type() == typeid(SharedText)) {
        const SharedText& shared = value.get<SharedText>();
        return shared ? std::string_view(*shared) : std::string_view();
    }
    return value.type() == typeid(std::string) ? std::string_view(value.get<std::string>()) : std::string_view();
}

template uint16 ItemType::attrValue<uint16>(ItemAttr, const uint16&) const;
