#pragma once

// Containers as Lua tables: sequences as arrays 1..n (a nil element leaves a hole), maps as keyed
// tables, tuples as arrays. Casts walk a table in Lua's traversal order; an element that does not
// convert is skipped; a value that is not a table fails and leaves out untouched.
// Thread: only the thread that owns the Lua state. Include only where containers cross.
#include <framework/scripting/LuaInterface.h>
#include <framework/scripting/LuaValueCasts.h>

#include <deque>
#include <list>
#include <map>
#include <set>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

// Declared first so that nested containers and tuples inside containers find each other.
template<typename T, typename A> int luavalue_push(const std::vector<T, A>& vec);
template<typename T, typename A> int luavalue_push(const std::list<T, A>& list);
template<typename T, typename A> int luavalue_push(const std::deque<T, A>& deque);
template<typename T, typename C, typename A> int luavalue_push(const std::set<T, C, A>& set);
template<typename K, typename V, typename C, typename A> int luavalue_push(const std::map<K, V, C, A>& map);
template<typename... Ts> int luavalue_push(const std::tuple<Ts...>& tuple);
template<typename T, typename A> bool luavalue_cast(int index, std::vector<T, A>& vec);
template<typename T, typename A> bool luavalue_cast(int index, std::list<T, A>& list);
template<typename T, typename A> bool luavalue_cast(int index, std::deque<T, A>& deque);
template<typename T, typename C, typename A> bool luavalue_cast(int index, std::set<T, C, A>& set);
template<typename K, typename V, typename C, typename A> bool luavalue_cast(int index, std::map<K, V, C, A>& map);

namespace luacasts {

template<typename Seq>
int pushSequence(const Seq& seq)
{
    g_lua.checkStack(3);
    g_lua.createTable(static_cast<int>(seq.size()), 0);
    int i = 1;
    for (const auto& element : seq) {
        luavalue_push(element);
        g_lua.rawSeti(i++, -2);
    }
    return 1;
}

template<typename Map>
int pushMap(const Map& map)
{
    g_lua.checkStack(4);
    g_lua.newTable();
    for (const auto& [key, value] : map) {
        // A key that reaches Lua as nil (the invalid position, a null object) or NaN cannot index
        // a table: such an entry is left out.
        if constexpr (std::is_floating_point_v<std::decay_t<decltype(key)>>) {
            if (key != key)
                continue;
        }
        luavalue_push(key);
        if (g_lua.isNil()) {
            g_lua.pop();
            continue;
        }
        luavalue_push(value);
        g_lua.rawSet(-3);
    }
    return 1;
}

// Walks the table at index, calling visit() with the value on top of the stack (the key below it).
template<typename Visit>
bool walkTable(int index, Visit visit)
{
    if (!g_lua.isTable(index))
        return false;
    if (index < 0 && -index <= g_lua.stackSize())
        index = g_lua.stackSize() + index + 1; // keep pointing at the table while the walk pushes
    g_lua.checkStack(4);
    g_lua.pushNil();
    const int table = index;
    while (g_lua.next(table)) {
        visit();
        g_lua.pop();
    }
    return true;
}

template<typename Seq, typename Append>
bool castSequence(int index, Seq& out, Append append)
{
    Seq result;
    if (!walkTable(index, [&] {
            typename Seq::value_type value{};
            if (luavalue_cast(-1, value))
                append(result, std::move(value));
        }))
        return false;
    out = std::move(result);
    return true;
}

} // namespace luacasts

// --- sequences ---
template<typename T, typename A>
int luavalue_push(const std::vector<T, A>& vec) { return luacasts::pushSequence(vec); }
template<typename T, typename A>
int luavalue_push(const std::list<T, A>& list) { return luacasts::pushSequence(list); }
template<typename T, typename A>
int luavalue_push(const std::deque<T, A>& deque) { return luacasts::pushSequence(deque); }
template<typename T, typename C, typename A>
int luavalue_push(const std::set<T, C, A>& set) { return luacasts::pushSequence(set); }

template<typename T, typename A>
bool luavalue_cast(int index, std::vector<T, A>& vec)
{
    return luacasts::castSequence(index, vec, [](auto& seq, T&& v) { seq.push_back(std::move(v)); });
}
template<typename T, typename A>
bool luavalue_cast(int index, std::list<T, A>& list)
{
    return luacasts::castSequence(index, list, [](auto& seq, T&& v) { seq.push_back(std::move(v)); });
}
template<typename T, typename A>
bool luavalue_cast(int index, std::deque<T, A>& deque)
{
    return luacasts::castSequence(index, deque, [](auto& seq, T&& v) { seq.push_back(std::move(v)); });
}
template<typename T, typename C, typename A>
bool luavalue_cast(int index, std::set<T, C, A>& set)
{
    return luacasts::castSequence(index, set, [](auto& seq, T&& v) { seq.insert(std::move(v)); });
}

// --- maps: pushed in key order; read with the key converted from a copy (next() needs the original) ---
template<typename K, typename V, typename C, typename A>
int luavalue_push(const std::map<K, V, C, A>& map) { return luacasts::pushMap(map); }

template<typename K, typename V, typename C, typename A>
bool luavalue_cast(int index, std::map<K, V, C, A>& map)
{
    std::map<K, V, C, A> result;
    if (!luacasts::walkTable(index, [&] {
            K key{};
            V value{};
            g_lua.pushValue(-2);
            const bool keyOk = luavalue_cast(-1, key);
            g_lua.pop();
            if (keyOk && luavalue_cast(-1, value))
                result.insert_or_assign(std::move(key), std::move(value));
        }))
        return false;
    map = std::move(result);
    return true;
}

// --- tuples: arrays of their elements (element 0 at index 1) ---
template<typename... Ts>
int luavalue_push(const std::tuple<Ts...>& tuple)
{
    g_lua.checkStack(3);
    g_lua.createTable(static_cast<int>(sizeof...(Ts)), 0);
    std::apply(
        [](const Ts&... elements) {
            int i = 1;
            ((luavalue_push(elements), g_lua.rawSeti(i++, -2)), ...);
        },
        tuple);
    return 1;
}

// Compiled once in LuaValueCasts.cpp: the containers most bindings use.
extern template int luavalue_push(const std::vector<std::string>&);
extern template int luavalue_push(const std::vector<int>&);
extern template int luavalue_push(const std::vector<unsigned int>&);
extern template int luavalue_push(const std::list<std::string>&);
extern template int luavalue_push(const std::set<int>&);
extern template int luavalue_push(const std::map<std::string, std::string>&);
extern template bool luavalue_cast(int, std::vector<std::string>&);
extern template bool luavalue_cast(int, std::set<std::string>&);
extern template bool luavalue_cast(int, std::map<std::string, std::string>&);
