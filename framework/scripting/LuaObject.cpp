#include <framework/scripting/LuaInterfaceInternal.h>
#include <framework/scripting/LuaLayout.h>
#include <framework/scripting/LuaObject.h>
#include <framework/stdext/demangle.h>
#include <framework/stdext/recent_pairs.h>
#include <memory>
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

namespace {
// Pushes the field table kept under ref, or nothing and false when something else is there: a script
// can reach the registry (debug.getregistry) and put anything under the reference.
bool pushFieldsTable(lua_State* L, int ref)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    if (lua_istable(L, -1)) return true;
    lua_pop(L, 1);
    return false;
}

int readFieldProtected(lua_State* L)
{
    lua_gettable(L, 1);
    return 1;
}
int writeFieldProtected(lua_State* L)
{
    lua_settable(L, 1);
    return 0;
}

// Whether a read or write of the field table at `index` must run protected: a script can give the
// table a metatable (getFieldsTable) whose metamethods raise errors, and native code that no script
// called (a server message asking for its hook) has nothing around it to catch them.
bool needsProtection(lua_State* L, int index)
{
    if (luaThreadNativeCallDepth() > 0 || !lua_getmetatable(L, index)) return false;
    lua_pop(L, 1);
    return true;
}

// The field table at -2 and the key on top: the key is replaced by the value, nil after a logged error.
void readField(lua_State* L)
{
    if (!needsProtection(L, -2)) {
        lua_gettable(L, -2);
        return;
    }
    g_luaInterface.checkStack(3);
    lua_pushcfunction(L, &readFieldProtected);
    lua_pushvalue(L, -3);
    lua_pushvalue(L, -3);
    lua_remove(L, -4);
    const auto error = std::make_shared<std::string>();
    g_luaInterface.protectedCall(2, 1, error);
    if (luaTakeScriptFailure(error)) lua_pushnil(L);
}

// The field table at -3, the key and the value on top: both are taken; a failure is logged.
void writeField(lua_State* L)
{
    if (!needsProtection(L, -3)) {
        lua_settable(L, -3);
        return;
    }
    g_luaInterface.checkStack(2);
    lua_pushcfunction(L, &writeFieldProtected);
    lua_insert(L, -3);
    lua_pushvalue(L, -4);
    lua_insert(L, -3);
    const auto error = std::make_shared<std::string>();
    g_luaInterface.protectedCall(3, 0, error);
    luaTakeScriptFailure(error);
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
    if (!pushFieldsTable(L, m_fieldsTableRef)) return false;
    lua_pushlstring(L, key.data(), key.size());
    readField(L);
    bool found = !lua_isnil(L, -1);
    lua_pop(L, 2);
    return found;
}

void LuaObject::setField(const std::string& key)
{
    lua_State* L = g_luaInterface.getState();
    const bool live = m_fieldsTableRef != -1 && m_fieldsGeneration == luaStateGeneration();
    if (!live || !pushFieldsTable(L, m_fieldsTableRef)) {
        if (live) luaL_unref(L, LUA_REGISTRYINDEX, m_fieldsTableRef); // the fields kept there are lost
        lua_newtable(L);
        lua_pushvalue(L, -1);
        m_fieldsTableRef = luaL_ref(L, LUA_REGISTRYINDEX);
        m_fieldsGeneration = luaStateGeneration();
    }
    lua_insert(L, -2);
    // Keys with their length, here and in the reads: a script's key may hold zero bytes.
    lua_pushlstring(L, key.data(), key.size());
    lua_insert(L, -2);
    writeField(L);
    lua_pop(L, 1);
}

void LuaObject::getField(const std::string& key)
{
    lua_State* L = g_luaInterface.getState();
    if (m_fieldsTableRef == -1 || m_fieldsGeneration != luaStateGeneration()) {
        lua_pushnil(L);
        return;
    }
    if (!pushFieldsTable(L, m_fieldsTableRef)) {
        lua_pushnil(L);
        return;
    }
    lua_pushlstring(L, key.data(), key.size());
    readField(L);
    lua_remove(L, -2);
}

void LuaObject::pushFields()
{
    lua_State* L = g_luaInterface.getState();
    if (m_fieldsTableRef == -1 || m_fieldsGeneration != luaStateGeneration() || !pushFieldsTable(L, m_fieldsTableRef))
        lua_pushnil(L);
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
    // From the main thread's globals: a coroutine may have given itself others (setfenv(0, ...)).
    const std::string name = getClassName() + "_mt";
    g_luaInterface.checkStack(2);
    g_luaInterface.pushThreadEnvironment();
    if (g_luaInterface.isTable()) {
        g_luaInterface.getField(name);
        g_luaInterface.remove(-2);
    } else { // a script replaced what the registry holds for the main thread
        g_luaInterface.pop();
        g_luaInterface.getGlobal(name);
    }
    // Not cached: the class may still be bound later. A script may have put anything there; only a
    // table can become a metatable.
    if (!g_luaInterface.isTable()) return;
    g_luaInterface.pushValue();
    int ref = g_luaInterface.ref();
    classMetatables().emplace(std::type_index(typeInfo), ref);
    s_recentMetatableRefs.remember(&typeInfo, ref);
}
