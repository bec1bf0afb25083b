// A bound member setter and getter called from a script, each beside a hand-written lua_CFunction
// doing the same work (check that the first argument is one of our objects of the class, read the
// number, call the member, push the result). The "ratio" counter is subject time / baseline time
// over the same number of runs; both run 100 calls per iteration from one Lua loop.
#include <framework/scripting/LuaBinder.h>
#include <framework/scripting/LuaException.h>
#include <framework/scripting/LuaInterfaceInternal.h>
#include <framework/scripting/LuaObject.h>

#include <benchmark/benchmark.h>

#include <chrono>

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

template<class F>
double secondsFor(F&& f, int64_t runs)
{
    auto start = std::chrono::steady_clock::now();
    for (int64_t i = 0; i < runs; ++i)
        f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template<class Subject, class Baseline>
void compare(benchmark::State& state, Subject&& subject, Baseline&& baseline)
{
    for (auto _ : state)
        subject();
    const int64_t runs = std::max<int64_t>(state.iterations(), 1000);
    secondsFor(baseline, runs / 10); // warm up
    state.counters["ratio"] = secondsFor(subject, runs) / secondsFor(baseline, runs);
    state.SetItemsProcessed(state.iterations() * 100);
}

// The member call as the member binders make it: a nil (or foreign-class) object is refused.
template<typename M>
struct MemberCall
{
    M member;
    template<typename... A>
    auto operator()(const ItemPtr& item, const A&... args) const
    {
        if (!item)
            throw LuaException("failed to call a member function because the passed object is nil", -1);
        return (item.get()->*member)(args...);
    }
};

// The hand-written side: our object userdata of the class at index, or null.
BinderBenchItem* itemAt(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index))
        return nullptr;
    lua_pushlightuserdata(L, &g_luaObjectTag);
    lua_rawget(L, -2);
    const bool ours = lua_toboolean(L, -1) != 0;
    lua_pop(L, 2);
    return ours ? dynamic_cast<BinderBenchItem*>(static_cast<LuaObjectBox*>(lua_touserdata(L, index))->object) : nullptr;
}

int rawSetX(lua_State* L)
{
    lua_settop(L, 2);
    if (!lua_isnumber(L, 2) && !lua_isnil(L, 2))
        return luaL_error(L, "bad number");
    BinderBenchItem* item = itemAt(L, 1);
    if (!item)
        return luaL_error(L, "nil object");
    item->setX(static_cast<int>(lua_tointeger(L, 2)));
    return 0;
}

int rawGetX(lua_State* L)
{
    lua_settop(L, 1);
    BinderBenchItem* item = itemAt(L, 1);
    if (!item)
        return luaL_error(L, "nil object");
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

        using Setter = std::function<void(const ItemPtr&, const int&)>;
        using Getter = std::function<int(const ItemPtr&)>;
        g_lua.bindGlobal("setX", luabinder::bind_fun_specializer<void, Setter, std::tuple<ItemPtr, int>>(
                                     Setter(MemberCall<void (BinderBenchItem::*)(int)>{&BinderBenchItem::setX})));
        g_lua.bindGlobal("getX", luabinder::bind_fun_specializer<int, Getter, std::tuple<ItemPtr>>(
                                     Getter(MemberCall<int (BinderBenchItem::*)() const>{&BinderBenchItem::getX})));
        lua_pushcfunction(L, rawSetX);
        lua_setglobal(L, "rawSetX");
        lua_pushcfunction(L, rawGetX);
        lua_setglobal(L, "rawGetX");
    }
    ~Session() { g_lua.closeState(); }

    int chunk(const char* code)
    {
        luaL_loadstring(L, code);
        return g_lua.ref();
    }
    void run(int ref)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_call(L, 0, 0);
    }

    lua_State* L = nullptr;
    ItemPtr item = stdext::make_shared_object<BinderBenchItem>();
};

void BM_BoundSetter(benchmark::State& state)
{
    Session s;
    const int subject = s.chunk("local f, o = setX, item for i = 1, 100 do f(o, i) end");
    const int baseline = s.chunk("local f, o = rawSetX, item for i = 1, 100 do f(o, i) end");
    compare(state, [&] { s.run(subject); }, [&] { s.run(baseline); });
}
BENCHMARK(BM_BoundSetter);

void BM_BoundGetter(benchmark::State& state)
{
    Session s;
    const int subject = s.chunk("local f, o, n = getX, item, 0 for i = 1, 100 do n = n + f(o) end");
    const int baseline = s.chunk("local f, o, n = rawGetX, item, 0 for i = 1, 100 do n = n + f(o) end");
    compare(state, [&] { s.run(subject); }, [&] { s.run(baseline); });
}
BENCHMARK(BM_BoundGetter);

} // namespace
