#pragma once

// What the game server calls an item: its server id, the client id it is drawn with, its name and
// group, read from the server item file (ZUB) and completed by the items XML. Logic thread only.
// Held by reference count: g_things keeps them by server id and by client id. A new item type is
// null with category 0 until the reader fills it; an absent attribute reads as 0, empty or false.
#include <client/data/const.h>
#include <framework/resources/declarations.h>
#include <framework/scripting/LuaObject.h>
#include <framework/stdext/attributes.h>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class ItemType : public LuaObject
{
public:
    // Fills the item type from one item node of the ZUB file under g_game's client version. Ids
    // skipped since the previous item of the run are stored in g_things as null fillers. Bad data
    // throws stdext::exception and leaves the item type half filled.
    void unserialize(const BinaryTreePtr& node);

    ItemCategory getCategory() const { return m_category; }
    void setCategory(ItemCategory category) { m_category = category; }
    bool isNull() const { return m_null; }
    void setNull(bool null) { m_null = null; }

    // Kept beside the attribute as well: every item made asks for it.
    uint16 getServerId() const { return m_serverId; }
    void setServerId(uint16 id) { setAttribute(ItemAttr::ServerId, id); }
    uint16 getClientId() const { return attrValue<uint16>(ItemAttr::ClientId, 0); }
    void setClientId(uint16 id) { setAttribute(ItemAttr::ClientId, id); }
    // Texts that many item types may share (an items XML element naming a range of ids) are held once.
    using SharedText = std::shared_ptr<const std::string>;
    std::string getName() const { return std::string(textView(ItemAttr::Name)); }
    // The name without a copy, for searches over every item type; valid while the item type keeps it.
    std::string_view nameView() const { return textView(ItemAttr::Name); }
    void setName(const std::string& name) { setAttribute(ItemAttr::Name, name); }
    void setName(const SharedText& name) { setAttribute(ItemAttr::Name, name); }
    std::string getDescription() const { return std::string(textView(ItemAttr::Description)); }
    void setDescription(const std::string& description) { setAttribute(ItemAttr::Description, description); }
    void setDescription(const SharedText& description) { setAttribute(ItemAttr::Description, description); }
    bool isWritable() const { return hasAttribute(ItemAttr::Writable); }

    bool hasAttribute(ItemAttr attr) const { return stdext::has_attribute(m_attribs, static_cast<size_t>(attr)); }
    void setAttribute(ItemAttr attr, const stdext::any& value);

private:
    template<typename T> T attrValue(ItemAttr attr, const T& absent) const;
    std::string_view textView(ItemAttr attr) const;

    ItemCategory m_category = ItemCategory::None;
    bool m_null = true;
    stdext::attribute_vector m_attribs;
    uint16 m_serverId = 0; // the ServerId attribute's value, 0 when absent or not a uint16
};

using ItemTypePtr = stdext::shared_object_ptr<ItemType>;
