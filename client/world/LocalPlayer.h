#pragma once

// The player's own creature, made anew at each login and dropped at the session's end. Logic thread
// only. Walking ahead of the server, its statistics and its inventory build on this.
#include <array>
#include <client/world/Player.h>

class LocalPlayer : public Player
{
public:
    LocalPlayer();
    // Out of line: the inventory's items are destroyed where Item is known.
    ~LocalPlayer() override;

    bool isLocalPlayer() const override { return true; }

    // The server has told the player's own creature record.
    void setKnown(bool known) { m_known = known; }
    bool isKnown() const { return m_known; }

    // --- what the game's handlers need (LocalPlayerSession.cpp)

    // A slot outside 0 to 15 is ignored; a change raises "onInventoryChange"(slot, item, old item).
    void setInventoryItem(int slot, const ItemPtr& item);
    ItemPtr getInventoryItem(int slot) const;
    // The server refused a step: the step in progress ends and "onCancelWalk"(direction) is raised.
    void onServerCancelWalk(Kav::Direction direction);
    void cancelWalk(Kav::Direction direction);
    // True when a step walked ahead of the server was taken back; none is walked ahead yet.
    bool predictiveCancelWalk(const Position& position, uint32 count, Kav::Direction direction);

private:
    static constexpr int kInventorySlots = 16;

    bool m_known = false;
    std::array<ItemPtr, kInventorySlots> m_inventoryItems;
};
