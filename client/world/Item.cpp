#include <client/data/ThingTypeManager.h>
#include <client/session/Game.h>
#include <client/world/Item.h>
#include <client/world/RecycledBlocks.h>
#include <iterator>

namespace {

// Enough for the items of several full map descriptions.
using ItemBlocks = RecycledBlocks<sizeof(Item), 32768>;

const ThingTypeList& itemThingTypes()
{
    return g_things.getItemThingTypes();
}

// The item type of a client id; null outside the client's start and stop.
ItemType* itemTypeByClientId(uint16 clientId)
{
    return g_things.findItemTypeByClientId(clientId).get();
}

} // namespace

Item::Item() = default;

Item::Item(const Item& other)
    : Thing(other), m_clientId(other.m_clientId), m_serverId(other.m_serverId),
      m_countOrSubType(other.m_countOrSubType), m_attributes(other.m_attributes),
      m_extras(other.m_extras ? new Extras(*other.m_extras) : nullptr)
{
}

Item::~Item()
{
    // Items inside items go one at a time: freed through their destructors in turn, a chain that a
    // script nests a hundred thousand deep would overflow the stack. An item held elsewhere too keeps
    // its own items; the last holder here takes them over before letting it go.
    if (!m_extras || m_extras->containerItems.empty()) return;
    std::vector<ItemPtr> pending = std::move(m_extras->containerItems);
    while (!pending.empty()) {
        const ItemPtr item = std::move(pending.back());
        pending.pop_back();
        if (!item || item->ref_count() != 1 || !item->m_extras) continue;
        std::vector<ItemPtr>& inside = item->m_extras->containerItems;
        pending.insert(pending.end(), std::make_move_iterator(inside.begin()), std::make_move_iterator(inside.end()));
        inside.clear();
    }
}

void* Item::operator new(std::size_t size)
{
    return ItemBlocks::allocate(size);
}

void Item::operator delete(void* p, std::size_t size) noexcept
{
    ItemBlocks::release(p, size);
}

// The first reference of each new item is taken without an atomic operation: maps make them by the
// million.
ItemPtr Item::create(int id, int countOrSubType)
{
    ItemPtr item = ItemPtr::adopt_new(new Item);
    item->Item::setId(static_cast<uint32>(id)); // named: no dispatch for the type known here
    item->setCount(countOrSubType);
    return item;
}

ItemPtr Item::createResolved(uint16 clientId, uint16 serverId, int countOrSubType)
{
    ItemPtr item = ItemPtr::adopt_new(new Item);
    item->m_clientId = clientId;
    item->m_serverId = serverId;
    item->m_countOrSubType = static_cast<uint16>(countOrSubType);
    return item;
}

void Item::renew(uint16 clientId, uint16 serverId)
{
    // A renewable item has no extras (quick loot flags, rarity) and no mark to reset.
    // As a new item: on no square yet, and nothing drawn of it before is its own.
    renewAt(clientId, serverId, 1, Position());
}

uint16 Item::serverIdOf(uint16 clientId)
{
    const ItemType* itemType = itemTypeByClientId(clientId);
    return itemType ? itemType->getServerId() : 0;
}

ItemPtr Item::createZub(int serverId)
{
    ItemPtr item = ItemPtr::adopt_new(new Item);
    // A script's id outside 16 bits names no server item; its low bits would name another one.
    item->setServerId(serverId >= 0 && serverId <= 0xFFFF ? static_cast<uint16>(serverId) : 0);
    return item;
}

ItemPtr Item::clone() const
{
    return ItemPtr::adopt_new(new Item(*this));
}

// --- ids ---

void Item::setId(uint32 id)
{
    if (id != 0 && id >= itemThingTypes().size()) id = 0;
    m_serverId = serverIdOf(static_cast<uint16>(id));
    m_clientId = static_cast<uint16>(id);
    ++m_drawStamp;
}

void Item::setServerId(uint16 serverId)
{
    if (serverId >= g_things.getItemTypesCount()) serverId = 0;
    const ItemTypePtr& itemType = g_things.getItemType(serverId);
    m_serverId = serverId;
    const uint16 clientId = itemType ? itemType->getClientId() : 0;
    m_clientId = clientId < itemThingTypes().size() ? clientId : 0;
    ++m_drawStamp;
}

bool Item::isValid() const
{
    return m_clientId != 0 && m_clientId < itemThingTypes().size();
}

const ThingTypePtr& Item::getThingType() const
{
    const ThingTypeList& types = itemThingTypes();
    if (m_clientId < types.size()) return types[m_clientId];
    return g_things.getThingType(m_clientId, ThingCategory::Item); // logs the stale id
}

ThingType* Item::rawGetThingType() const
{
    // setId keeps the id in range, but a smaller thing-type file may have been loaded since.
    const ThingTypeList& types = itemThingTypes();
    if (m_clientId < types.size() && types[m_clientId]) return types[m_clientId].get();
    return Thing::rawGetThingType();
}

std::string Item::getName() const
{
    const ItemType* itemType = itemTypeByClientId(m_clientId);
    return itemType ? itemType->getName() : std::string();
}

int Item::getCount() const
{
    return isStackable() ? m_countOrSubType : 1;
}

int Item::getSubType() const
{
    if (isSplash() || isFluidContainer()) return m_countOrSubType;
    return g_game.getClientVersion() < 860 ? 1 : 0;
}

// --- display and script values ---

Item::Extras& Item::extras()
{
    if (!m_extras) m_extras.reset(new Extras);
    return *m_extras;
}

std::string Item::getTooltip() const
{
    return m_extras ? m_extras->tooltip : std::string();
}

void Item::setTooltip(const std::string& tooltip)
{
    if (m_extras || !tooltip.empty()) extras().tooltip = tooltip;
}

std::string Item::getShader() const
{
    return m_extras ? m_extras->shader : std::string();
}

void Item::setShader(const std::string& shader)
{
    if (m_extras || !shader.empty()) extras().shader = shader;
    ++m_drawStamp;
}

Color Item::getColor() const
{
    return m_extras ? m_extras->color : Color::alpha;
}

// --- items inside ---

std::vector<ItemPtr> Item::getContainerItems() const
{
    return m_extras ? m_extras->containerItems : std::vector<ItemPtr>();
}

ItemPtr Item::getContainerItem(int index) const
{
    if (!m_extras || index < 0 || static_cast<size_t>(index) >= m_extras->containerItems.size()) return nullptr;
    return m_extras->containerItems[index];
}

void Item::addContainerItem(const ItemPtr& item)
{
    extras().containerItems.push_back(item);
}

void Item::addContainerItemIndexed(const ItemPtr& item, int index)
{
    if (!m_extras || index < 0 || static_cast<size_t>(index) >= m_extras->containerItems.size()) return;
    m_extras->containerItems[index] = item;
}

void Item::removeContainerItem(int index)
{
    addContainerItemIndexed(nullptr, index);
}

void Item::clearContainerItems()
{
    if (m_extras) m_extras->containerItems.clear();
}
