// A bound member setter and getter called from a script, each beside a hand-written lua_CFunction
// doing the same work (check that the first argument is one of our objects of the class, read the
// number, call the member, push the result). The "ratio" counter is subject time / baseline time
// over the same number of runs (bench/support/Compare.h); both run 100 calls per iteration from one
// Lua loop.
#include <bench/support/Compare.h>
#include <bench/support/LuaChunks.h>
#include <framework/scripting/LuaInterfaceInternal.h>
#include <framework/scripting/LuaMemberBinder.h>
#include <framework/scripting/LuaObject.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

class BinderBenchItem : public LuaObject
{
public:
    void setX(int x) { m_x = x; }
    int getX() const { return m_x; }

private:
    int m_x = 0;
};

namespace {

using ItemPtr = stdext::shared_object_ptr<BinderBenchItem>;

// The hand-written side: our object userdata of the class at index, or null.
BinderBenchItem* itemAt(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) != sizeof(LuaObjectBox))
        return nullptr;
    auto* box = static_cast<LuaObjectBox*>(lua_touserdata(L, index));
    return box->owner == &g_luaObjectOwner ? dynamic_cast<BinderBenchItem*>(box->object) : nullptr;
}

// Counted: like the binding, the function holds a reference to the object for the duration of the
// member call (the member may run scripts that drop every other reference).
template<bool Counted>
int rawSetX(lua_State* L)
{
    lua_settop(L, 2);
    if (!lua_isnumber(L, 2) && !lua_isnil(L, 2))
        return luaL_error(L, "bad number");
    BinderBenchItem* item = itemAt(L, 1);
    if (!item)
        return luaL_error(L, "nil object");
    [[maybe_unused]] const ItemPtr hold = Counted ? item : nullptr;
    item->setX(static_cast<int>(lua_tointeger(L, 2)));
    return 0;
}

template<bool Counted>
int rawGetX(lua_State* L)
{
    lua_settop(L, 1);
    BinderBenchItem* item = itemAt(L, 1);
    if (!item)
        return luaL_error(L, "nil object");
    [[maybe_unused]] const ItemPtr hold = Counted ? item : nullptr;
    lua_pushinteger(L, item->getX());
    return 1;
}

struct Session
{
    Session()
    {
        g_lua.init();
        g_lua.bindClass<BinderBenchItem, LuaObject>();
        L = g_lua.getState();
        g_lua.pushShared(item);
        g_lua.setGlobal("item");

        g_lua.bindGlobal("setX", luabinder::bind_mem_fun(&BinderBenchItem::setX));
        g_lua.bindGlobal("getX", luabinder::bind_mem_fun(&BinderBenchItem::getX));
        const std::pair<const char*, lua_CFunction> raw[] = {{"rawSetX", rawSetX<true>},
                                                              {"rawGetX", rawGetX<true>},
                                                              {"bareSetX", rawSetX<false>},
                                                              {"bareGetX", rawGetX<false>}};
        for (const auto& [name, function] : raw) {
            lua_pushcfunction(L, function);
            lua_setglobal(L, name);
        }
    }
    ~Session() { g_lua.closeState(); }

    int chunk(const char* code) { return loopRef(L, code); }
    void run(int ref) { runChunk(L, ref); }

    lua_State* L = nullptr;
    ItemPtr item = stdext::make_shared_object<BinderBenchItem>();
};

// Goal: a bound call costs at most 1.3 times the hand-written one.
void runPair(benchmark::State& state, const char* subject, const char* baseline)
{
    Session s;
    const int subjectRef = s.chunk(subject);
    const int baselineRef = s.chunk(baseline);
    compare(state, [&] { s.run(subjectRef); }, [&] { s.run(baselineRef); }, 1.3);
    state.SetItemsProcessed(state.iterations() * 100);
}

const char* const setterLoop = "local f, o = %s, item for i = 1, 100 do f(o, i) end";
const char* const getterLoop = "local f, o, n = %s, item, 0 for i = 1, 100 do n = n + f(o) end";

std::string loopOf(const char* loop, const char* function)
{
    char text[128];
    std::snprintf(text, sizeof text, loop, function);
    return text;
}

// Against a hand-written function that holds the object as the binding does.
void BM_BoundSetter(benchmark::State& state)
{
    runPair(state, loopOf(setterLoop, "setX").c_str(), loopOf(setterLoop, "rawSetX").c_str());
}
BENCHMARK(BM_BoundSetter);

void BM_BoundGetter(benchmark::State& state)
{
    runPair(state, loopOf(getterLoop, "getX").c_str(), loopOf(getterLoop, "rawGetX").c_str());
}
BENCHMARK(BM_BoundGetter);

// Against one that takes no reference at all (unsafe when the member runs scripts).
void BM_BoundSetterVsUncounted(benchmark::State& state)
{
    runPair(state, loopOf(setterLoop, "setX").c_str(), loopOf(setterLoop, "bareSetX").c_str());
}
BENCHMARK(BM_BoundSetterVsUncounted);

void BM_BoundGetterVsUncounted(benchmark::State& state)
{
    runPair(state, loopOf(getterLoop, "getX").c_str(), loopOf(getterLoop, "bareGetX").c_str());
}
BENCHMARK(BM_BoundGetterVsUncounted);

} // namespace
