// The player's one-message actions on things, containers and trades.
#include <client/session/Game.h>
#include <client/session/ProtocolGame.h>
#include <client/world/Container.h>
#include <client/world/Creature.h>
#include <client/world/Item.h>
#include <client/world/LocalPlayer.h>

namespace {

// Above this version a creature looked at from the battle list is named by its id alone.
constexpr int kLookCreatureVersion = 961;
// The thing id the server reads as "the creature at that place".
constexpr int kCreatureThingId = 99;
// The floor that names a thing's parent container.
constexpr int kParentContainerZ = 254;

} // namespace

// Picks between two messages: one naming a creature by id alone, the other naming a thing by
// position, id and stack position.
void Game::look(const ThingPtr& thing, bool isBattleList)
{
    if (!canPerformGameAction() || !thing) return;
    // All three conditions must hold for the short form, and the version bound is inclusive: at
    // 961 a creature from the battle list goes by id, at 960 it goes by position. A creature
    // looked at outside the battle list takes the long form at any version.
    if (thing->isCreature() && isBattleList && m_protocolVersion >= kLookCreatureVersion)
        m_protocolGame->sendLookCreature(thing->getId());
    else
        m_protocolGame->sendLook(thing->getPosition(), static_cast<int>(thing->getId()), thing->getStackPos());
}

void Game::move(const ThingPtr& thing, const Position& toPos, int count)
{
    // A thing already at the target position sends nothing. The null test must stand before
    // getPosition, which it protects through short-circuit evaluation.
    if (!canPerformGameAction() || !thing || thing->getPosition() == toPos) return;
    // A creature is moved as whatever creature stands at that place, so its own id is replaced by
    // 99; an item keeps its real id.
    const int id = thing->isCreature() ? kCreatureThingId : static_cast<int>(thing->getId());
    // A count of zero or less is raised to 1: 0 and -3 both send 1, while 5 sends 5.
    m_protocolGame->sendMove(thing->getPosition(), id, thing->getStackPos(), toPos, count <= 0 ? 1 : count);
}

// Sends the caller's values as they are, without the adjustments move makes: no creature id is
// substituted, an equal source and target isn't filtered out, and a count of 0 stays 0.
void Game::moveRaw(const Position& pos, int id, int stackpos, const Position& toPos, int count)
{
    if (!canPerformGameAction()) return;
    m_protocolGame->sendMove(pos, id, stackpos, toPos, count);
}

void Game::moveToParentContainer(const ThingPtr& thing, int count)
{
    // The count is tested here because move would turn 0 into 1 and shift one piece; through this
    // method a count of zero or less moves nothing.
    if (!canPerformGameAction() || !thing || count <= 0) return;
    const Position& pos = thing->getPosition();
    // Only the floor marks the target as the parent container. x and y keep their low 16 bits, so
    // 65535 stays 65535 and 70000 becomes 4464. move then repeats its own checks and chooses the
    // id.
    move(thing, Position(pos.x & 0xFFFF, pos.y & 0xFFFF, kParentContainerZ), count);
}

void Game::rotate(const ThingPtr& thing)
{
    if (!canPerformGameAction() || !thing) return;
    m_protocolGame->sendRotateItem(thing->getPosition(), static_cast<int>(thing->getId()), thing->getStackPos());
}

void Game::wrap(const ThingPtr& thing)
{
    if (!canPerformGameAction() || !thing) return;
    m_protocolGame->sendWrapItem(thing->getPosition(), static_cast<int>(thing->getId()), thing->getStackPos());
}

void Game::openParent(const ContainerPtr& container)
{
    if (!canPerformGameAction() || !container) return;
    m_protocolGame->sendOpenParentContainer(container->getId());
}

void Game::close(const ContainerPtr& container)
{
    if (!canPerformGameAction() || !container) return;
    m_protocolGame->sendCloseContainer(container->getId());
}

void Game::refreshContainer(const ContainerPtr& container)
{
    if (!canPerformGameAction() || !container) return;
    m_protocolGame->sendRefreshContainer(container->getId());
}

// Takes the id and the count or subtype from the item. equipItemId sends the same message for
// callers that have only the numbers and no item object.
void Game::equipItem(const ItemPtr& item)
{
    if (!item || !canPerformGameAction()) return;
    m_protocolGame->sendEquipItem(static_cast<int>(item->getId()), item->getCountOrSubType());
}

void Game::equipItemId(int itemId, int countOrSubType)
{
    if (!canPerformGameAction()) return;
    m_protocolGame->sendEquipItem(itemId, countOrSubType);
}

void Game::requestItemInfo(const ItemPtr& item, int index)
{
    if (!canPerformGameAction() || !item) return;
    // The subtype goes before the id in this message. Both are passed as plain numbers, so keep
    // the order when editing. The index is handed on untouched.
    m_protocolGame->sendRequestItemInfo(item->getSubType(), static_cast<int>(item->getId()), index);
}

void Game::browseField(const Position& position)
{
    if (!canPerformGameAction()) return;
    m_protocolGame->sendBrowseField(position);
}

void Game::seekInContainer(int containerId, int index)
{
    if (!canPerformGameAction()) return;
    m_protocolGame->sendSeekInContainer(containerId, index);
}

void Game::changeMapAwareRange(int xrange, int yrange)
{
    if (!canPerformGameAction()) return;
    m_protocolGame->sendChangeMapAwareRange(xrange, yrange);
}

// ---------------------------------------------------------------- trades

void Game::inspectNpcTrade(const ItemPtr& item)
{
    if (!canPerformGameAction() || !item) return;
    // Sends the plain count, where buyItem and sellItem send getCountOrSubType.
    m_protocolGame->sendInspectNpcTrade(static_cast<int>(item->getId()), item->getCount());
}

void Game::buyItem(const ItemPtr& item, int amount, bool ignoreCapacity, bool buyWithBackpack)
{
    if (!canPerformGameAction() || !item) return;
    // The item's own count or subtype and the amount to buy are separate arguments: the first
    // belongs to the item description, the second is the caller's.
    m_protocolGame->sendBuyItem(static_cast<int>(item->getId()), item->getCountOrSubType(), amount, ignoreCapacity,
                                buyWithBackpack);
}

void Game::sellItem(const ItemPtr& item, int amount, bool ignoreEquipped)
{
    if (!canPerformGameAction() || !item) return;
    m_protocolGame->sendSellItem(static_cast<int>(item->getId()), item->getCountOrSubType(), amount, ignoreEquipped);
}

void Game::closeNpcTrade()
{
    if (canPerformGameAction()) m_protocolGame->sendCloseNpcTrade();
}

void Game::requestTrade(const ItemPtr& item, const CreaturePtr& creature)
{
    // Both sides are needed: the item gives position, id and stack position, the creature only its
    // id. If either is null, no request goes out.
    if (!canPerformGameAction() || !item || !creature) return;
    m_protocolGame->sendRequestTrade(item->getPosition(), static_cast<int>(item->getId()), item->getStackPos(),
                                     creature->getId());
}

void Game::inspectTrade(bool counterOffer, int index)
{
    if (canPerformGameAction()) m_protocolGame->sendInspectTrade(counterOffer, index);
}

void Game::acceptTrade()
{
    if (canPerformGameAction()) m_protocolGame->sendAcceptTrade();
}

void Game::rejectTrade()
{
    if (canPerformGameAction()) m_protocolGame->sendRejectTrade();
}
