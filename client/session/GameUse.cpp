// Using things alone, on other things and on creatures, from the map or from the inventory; opening
// containers; and editing a VIP entry.
#include <client/data/ThingTypeManager.h>
#include <client/session/GameCallbacks.h>
#include <client/session/ProtocolGame.h>
#include <client/world/Container.h>
#include <client/world/Creature.h>
#include <client/world/Item.h>
#include <client/world/LocalPlayer.h>

namespace {

// Where a used thing is when it is at no place: an inventory slot the server looks up by item id.
const Position kInventoryPosition(65535, 0, 0);
// The container id is one byte on the wire.
constexpr int kContainerIds = 256;
// Before this version the server knows no use-on-creature message (feature 107 lends it to older ones).
constexpr int kUseOnCreatureVersion = 780;

Position usedPosition(const ThingPtr& thing)
{
    const Position& position = thing->getPosition();
    return position == Position() ? kInventoryPosition : position;
}

} // namespace

int Game::findEmptyContainerId() const
{
    for (int id = 0; id < kContainerIds; ++id) {
        const auto it = m_containers.find(id);
        if (it == m_containers.end() || !it->second) return id;
    }
    return -1;
}

void Game::use(const ThingPtr& thing)
{
    if (!canPerformGameAction() || !thing) return;
    const int containerId = findEmptyContainerId();
    if (containerId < 0) return;
    const Position position = usedPosition(thing);
    const int stackPos = thing->getStackPos();
    m_protocolGame->sendUseItem(position, static_cast<int>(thing->getId()), stackPos, containerId);
    raiseCallback("onUse", position, thing->getId(), stackPos, 0);
}

int Game::open(const ItemPtr& item, const ContainerPtr& previousContainer)
{
    if (!canPerformGameAction() || !item) return -1;
    const int containerId = previousContainer ? previousContainer->getId() : findEmptyContainerId();
    if (containerId < 0) return -1;
    m_protocolGame->sendUseItem(item->getPosition(), static_cast<int>(item->getId()), item->getStackPos(), containerId);
    return containerId;
}

void Game::useWith(const ItemPtr& item, const ThingPtr& target, int subType)
{
    if (!canPerformGameAction() || !item || !target) return;
    const Position position = usedPosition(item);
    const int itemId = static_cast<int>(item->getId());
    const int stackPos = subType != 0 ? subType : item->getStackPos();
    if (target->isCreature() && (m_protocolVersion >= kUseOnCreatureVersion || getFeature(Kav::GameForceUseOnCreature)))
        m_protocolGame->sendUseOnCreature(position, itemId, stackPos, target->getId());
    else
        m_protocolGame->sendUseItemWith(position, itemId, stackPos, target->getPosition(),
                                        static_cast<int>(target->getId()), target->getStackPos());
    raiseCallback("onUseWith", position, itemId, target, subType);
}

void Game::useInventoryItem(int itemId, int subType)
{
    const uint16 id = static_cast<uint16>(itemId);
    if (!canPerformGameAction() || id == 0 || id >= g_things.getThingTypes(ThingCategory::Item).size()) return;
    m_protocolGame->sendUseItem(kInventoryPosition, id, 0, subType);
    raiseCallback("onUse", kInventoryPosition, int(id), 0, subType);
}

void Game::useInventoryItemWith(int itemId, const ThingPtr& target, int subType)
{
    if (!canPerformGameAction() || !target) return;
    if (target->isCreature())
        m_protocolGame->sendUseOnCreature(kInventoryPosition, itemId, subType, target->getId());
    else
        m_protocolGame->sendUseItemWith(kInventoryPosition, itemId, subType, target->getPosition(),
                                        static_cast<int>(target->getId()), target->getStackPos());
    raiseCallback("onUseWith", kInventoryPosition, itemId, target, subType);
}

void Game::editVip(int playerId, const std::string& description, int iconId, bool notifyLogin)
{
    if (!canPerformGameAction()) return;
    const auto it = m_vips.find(playerId);
    if (it == m_vips.end()) return;
    // Name and status stay; the rest is the player's own note.
    std::get<2>(it->second) = description;
    std::get<3>(it->second) = iconId;
    std::get<4>(it->second) = notifyLogin;
    if (getFeature(Kav::GameAdditionalVipInfo))
        m_protocolGame->sendEditVip(static_cast<uint32>(playerId), description, iconId, notifyLogin);
}
