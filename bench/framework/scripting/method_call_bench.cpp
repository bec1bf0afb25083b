// Method calls as scripts write them, `obj:method(x)`, each beside a hand-written lua_CFunction doing
// the same work (the stack fitted, the number checked, the first argument checked to be one of our
// objects of the class, a reference held for the call, the member called) reached the cheapest way Lua
// offers: through a plain metatable whose __index is a table. 100 calls per run from one Lua loop.
//
// - BM_MethodCall*: the whole call on a bound object (the __index look-up that honours properties and
//   the object's own fields, then the bound function). Goal: at most 1.5 times the yardstick.
// - BM_BoundMethodCall: the bound function alone, reached through the same plain metatable as the
//   yardstick. Goal: at most 1.2.
// - BM_SingletonCall: `g_settings.setValue(x)` against the same call of a hand-written function in a
//   plain global table. Goal: at most 1.2.
#include <bench/support/Compare.h>
#include <bench/support/LuaChunks.h>
#include <framework/scripting/LuaInterfaceInternal.h>
#include <framework/scripting/LuaObject.h>
#include <framework/scripting/LuaRegistration.h>

#include <benchmark/benchmark.h>

class McItem : public LuaObject
{
public:
    void setX(int x) { m_x = x; }
    int getX() const { return m_x; }

private:
    int m_x = 0;
};

// Three levels below the item: its methods are found two method tables up.
class McBox : public McItem
{};
class McChest : public McBox
{};
class McCrate : public McChest
{};

class McSettings
{
public:
    void setValue(int value) { m_value = value; }

private:
    int m_value = 0;
};

namespace {

McSettings s_settings;

using ItemPtr = stdext::shared_object_ptr<McItem>;

// Our object userdata of the class at index, or null.
McItem* itemAt(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) != sizeof(LuaObjectBox))
        return nullptr;
    auto* box = static_cast<LuaObjectBox*>(lua_touserdata(L, index));
    return box->owner == &g_luaObjectOwner && box->object ? dynamic_cast<McItem*>(box->object) : nullptr;
}

int handSetX(lua_State* L)
{
    lua_settop(L, 2);
    if (!lua_isnumber(L, 2) && !lua_isnil(L, 2))
        return luaL_error(L, "bad number");
    McItem* item = itemAt(L, 1);
    if (!item)
        return luaL_error(L, "nil object");
    const ItemPtr hold = item; // the member may run scripts that drop every other reference
    item->setX(static_cast<int>(lua_tointeger(L, 2)));
    return 0;
}

int handGetX(lua_State* L)
{
    lua_settop(L, 1);
    McItem* item = itemAt(L, 1);
    if (!item)
        return luaL_error(L, "nil object");
    const ItemPtr hold = item;
    lua_pushinteger(L, item->getX());
    return 1;
}

int handSetValue(lua_State* L)
{
    lua_settop(L, 1);
    if (!lua_isnumber(L, 1) && !lua_isnil(L, 1))
        return luaL_error(L, "bad number");
    s_settings.setValue(static_cast<int>(lua_tointeger(L, 1)));
    return 0;
}

struct Session
{
    Session()
    {
        g_lua.init();
        g_lua.bindClass<McItem, LuaObject>();
        g_lua.bindClass<McBox, McItem>();
        g_lua.bindClass<McChest, McBox>();
        g_lua.bindClass<McCrate, McChest>();
        g_lua.bindMethod<McItem>("setX", &McItem::setX);
        g_lua.bindMethod<McItem>("getX", &McItem::getX);
        g_lua.newGlobalTable("g_settings");
        g_lua.bindSingletonMethod("g_settings", "setValue", &McSettings::setValue, &s_settings);
        L = g_lua.getState();

        setGlobalObject("item", item);
        setGlobalObject("crate", crate);
        setGlobalObject("busy", busy);
        // The busy item has a field table: a handler and a flag, as a widget has.
        luaL_dostring(L, "busy.onClick = function() end busy.visited = true");

        // The yardstick: our object userdata of the class, with a plain metatable whose __index is
        // a table of hand-written functions (and the class's finaliser, so the reference is released).
        lua_newtable(L);
        lua_pushcfunction(L, handSetX);
        lua_setfield(L, -2, "setX");
        lua_pushcfunction(L, handGetX);
        lua_setfield(L, -2, "getX");
        pushPlainObject(item);
        lua_setglobal(L, "plain");

        // The bound functions behind the same plain metatable.
        lua_newtable(L);
        lua_getglobal(L, "McItem");
        lua_getfield(L, -1, "setX");
        lua_setfield(L, -3, "setX");
        lua_pop(L, 1);
        pushPlainObject(item);
        lua_setglobal(L, "plainBound");

        lua_newtable(L);
        lua_pushcfunction(L, handSetValue);
        lua_setfield(L, -2, "setValue");
        lua_setglobal(L, "hand_settings");
    }
    ~Session() { g_lua.closeState(); }

