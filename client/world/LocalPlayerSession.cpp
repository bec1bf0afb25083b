// The local player's side of the session's notices: the inventory and the server's cancels of steps.
#include <client/world/Item.h>
#include <client/world/LocalPlayer.h>
#include <framework/scripting/LuaFieldCalls.h>

// Holds the items of the sixteen slots and tells scripts when one changes or a step is refused. A
// plain cancel runs from onServerCancelWalk into cancelWalk, which ends the walk before raising
// its event.
LocalPlayer::LocalPlayer() = default;

LocalPlayer::~LocalPlayer() = default;

void LocalPlayer::setInventoryItem(int slot, const ItemPtr& item)
{
    if (slot < 0 || slot >= kInventorySlots) return;
    if (m_inventoryItems[slot] == item) return;
    const ItemPtr oldItem = m_inventoryItems[slot];
    // The old pointer was copied just before, as the event hands over both items.
    m_inventoryItems[slot] = item;
    notifyField("onInventoryChange", slot, item, oldItem);
}

ItemPtr LocalPlayer::getInventoryItem(int slot) const
{
    return slot >= 0 && slot < kInventorySlots ? m_inventoryItems[slot] : nullptr;
}

void LocalPlayer::onServerCancelWalk(Kav::Direction direction)
{
    cancelWalk(direction);
}

void LocalPlayer::cancelWalk(Kav::Direction direction)
{
    // Stopping first keeps a step begun by a script's handler from being ended by this same
    // cancel.
    stopWalk();
    notifyField("onCancelWalk", direction);
}

bool LocalPlayer::predictiveCancelWalk(const Position&, uint32, Kav::Direction)
{
    return false;
}
