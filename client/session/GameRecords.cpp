/*
 * Turns store categories, store offers and imbuements into Lua tables, so that they can be passed
 * to scripts. Each luavalue_push overload leaves one table on top of the Lua stack and returns 1,
 * the number of values pushed. Fields are set on the table at the top, so whatever a step pushes
 * has to be taken off again before the next field.
 */
#include <client/session/GameRecords.h>
#include <client/world/Item.h>
#include <framework/scripting/LuaInterface.h>
#include <framework/scripting/LuaRecordFields.h>
#include <framework/scripting/LuaValueCasts.h>

namespace {

// Leaves an array of source tables on top of the stack for the caller to store; with no sources it
// is an empty table, not nil. It reserves no stack itself and relies on the caller's checkStack.
void pushSources(const std::vector<ImbuementSource>& sources)
{
    g_lua.createTable(static_cast<int>(sources.size()), 0);
    // Lua arrays start at 1: two sources land at indices 1 and 2.
    int index = 1;
    for (const ImbuementSource& source : sources) {
        g_lua.createTable(0, 2);
        luavalue_push(source.item);
        g_lua.setField("item");
        luarecord::setStringField("description", source.description);
        // Takes the finished source table off the stack and stores it in the array, which lies
        // just below it at -2.
        g_lua.rawSeti(index++, -2);
    }
}

} // namespace

int luavalue_push(const StoreCategoryRecord& category)
{
    // Two slots: the table and the field value being set.
    g_lua.checkStack(2);
    g_lua.createTable(0, 5);
    luarecord::setStringField("name", category.name);
    luarecord::setStringField("description", category.description);
    luarecord::setIntegerField("state", category.state);
    luarecord::setStringField("icon", category.icon);
    luarecord::setStringField("parent", category.parent);
    return 1;
}

int luavalue_push(const StoreOfferRecord& offer)
{
    g_lua.checkStack(2);
    // The sizes only preallocate room, here for six named fields; keep them in step when adding a
    // field.
    g_lua.createTable(0, 6);
    luarecord::setIntegerField("id", offer.id);
    luarecord::setStringField("name", offer.name);
    luarecord::setStringField("description", offer.description);
    luarecord::setIntegerField("price", offer.price);
    luarecord::setIntegerField("state", offer.state);
    luarecord::setStringField("icon", offer.icon);
    return 1;
}

int luavalue_push(const ImbuementRecord& imbuement)
{
    // Four slots for the deepest point, inside pushSources: the record, the sources array, one
    // source table and its field value.
    g_lua.checkStack(4);
    g_lua.createTable(0, 11);
    luarecord::setIntegerField("id", imbuement.id);
    luarecord::setStringField("name", imbuement.name);
    luarecord::setStringField("description", imbuement.description);
    luarecord::setStringField("group", imbuement.group);
    luarecord::setIntegerField("imageId", imbuement.imageId);
    luarecord::setIntegerField("duration", imbuement.duration);
    g_lua.pushBoolean(imbuement.premiumOnly);
    g_lua.setField("premiumOnly");
    pushSources(imbuement.sources);
    g_lua.setField("sources");
    luarecord::setIntegerField("cost", imbuement.cost);
    luarecord::setIntegerField("successRate", imbuement.successRate);
    luarecord::setIntegerField("protectionCost", imbuement.protectionCost);
    return 1;
}