    void setGlobalObject(const char* name, const LuaObjectPtr& object)
    {
        g_lua.pushShared(object);
        g_lua.setGlobal(name);
    }

    // Pops a method table; pushes the object with a plain metatable holding it as __index.
    void pushPlainObject(const LuaObjectPtr& object)
    {
        const int methods = lua_gettop(L);
        g_lua.pushShared(object);
        lua_newtable(L);
        lua_pushvalue(L, methods);
        lua_setfield(L, -2, "__index");
        lua_getmetatable(L, -2);
        lua_getfield(L, -1, "__gc");
        lua_setfield(L, -3, "__gc");
        lua_pop(L, 1);
        lua_setmetatable(L, -2);
        lua_remove(L, methods);
    }

    int chunk(const char* code) { return loopRef(L, code); }
    void run(int ref) { runChunk(L, ref); }

    lua_State* L = nullptr;
    ItemPtr item = stdext::make_shared_object<McItem>();
    ItemPtr crate = stdext::make_shared_object<McCrate>();
    ItemPtr busy = stdext::make_shared_object<McItem>();
};

void runPair(benchmark::State& state, const char* subject, const char* yardstick, double goal)
{
    Session s;
    const int subjectRef = s.chunk(subject);
    const int yardstickRef = s.chunk(yardstick);
    compare(state, [&] { s.run(subjectRef); }, [&] { s.run(yardstickRef); }, goal);
    state.SetItemsProcessed(state.iterations() * 100);
}

const char* const plainSetter = "local o = plain for i = 1, 100 do o:setX(i) end";

void BM_MethodCall(benchmark::State& state)
{
    runPair(state, "local o = item for i = 1, 100 do o:setX(i) end", plainSetter, 1.5);
}
BENCHMARK(BM_MethodCall);

void BM_MethodCallGetter(benchmark::State& state)
{
    runPair(state, "local o, n = item, 0 for i = 1, 100 do n = n + o:getX() end",
            "local o, n = plain, 0 for i = 1, 100 do n = n + o:getX() end", 1.5);
}
BENCHMARK(BM_MethodCallGetter);

// A method of a class three levels up, on an object of the derived class.
void BM_MethodCallInherited(benchmark::State& state)
{
    runPair(state, "local o = crate for i = 1, 100 do o:setX(i) end", plainSetter, 1.5);
}
BENCHMARK(BM_MethodCallInherited);

// An object with fields of its own (as most widgets have): they are looked at before the methods.
void BM_MethodCallWithFields(benchmark::State& state)
{
    runPair(state, "local o = busy for i = 1, 100 do o:setX(i) end", plainSetter, 1.5);
}
BENCHMARK(BM_MethodCallWithFields);

void BM_BoundMethodCall(benchmark::State& state)
{
    runPair(state, "local o = plainBound for i = 1, 100 do o:setX(i) end", plainSetter, 1.2);
}
BENCHMARK(BM_BoundMethodCall);

void BM_SingletonCall(benchmark::State& state)
{
    runPair(state, "for i = 1, 100 do g_settings.setValue(i) end", "for i = 1, 100 do hand_settings.setValue(i) end",
            1.2);
}
BENCHMARK(BM_SingletonCall);

} // namespace
