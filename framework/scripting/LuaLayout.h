#pragma once

// Private to the scripting layer: direct reads of the Lua library's own structures, for the hot path
// of script method calls (LuaObjectIndex.cpp) and of object arguments.
// - Table watch: Lua 5.1 gives a table no version, but every store into it (assignment, rawset,
//   rawseti, a function definition, the table library) resets the table's byte of cached metamethod
//   absences, whose top bit Lua itself never sets. A watcher sets that bit; found still set later,
//   no store happened since.
// - The stack of the running C function, the values on it and the header of a full userdata.
// This is Lua 5.1.5's private layout: checkLayout verifies every read on each new state against the
// public API, and while it does not hold usable() is false and no caller reads anything directly.
// Thread: the thread owning the state.
#include <lua.hpp>

#include <cstddef>

namespace lualayout {

// Set by checkLayout, once per state.
extern bool g_usable;
extern const void* g_registry;

inline bool usable()
{
    return g_usable;
}

// A value on the stack or in a table: its payload and its type tag (LUA_TNIL ...).
struct Value
{
    union
    {
        void* gc; // strings, tables, functions, full userdata, threads
        void* p;  // light userdata
        double n;
        int b;
    };
    int tt;
};

// --- tables (the pointer is lua_topointer of the table): the collector's link, the type and mark
// bytes, then the flags; the metatable pointer after the flags and the node size ---
inline unsigned char& flagsOf(const void* table)
{
    return *(static_cast<unsigned char*>(const_cast<void*>(table)) + sizeof(void*) + 2);
}
inline const void* metatableOf(const void* table)
{
    return *reinterpret_cast<const void* const*>(static_cast<const char*>(table) + 2 * sizeof(void*));
}

constexpr unsigned char kUnchanged = 0x80;

inline void mark(const void* table)
{
    flagsOf(table) |= kUnchanged;
}
inline bool unchanged(const void* table)
{
    return (flagsOf(table) & kUnchanged) != 0;
}

// The value under a string key (the payload of a string value), raw; null when there is none. The
// node part: a power of two of nodes (value, key, next in the chain), the string's hash picks the first.
inline const Value* rawGetString(const void* table, const void* string)
{
    struct Node
    {
        Value value;
        Value key;
        const Node* next;
    };
    const auto* t = static_cast<const char*>(table);
    const unsigned hash = *reinterpret_cast<const unsigned*>(static_cast<const char*>(string) + sizeof(void*) + 4);
    const std::size_t mask = (std::size_t{1} << static_cast<unsigned char>(t[sizeof(void*) + 3])) - 1;
    const Node* node = *reinterpret_cast<const Node* const*>(t + 4 * sizeof(void*)) + (hash & mask);
    do {
        if (node->key.tt == LUA_TSTRING && node->key.gc == string)
            return node->value.tt == LUA_TNIL ? nullptr : &node->value;
        node = node->next;
    } while (node);
    return nullptr;
}

// The value under integer key n when n falls in the table's array part and the value is not nil;
// else null, and the API must be asked. The array part: a pointer after the metatable, its size (an
// int) after the node, the last free node and the collector's list.
inline const Value* rawGetArray(const void* table, int n)
{
    const auto* t = static_cast<const char*>(table);
    const int size = *reinterpret_cast<const int*>(t + 7 * sizeof(void*));
    if (n < 1 || n > size)
        return nullptr;
    const Value* value = *reinterpret_cast<const Value* const*>(t + 3 * sizeof(void*)) + (n - 1);
    return value->tt == LUA_TNIL ? nullptr : value;
}

// The registry's table (where references are kept).
inline const void* registry()
{
    return g_registry;
}

// --- full userdata: the header in front of the block that lua_touserdata returns ---
constexpr std::size_t kUserdataHeader = 5 * sizeof(void*);

inline const void* userdataBlock(const Value& v)
{
    return static_cast<const char*>(v.gc) + kUserdataHeader;
}
inline std::size_t userdataSize(const void* block)
{
    return *reinterpret_cast<const std::size_t*>(static_cast<const char*>(block) - sizeof(void*));
}
inline const void* userdataMetatable(const void* block)
{
    return *reinterpret_cast<const void* const*>(static_cast<const char*>(block) - 3 * sizeof(void*));
}

// --- the stack of the running function: its first argument and the first free slot (a C function
// has LUA_MINSTACK free slots) ---
inline Value* stackBase(lua_State* L)
{
    return *reinterpret_cast<Value**>(reinterpret_cast<char*>(L) + 3 * sizeof(void*));
}
inline Value*& stackTop(lua_State* L)
{
    return *reinterpret_cast<Value**>(reinterpret_cast<char*>(L) + 2 * sizeof(void*));
}
// Pushes a copy of a value that something else keeps alive (no barrier: the stack is always scanned).
inline void push(lua_State* L, const Value& v)
{
    *stackTop(L)++ = v;
}
// lua_settop(L, n) for 0 <= n <= the number of values: nothing to fill with nil.
inline void shrinkTo(lua_State* L, int n)
{
    stackTop(L) = stackBase(L) + n;
}

// --- the running C function (below its first argument): the block of its first upvalue when that
// is a full userdata, else null ---
inline const void* upvalueBlock(lua_State* L)
{
    const char* closure = static_cast<const char*>(stackBase(L)[-1].gc);
    const bool cClosure = closure[sizeof(void*) + 2] != 0;
    const bool hasUpvalue = static_cast<unsigned char>(closure[sizeof(void*) + 3]) > 0;
    if (!cClosure || !hasUpvalue)
        return nullptr;
    const Value& upvalue = *reinterpret_cast<const Value*>(closure + 5 * sizeof(void*));
    return upvalue.tt == LUA_TUSERDATA ? userdataBlock(upvalue) : nullptr;
}

// Checks the layout on the state (leaves its stack as it was) and sets usable().
void checkLayout(lua_State* L);
// Tests turn the direct reads off to run the plain roads.
void setUsable(bool usable);

} // namespace lualayout
