#include <client/session/GameRecords.h>
#include <client/world/Item.h>
#include <framework/scripting/LuaInterface.h>
#include <framework/scripting/LuaValueCasts.h>

namespace {

void setInt(const char* key, int32 value)
{
    g_lua.pushInteger(value);
    g_lua.setField(key);
}

void setString(const char* key, const std::string& value)
{
    g_lua.pushString(value);
    g_lua.setField(key);
}

void pushSources(const std::vector<ImbuementSource>& sources)
{
    g_lua.createTable(static_cast<int>(sources.size()), 0);
    int index = 1;
    for (const ImbuementSource& source : sources) {
        g_lua.createTable(0, 2);
        luavalue_push(source.item);
        g_lua.setField("item");
        setString("description", source.description);
        g_lua.rawSeti(index++, -2);
    }
}

} // namespace

int luavalue_push(const StoreCategoryRecord& category)
{
    g_lua.checkStack(2);
    g_lua.createTable(0, 5);
    setString("name", category.name);
    setString("description", category.description);
    setInt("state", category.state);
    setString("icon", category.icon);
    setString("parent", category.parent);
    return 1;
}

int luavalue_push(const StoreOfferRecord& offer)
{
    g_lua.checkStack(2);
    g_lua.createTable(0, 6);
    setInt("id", offer.id);
    setString("name", offer.name);
    setString("description", offer.description);
    setInt("price", offer.price);
    setInt("state", offer.state);
    setString("icon", offer.icon);
    return 1;
}

int luavalue_push(const ImbuementRecord& imbuement)
{
    g_lua.checkStack(4);
    g_lua.createTable(0, 11);
    setInt("id", imbuement.id);
    setString("name", imbuement.name);
    setString("description", imbuement.description);
    setString("group", imbuement.group);
    setInt("imageId", imbuement.imageId);
    setInt("duration", imbuement.duration);
    g_lua.pushBoolean(imbuement.premiumOnly);
    g_lua.setField("premiumOnly");
    pushSources(imbuement.sources);
    g_lua.setField("sources");
    setInt("cost", imbuement.cost);
    setInt("successRate", imbuement.successRate);
    setInt("protectionCost", imbuement.protectionCost);
    return 1;
}
