#pragma once

// The client's copy of a container the server has opened: id, title, capacity, paging and the items
// of the page shown. Logic thread only; shared with scripts through ContainerPtr. The game session
// changes it with the server's messages, whose slots are absolute container slots (index = slot -
// first index); every change tells the container's own Lua fields ("onOpen", "onClose",
// "onSizeChange", "onAddItem", "onUpdateItem", "onRemoveItem"). A shown item's position is its slot
// position (65535, id | 0x40, index).
#include <client/world/Item.h>
#include <deque>
#include <string>
#include <vector>

class Container : public LuaObject
{
public:
    Container(int id, int capacity, const std::string& name, const ItemPtr& containerItem, bool hasParent,
              bool isUnlocked, bool hasPages, int containerSize, int firstIndex);

    // Null for an index outside the shown items.
    ItemPtr getItem(int index) const;
    std::deque<ItemPtr> getItems() const { return m_items; }
    int getItemsCount() const { return static_cast<int>(m_items.size()); }
    // (65535, id | 0x40, the slot's low 8 bits).
    Position getSlotPosition(int slot) const;
    const std::string& getName() const { return m_name; }
    int getId() const { return m_id; }
    int getCapacity() const { return m_capacity; }
    const ItemPtr& getContainerItem() const { return m_containerItem; }
    bool hasParent() const { return m_hasParent; }
    bool isClosed() const { return m_closed; }
    bool isUnlocked() const { return m_unlocked; }
    bool hasPages() const { return m_hasPages; }
    int getSize() const { return m_size; }
    int getFirstIndex() const { return m_firstIndex; }
    // The first shown item with that client id and, unless subType is -1, that sub-type.
    ItemPtr findItemById(uint32 itemId, int subType) const;

    // --- the session's changes ---
    void onOpen(const ContainerPtr& previousContainer);
    void onClose();
    void onAddItems(const std::vector<ItemPtr>& items);
    // Beyond the capacity of a paged container only the size changes; otherwise the item goes to the
    // front at index 0 and to the end at any other index.
    void onAddItem(const ItemPtr& item, int slot);
    void onUpdateItem(int slot, const ItemPtr& item);
    // lastItem, when given, moves onto the page from the next one.
    void onRemoveItem(int slot, const ItemPtr& lastItem);

private:
    void updateItemsPositions();

    int m_id;
    int m_capacity;
    ItemPtr m_containerItem;
    std::string m_name;
    bool m_hasParent;
    bool m_closed = false;
    bool m_unlocked;
    bool m_hasPages;
    int m_size;
    int m_firstIndex;
    std::deque<ItemPtr> m_items;
};
