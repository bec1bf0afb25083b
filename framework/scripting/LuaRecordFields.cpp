#include <framework/scripting/LuaRecordFields.h>

#include <framework/scripting/LuaException.h>
#include <framework/scripting/LuaInterfaceInternal.h>
#include <framework/scripting/LuaLayout.h>
#include <framework/scripting/LuaValueCasts.h>
#include <framework/stdext/format.h>

namespace {

int indexedGet(lua_State* L)
{
    lua_gettable(L, 1);
    return 1;
}

} // namespace

namespace luarecord {

void pushField(int table, const char* key)
{
    lua_State* L = g_lua.getState();
    if (table < 0 && table > LUA_REGISTRYINDEX)
        table = lua_gettop(L) + table + 1;
    g_lua.checkStack(4);

    lua_pushstring(L, key);
    lua_rawget(L, table);
    if (!lua_isnil(L, -1) || !lua_getmetatable(L, table))
        return;
    lua_pushliteral(L, "__index");
    lua_rawget(L, -2);
    const bool indexed = !lua_isnil(L, -1);
    lua_pop(L, 2);
    if (!indexed)
        return;

    lua_pop(L, 1);
    lua_pushcfunction(L, indexedGet);
    lua_pushvalue(L, table);
    lua_pushstring(L, key);
    if (lua_pcall(L, 2, 1, 0) != 0) {
        const char* text = lua_tostring(L, -1);
        std::string message = stdext::format("unable to read the field '%s' of a table: %s", key,
                                             text ? std::string(text) : std::string(luaL_typename(L, -1)));
        lua_pop(L, 1);
        throw LuaException(message, 0);
    }
}

long long integerField(int table, const char* key)
{
    pushField(table, key);
    long long value = 0;
    luavalue_cast(-1, value);
    lua_pop(g_lua.getState(), 1);
    return value;
}

std::string stringField(int table, const char* key)
{
    pushField(table, key);
    std::string value;
    luavalue_cast(-1, value);
    lua_pop(g_lua.getState(), 1);
    return value;
}

void setIntegerField(const char* key, long long value)
{
    g_lua.pushInteger(value);
    g_lua.setField(key);
}

void setStringField(const char* key, const std::string& value)
{
    g_lua.pushString(value);
    g_lua.setField(key);
}

// --- interned keys ---

RecordKeys::RecordKeys(std::initializer_list<const char*> names) : m_names(names) {}

void RecordKeys::pushKey(int key)
{
    lua_State* L = g_lua.getState();
    if (m_generation != luaStateGeneration()) {
        // A new state: the references taken in the one before are void.
        m_refs.clear();
        for (const char* name : m_names) {
            lua_pushstring(L, name);
            m_refs.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
        }
        m_generation = luaStateGeneration();
    }
    // The interned name read straight from the registry; the API when a script put something else there.
    if (lualayout::usable()) {
        const lualayout::Value* name = lualayout::rawGetArray(lualayout::registry(), m_refs[size_t(key)]);
        if (name && name->tt == LUA_TSTRING) {
            lualayout::push(L, *name);
            return;
        }
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_refs[size_t(key)]);
    // Only a string can be a key here: nil or NaN in the slot would raise a Lua error, which ends the
    // program when no script called in. The name itself takes its place (not stored back: the slot may
    // have been handed to another reference since).
    if (lua_type(L, -1) != LUA_TSTRING) {
        lua_pop(L, 1);
        lua_pushstring(L, m_names[size_t(key)]);
    }
}

void RecordKeys::pushIntegers(std::initializer_list<long long> values)
{
    lua_State* L = g_lua.getState();
    g_lua.checkStack(3); // the table, then one key and its value at a time
    lua_createtable(L, 0, static_cast<int>(values.size()));
    int key = 0;
    for (const long long value : values) {
        pushKey(key++);
        lua_pushinteger(L, static_cast<lua_Integer>(value));
        lua_rawset(L, -3);
    }
}

void RecordKeys::setInteger(int key, long long value)
{
    lua_State* L = g_lua.getState();
    g_lua.checkStack(2);
    pushKey(key);
    lua_pushinteger(L, static_cast<lua_Integer>(value));
    lua_rawset(L, -3);
}

void RecordKeys::setString(int key, const std::string& value)
{
    lua_State* L = g_lua.getState();
    g_lua.checkStack(2);
    pushKey(key);
    lua_pushlstring(L, value.data(), value.size());
    lua_rawset(L, -3);
}

RecordKeys::Reader::Reader(RecordKeys& keys, int table) : m_keys(keys)
{
    lua_State* L = g_lua.getState();
    m_table = table < 0 && table > LUA_REGISTRYINDEX ? lua_gettop(L) + table + 1 : table;
    g_lua.checkStack(4);
    // Without a metatable no script code can run for a look-up: plain raw reads.
    m_plain = !lua_getmetatable(L, m_table);
    if (!m_plain) lua_pop(L, 1);
}

long long RecordKeys::Reader::integer(int key) const
{
    if (!m_plain) return integerField(m_table, m_keys.m_names[size_t(key)]);
    m_keys.pushKey(key);
    lua_State* L = g_lua.getState();
    lua_rawget(L, m_table);
    long long value = 0;
    luavalue_cast(-1, value);
    lua_pop(L, 1);
    return value;
}

std::string RecordKeys::Reader::text(int key) const
{
    if (!m_plain) return stringField(m_table, m_keys.m_names[size_t(key)]);
    m_keys.pushKey(key);
    lua_State* L = g_lua.getState();
    lua_rawget(L, m_table);
    std::string value;
    luavalue_cast(-1, value);
    lua_pop(L, 1);
    return value;
}

} // namespace luarecord
