// An item's node of the node-tree map file: its attribute records written and read, and the items
// inside it written as its child nodes.
#include <algorithm>
#include <client/data/ThingTypeManager.h>
#include <client/world/Item.h>
#include <framework/resources/BinaryTree.h>
#include <framework/stdext/cast.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>

namespace {

constexpr uint8 kItemNode = 6;

// Attribute records that are not item attributes but set the count or sub-type.
constexpr uint8 kCountU8 = 15;
constexpr uint8 kSubTypeU8 = 12;
constexpr uint8 kCountU16 = 22;

} // namespace

void Item::serializeAttributes(const OutputBinaryTreePtr& out)
{
    std::vector<const Item*> path;
    serializeNode(out, path);
}

void Item::serializeNode(const OutputBinaryTreePtr& out, std::vector<const Item*>& path)
{
    // A script can put an item inside itself; the file cannot hold that.
    if (std::find(path.begin(), path.end(), this) != path.end())
        stdext::throw_exception(stdext::format("item %d is inside itself", static_cast<int>(m_serverId)));
    path.push_back(this);
    out->startNode(kItemNode);
    out->addU16(m_serverId);
    // Both count records: readers that know only one of them find it.
    out->addU8(kCountU8);
    out->addU8(static_cast<uint8>(getCount()));
    out->addU8(kCountU16);
    out->addU16(m_countOrSubType);

    const Position destination = getTeleportDestination();
    if (m_attributes.has(TeleportDestination) && destination.isValid()) {
        // Scripts may set any destination; one the record cannot hold would load back as another.
        if (!destination.fitsMapFile())
            stdext::throw_exception(stdext::format("item %d: teleport destination %s does not fit the map file",
                                                   static_cast<int>(m_serverId), stdext::to_string(destination)));
        out->addU8(TeleportDestination);
        out->addPos(static_cast<uint16>(destination.x), static_cast<uint16>(destination.y),
                    static_cast<uint8>(destination.z));
    }
    if (m_attributes.has(KeptU16)) {
        out->addU8(KeptU16);
        out->addU16(m_attributes.get<uint16>(KeptU16));
    }
    if (m_attributes.has(HouseDoorId)) {
        out->addU8(HouseDoorId);
        out->addU8(m_attributes.get<uint8>(HouseDoorId));
    }
    if (const uint16 actionId = getActionId()) {
        out->addU8(ActionId);
        out->addU16(actionId);
    }
    if (const uint16 uniqueId = getUniqueId()) {
        out->addU8(UniqueId);
        out->addU16(uniqueId);
    }
    // The item type is asked only for a text: a missing one logs its error.
    const std::string text = getText();
    if (!text.empty()) {
        const ItemTypePtr& itemType = g_things.getItemType(m_serverId);
        if (itemType && itemType->isWritable()) {
            out->addU8(Text);
            out->addString(text);
        }
    }
    const std::string description = getDescription();
    if (!description.empty()) {
        out->addU8(Description);
        out->addString(description);
    }

    // The items inside follow as child nodes, announced by attribute 23 with their number, so that
    // the map reader restores them inside this item; empty entries are skipped.
    std::vector<ItemPtr> inside = getContainerItems();
    std::erase(inside, nullptr);
    if (!inside.empty()) {
        // Written deeper, the map would not load back.
        if (path.size() > kMaxContainerDepth) stdext::throw_exception("container items nested too deep");
        out->addU8(ContainerItems);
        out->addU32(static_cast<uint32>(inside.size()));
        for (const ItemPtr& item : inside)
            item->serializeNode(out, path);
    }
    out->endNode();
    path.pop_back();
}

void Item::unserializeAttributes(const BinaryTreePtr& node)
{
    readAttributes(*node);
}

void Item::unserializeAttributes(BinaryTreeNode& node)
{
    readAttributes(node);
}

template<class Node> void Item::readAttributes(Node& node)
{
    while (node.canRead()) {
        const uint8 id = node.getU8();
        switch (id) {
        case 0:
            return;
        case 4:
        case 5:
        case 10:
            m_attributes.set(id, node.getU16());
            break;
        case 6:
        case 7:
        case 19:
        case 30:
        case 41:
            m_attributes.set(id, node.getString());
            break;
        case 8: {
            const uint16 x = node.getU16();
            const uint16 y = node.getU16();
            const uint8 z = node.getU8();
            m_attributes.set(id, Position(x, y, z));
            break;
        }
        case kSubTypeU8:
        case kCountU8:
            setCount(node.getU8()); // through the setter: the draw stamp moves
            break;
        case 14:
        case 17:
        case 42:
        case 43:
            m_attributes.set(id, node.getU8());
            break;
        case 16:
        case 18:
        case 20:
        case 21:
        case 23:
        case 33:
        case 34:
        case 35:
        case 36:
        case 37:
        case 38:
        case 39:
        case 128:
            m_attributes.set(id, node.getU32());
            break;
        case kCountU16:
            setCount(node.getU16());
            break;
        default:
            stdext::throw_exception(stdext::format("invalid item attribute %d", static_cast<int>(id)));
        }
    }
}
