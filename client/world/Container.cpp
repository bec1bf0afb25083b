/*
 * Keeps a page of items and a total size in step with the session's messages, then notifies Lua.
 * The size counts items on other pages too, so it changes on its own and can exceed the number of
 * items held. Whatever shifts items within the page has to renumber their positions before the
 * handlers run. Handlers can re-enter and close the container, so the closed flag is tested
 * between notifications.
 */
#include <client/world/Container.h>
#include <framework/scripting/LuaFieldCalls.h>
#include <framework/stdext/Logger.h>

namespace {

constexpr int32 kSlotX = 65535;
constexpr int32 kContainerBit = 0x40;

void slotNotFound(const char* function)
{
    g_logger.logFunc(Fw::LogError, "slot not found", function);
}

} // namespace

Container::Container(int id, int capacity, const std::string& name, const ItemPtr& containerItem, bool hasParent,
                     bool isUnlocked, bool hasPages, int containerSize, int firstIndex)
    : m_id(id), m_capacity(capacity), m_containerItem(containerItem), m_name(name), m_hasParent(hasParent),
      m_unlocked(isUnlocked), m_hasPages(hasPages), m_size(containerSize), m_firstIndex(firstIndex)
{
}

ItemPtr Container::getItem(int index) const
{
    if (index < 0 || index >= getItemsCount()) return nullptr;
    return m_items[index];
}

Position Container::getSlotPosition(int slot) const
{
    // Container 3, slot 5 gives (65535, 67, 5), since 3 | 0x40 is 67.
    return Position(kSlotX, m_id | kContainerBit, static_cast<uint8>(slot));
}

ItemPtr Container::findItemById(uint32 itemId, int subType) const
{
    for (const ItemPtr& item : m_items) {
        if (item && item->getId() == itemId && (subType == -1 || item->getSubType() == subType)) return item;
    }
    return nullptr;
}

// --- the session's changes ---

void Container::onOpen(const ContainerPtr& previousContainer)
{
    notifyField("onOpen", previousContainer);
}

void Container::onClose()
{
    // Set before the notification, so a handler sees the container closed and an add or remove
    // still in progress raises no further events.
    m_closed = true;
    notifyField("onClose");
}

void Container::onAddItems(const std::vector<ItemPtr>& items)
{
    // Neither the size nor Lua hears of this bulk append.
    m_items.insert(m_items.end(), items.begin(), items.end());
    updateItemsPositions();
}

void Container::onAddItem(const ItemPtr& item, int slot)
{
    // Widened before subtracting so that extreme slots cannot overflow; with first index 20, slot
    // 23 is index 3.
    const int64 index = int64(slot) - m_firstIndex;
    ++m_size;
    if (m_hasPages && index > m_capacity) {
        notifyField("onSizeChange", m_size);
        return;
    }
    if (index == 0)
        m_items.push_front(item);
    else
        m_items.push_back(item);
    updateItemsPositions();
    notifyField("onSizeChange", m_size);
    // A handler that ended the session closed the container: its window is gone.
    if (m_closed) return;
    notifyField("onAddItem", static_cast<int>(index), item);
}

void Container::onUpdateItem(int slot, const ItemPtr& item)
{
    const int64 index = int64(slot) - m_firstIndex;
    if (index < 0 || index >= getItemsCount()) {
        slotNotFound("Container::onUpdateItem");
        return;
    }
    // Held here so the handler can still receive the item that the next line replaces.
    const ItemPtr oldItem = m_items[index];
    m_items[index] = item;
    if (item) item->setPosition(getSlotPosition(static_cast<int>(index)));
    notifyField("onUpdateItem", static_cast<int>(index), item, oldItem);
}

void Container::onRemoveItem(int slot, const ItemPtr& lastItem)
{
    const int64 index = int64(slot) - m_firstIndex;
    // An item past the shown page only lowers the size; a negative index falls through to the
    // error below.
    if (m_hasPages && index >= getItemsCount()) {
        --m_size;
        notifyField("onSizeChange", m_size);
        return;
    }
    if (index < 0 || index >= getItemsCount()) {
        slotNotFound("Container::onRemoveItem");
        return;
    }
    // Saved because the refill increments the size: from 25 it reads 26 during the refill's events
    // and ends at 24.
    const int sizeBefore = m_size;
    const ItemPtr removed = m_items[index];
    m_items.erase(m_items.begin() + index);
    // The refill raises its own size and add events, with the size one larger.
    if (lastItem) onAddItem(lastItem, m_firstIndex + m_capacity - 1);
    m_size = sizeBefore - 1;
    updateItemsPositions();
    if (m_closed) return; // as in onAddItem
    notifyField("onSizeChange", m_size);
    if (m_closed) return;
    notifyField("onRemoveItem", static_cast<int>(index), removed);
}

void Container::updateItemsPositions()
{
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i]) m_items[i]->setPosition(getSlotPosition(static_cast<int>(i)));
    }
}
