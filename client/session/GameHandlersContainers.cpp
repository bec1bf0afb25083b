// Handlers of the server's messages about trading and containers: the NPC trade window and goods,
// the trade between players, and the open containers' life (open, close, add, update, remove).
#include <client/session/GameCallbacks.h>
#include <client/world/Container.h>
#include <client/world/Item.h>
#include <framework/scripting/LuaContainerCasts.h>

// ---------------------------------------------------------------- trades

void Game::processOpenNpcTrade(const std::vector<std::tuple<ItemPtr, std::string, int, int64, int64>>& offers)
{
    raiseCallback("onOpenNpcTrade", offers);
}

// The goods come as pairs of item and count, and are handed on without being stored: each message
// stands for itself.
void Game::processPlayerGoods(uint64 money, const std::vector<std::tuple<ItemPtr, int>>& goods)
{
    raiseCallback("onPlayerGoods", money, goods);
}

void Game::processCloseNpcTrade()
{
    raiseCallback("onCloseNpcTrade");
}

void Game::processOwnTrade(const std::string& name, const std::vector<ItemPtr>& items)
{
    raiseCallback("onOwnTrade", name, items);
}

void Game::processCounterTrade(const std::string& name, const std::vector<ItemPtr>& items)
{
    raiseCallback("onCounterTrade", name, items);
}

void Game::processCloseTrade()
{
    raiseCallback("onCloseTrade");
}

// ---------------------------------------------------------------- containers

void Game::processOpenContainer(int containerId, const ItemPtr& containerItem, const std::string& name, int capacity,
                                bool hasParent, const std::vector<ItemPtr>& items, bool isUnlocked, bool hasPages,
                                int containerSize, int firstIndex)
{
    // Fetched before the entry is overwritten below. It is null when the id was free, and
    // otherwise keeps the replaced container alive until its onClose has run.
    const ContainerPtr previous = getContainer(containerId);
    const ContainerPtr container(new Container(containerId, capacity, name, containerItem, hasParent, isUnlocked,
                                               hasPages, containerSize, firstIndex));
    // Registered before any callback runs, so scripts that look the id up from onOpen find the new
    // container.
    m_containers[containerId] = container;
    // Filled before onOpen, so the scripts that draw the window find its items in place.
    container->onAddItems(items);
    // The scripts that draw the new window may act at once: the bot-protection rule is lifted.
    actOnOwnBehalf([&] { container->onOpen(previous); });
    // The replaced container closes last: onOpen has already been given it, and the id has passed
    // to its successor. A close handler must therefore not take the id alone as proof of which
    // container is meant.
    if (previous) previous->onClose();
}

void Game::processCloseContainer(int containerId)
{
    const auto it = m_containers.find(containerId);
    // Closing an id that is not open is ignored, and no callback is raised.
    if (it == m_containers.end() || !it->second) return;
    // Moved out first, because erasing the entry would otherwise drop this reference. With the
    // entry gone before onClose, a handler that looks the id up no longer finds the closing
    // container, and one that opens another under the same id does not have it erased afterwards.
    const ContainerPtr container = std::move(it->second);
    m_containers.erase(it);
    container->onClose();
}

void Game::processContainerAddItem(int containerId, const ItemPtr& item, int slot)
{
    // An update for a container that is not open is dropped. The local pointer holds the container
    // through the call, even if a handler closes it meanwhile.
    if (const ContainerPtr container = getContainer(containerId)) container->onAddItem(item, slot);
}

void Game::processContainerUpdateItem(int containerId, int slot, const ItemPtr& item)
{
    // The slot comes before the item here, the reverse of onAddItem.
    if (const ContainerPtr container = getContainer(containerId)) container->onUpdateItem(slot, item);
}

void Game::processContainerRemoveItem(int containerId, int slot, const ItemPtr& lastItem)
{
    if (const ContainerPtr container = getContainer(containerId)) container->onRemoveItem(slot, lastItem);
}
