/*
 * Publishes items to scripts as a class on top of Thing, which must be registered first. Which
 * objects a method accepts depends on the C++ class that declares it, not on this table: a member
 * of Item needs an item, while a member of Thing also takes other things.
 */
#include <client/luaapi/ClientLuaApi.h>
#include <client/world/Item.h>

void clientapi::registerItem()
{
    ClassTable<Item, Thing> table;
    // Both factories are existing static functions, so no lambda is needed; changing their
    // parameters changes what scripts have to pass.
    table.staticFunction("create", &Item::create);
    table.staticFunction("createZub", &Item::createZub);
    table.bind(LUA_MEMBER(Item, clone));
    table.bind(LUA_MEMBER(Item, getContainerItems));
    table.bind(LUA_MEMBER(Item, getContainerItem));
    table.bind(LUA_MEMBER(Item, addContainerItem));
    // Separate from addContainerItem because the two cannot share one Lua name.
    table.bind(LUA_MEMBER(Item, addContainerItemIndexed));
    table.bind(LUA_MEMBER(Item, removeContainerItem));
    table.bind(LUA_MEMBER(Item, clearContainerItems));
    table.bind(LUA_MEMBER(Item, setCount));
    table.bind(LUA_MEMBER(Item, getCount));
    table.bind(LUA_MEMBER(Item, getSubType));
    table.bind(LUA_MEMBER(Item, getCountOrSubType));
    table.bind(LUA_MEMBER(Item, getId)); // the item's override: other things are refused here
    table.bind(LUA_MEMBER(Item, getServerId));
    table.bind(LUA_MEMBER(Item, getName));
    table.bind(LUA_MEMBER(Item, getDescription));
    table.bind(LUA_MEMBER(Item, getText));
    table.bind(LUA_MEMBER(Item, setDescription));
    table.bind(LUA_MEMBER(Item, setText));
    table.bind(LUA_MEMBER(Item, getUniqueId));
    table.bind(LUA_MEMBER(Item, getActionId));
    table.bind(LUA_MEMBER(Item, setUniqueId));
    table.bind(LUA_MEMBER(Item, setActionId));
    table.bind(LUA_MEMBER(Item, getTeleportDestination));
    table.bind(LUA_MEMBER(Item, setTeleportDestination));
    // Declared on Thing: any thing is accepted. isFluidContainer and getClothSlot have no Thing name.
    table.bind(LUA_MEMBER(Thing, isStackable));
    // Naming Thing rather than Item here states where the method is declared; the entry still
    // lands in the Item table.
    table.bind(LUA_MEMBER(Thing, isMarketable));
    table.bind(LUA_MEMBER(Thing, isFluidContainer));
    table.bind(LUA_MEMBER(Thing, getMarketData));
    table.bind(LUA_MEMBER(Thing, getClothSlot));
    table.bind(LUA_MEMBER(Item, getTooltip));
    table.bind(LUA_MEMBER(Item, setTooltip));
    table.bind(LUA_MEMBER(Item, getQuickLootFlags));
    table.bind(LUA_MEMBER(Item, setQuickLootFlags));
    table.bind(LUA_MEMBER(Item, setShader));
    table.bind(LUA_MEMBER(Item, getRarityId));
    table.bind(LUA_MEMBER(Item, setRarityId));
    table.bind(LUA_MEMBER(Item, getShader));
    table.bind(LUA_MEMBER(Item, setCustomAttribute));
    table.bind(LUA_MEMBER(Item, getCustomAttribute));
}
