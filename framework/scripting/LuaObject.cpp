#include <framework/scripting/LuaInterfaceInternal.h>
#include <framework/scripting/LuaLayout.h>
#include <framework/scripting/LuaObject.h>
#include <framework/stdext/demangle.h>
#include <framework/stdext/recent_pairs.h>
#include <typeindex>
#include <unordered_map>

namespace {
// Registry references of the "<class>_mt" tables by dynamic type; emptied when the state closes.
std::unordered_map<std::type_index, int>& classMetatables()
{
    static std::unordered_map<std::type_index, int> cache;
    return cache;
}

// The classes pushed lately, checked before the map: events come in runs of a few classes.
stdext::recent_pairs<const std::type_info*, int> s_recentMetatableRefs;

// The registry reference of the type's cached class metatable, -1 while none is cached.
int cachedMetatableRef(const std::type_info& typeInfo)
{
    if (const int* ref = s_recentMetatableRefs.find(&typeInfo)) return *ref;
    auto& cache = classMetatables();
    auto it = cache.find(std::type_index(typeInfo));
    if (it == cache.end()) return -1;
    s_recentMetatableRefs.remember(&typeInfo, it->second);
    return it->second;
}
} // namespace

void luaClearObjectCaches()
{
    classMetatables().clear();
    s_recentMetatableRefs.clear();
    luaClearClassIndexes();
}

LuaObject::~LuaObject()
{
    if (m_fieldsTableRef == -1) return;
    int ref = m_fieldsTableRef;
    int generation = m_fieldsGeneration;
    // The registry belongs to the thread owning the state: a last reference dropped elsewhere
    // hands the release over instead of touching Lua concurrently.
    g_luaInterface.runOnOwnerThread([ref, generation]() {
        if (g_luaInterface.isOpen() && generation == luaStateGeneration()) g_luaInterface.unref(ref);
    });
}

bool LuaObject::hasField(const std::string& key)
{
    if (m_fieldsTableRef == -1 || m_fieldsGeneration != luaStateGeneration() || !g_luaInterface.isOpen()) return false;
    lua_State* L = g_luaInterface.getState();
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_fieldsTableRef);
    lua_pushlstring(L, key.data(), key.size());
    lua_gettable(L, -2);
    bool found = !lua_isnil(L, -1);
    lua_pop(L, 2);
    return found;
}

void LuaObject::setField(const std::string& key)
{
    lua_State* L = g_luaInterface.getState();
    if (m_fieldsTableRef == -1 || m_fieldsGeneration != luaStateGeneration()) {
        lua_newtable(L);
        m_fieldsTableRef = luaL_ref(L, LUA_REGISTRYINDEX);
        m_fieldsGeneration = luaStateGeneration();
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_fieldsTableRef);
    lua_insert(L, -2);
    // Keys with their length, here and in the reads: a script's key may hold zero bytes.
    lua_pushlstring(L, key.data(), key.size());
    lua_insert(L, -2);
    lua_settable(L, -3);
    lua_pop(L, 1);
}

void LuaObject::getField(const std::string& key)
{
    lua_State* L = g_luaInterface.getState();
    if (m_fieldsTableRef == -1 || m_fieldsGeneration != luaStateGeneration()) {
        lua_pushnil(L);
        return;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_fieldsTableRef);
    lua_pushlstring(L, key.data(), key.size());
    lua_gettable(L, -2);
    lua_remove(L, -2);
}

void LuaObject::pushFields()
{
    lua_State* L = g_luaInterface.getState();
    if (m_fieldsTableRef == -1 || m_fieldsGeneration != luaStateGeneration())
        lua_pushnil(L);
    else
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_fieldsTableRef);
}

void LuaObject::releaseFields()
{
    if (m_fieldsTableRef != -1 && m_fieldsGeneration == luaStateGeneration()) g_luaInterface.unref(m_fieldsTableRef);
    m_fieldsTableRef = -1;
}

std::string LuaObject::getClassName() const
{
    // Demangling costs: keep the name per dynamic type (per thread, so no lock is needed).
    thread_local std::unordered_map<std::type_index, std::string> names;
    std::type_index type(typeid(*this));
    auto it = names.find(type);
    if (it == names.end()) {
        const char* name = stdext::demangle_name(typeid(*this).name());
        if (*name == '*') ++name;
        it = names.emplace(type, name).first;
    }
    return it->second;
}

const void* luaKnownClassMetatable(const LuaObject& object)
{
    const int ref = cachedMetatableRef(typeid(object));
    if (ref == -1)
        return nullptr;
    const lualayout::Value* metatable = lualayout::rawGetArray(lualayout::registry(), ref);
    return metatable && metatable->tt == LUA_TTABLE ? metatable->gc : nullptr;
}

void LuaObject::classMetatable()
{
    const std::type_info& typeInfo = typeid(*this);
    if (const int cached = cachedMetatableRef(typeInfo); cached != -1) {
        g_luaInterface.pushRef(cached);
        if (g_luaInterface.isTable()) return;
        // A script that reached the registry (debug.getregistry) put something else there: look again.
        g_luaInterface.pop();
        classMetatables().erase(std::type_index(typeInfo));
        s_recentMetatableRefs.clear();
    }
    g_luaInterface.getGlobal(getClassName() + "_mt");
    // Not cached: the class may still be bound later. A script may have put anything there; only a
    // table can become a metatable.
    if (!g_luaInterface.isTable()) return;
    g_luaInterface.pushValue();
    int ref = g_luaInterface.ref();
    classMetatables().emplace(std::type_index(typeInfo), ref);
    s_recentMetatableRefs.remember(&typeInfo, ref);
}
