// Class tables, boxed native functions, object userdata and their metamethods.
#include <algorithm>
#include <framework/scripting/LuaException.h>
#include <framework/scripting/LuaInterfaceInternal.h>
#include <framework/scripting/LuaObject.h>
#include <framework/scripting/LuaLayout.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/format.h>
#include <new>
#include <vector>

const char g_luaObjectOwner = 0;

namespace {
int s_liveNativeFunctions = 0;
int s_liveObjectUserdata = 0;

// Object boxes pushed while the state closes and not finalised yet; only compared, never read.
struct LateBox
{
    const LuaObjectBox* box;
    LuaObject* object;
};
bool s_stateClosing = false;
std::vector<LateBox> s_lateBoxes;

const char* const NilObjectError = "failed to call a member function because the passed object is nil";
} // namespace

int LuaInterface::liveNativeFunctions()
{
    return s_liveNativeFunctions;
}
int LuaInterface::liveObjectUserdata()
{
    return s_liveObjectUserdata;
}

void LuaInterface::bindClass(const std::string& className, const std::string& baseClass)
{
    checkStack(8);
    const int methods = lua_gettop(m_L) + 1;
    const int fieldMethods = methods + 1;
    const int metatable = methods + 2;

    newTable();
    pushValue(methods);
    setGlobal(className);
    newTable();
    pushValue(fieldMethods);
    setGlobal(className + "_fieldmethods");
    newTable();
    pushValue(metatable);
    setGlobal(className + "_mt");

    lua_pushcfunction(m_L, &LuaInterface::objectIndex);
    setField("__index", metatable);
    luaWatchClassMetatable(m_L, metatable);
    pushNative(&LuaInterface::metaNewIndex);
    setField("__newindex", metatable);
    pushNative(&LuaInterface::metaEq);
    setField("__eq", metatable);
    pushNative(&LuaInterface::metaGc);
    setField("__gc", metatable);
    pushValue(methods);
    setField("methods", metatable);
    pushValue(fieldMethods);
    setField("fieldmethods", metatable);

    if (!className.empty() && className != "LuaObject") {
        newTable();
        getGlobal(baseClass);
        setField("__index");
        setMetatable(methods);
        newTable();
        getGlobal(baseClass + "_fieldmethods");
        setField("__index");
        setMetatable(fieldMethods);
    }
    pop(3);
}

namespace {
void storeFunction(LuaInterface& lua, const std::string& table, const std::string& name,
                   const LuaNativeFunction& function)
{
    lua.getGlobal(table);
    if (!lua.isTable()) {
        lua.pop();
        // A registration-order fault: say which table is missing instead of a Lua panic.
        lua.raise(stdext::format("unable to register '%s': global table '%s' does not exist", name, table));
    }
    lua.pushNative(function);
    lua.setField(name);
    lua.pop();
}
} // namespace

void LuaInterface::addMemberFunction(const std::string& className, const std::string& name,
                                     const LuaNativeFunction& function)
{
    storeFunction(*this, className, name, function);
}

void LuaInterface::addStaticFunction(const std::string& global, const std::string& name,
                                     const LuaNativeFunction& function)
{
    storeFunction(*this, global, name, function);
}

void LuaInterface::bindGlobal(const std::string& name, const LuaNativeFunction& function)
{
    pushNative(function);
    setGlobal(name);
}

void LuaInterface::newGlobalTable(const std::string& name)
{
    newTable();
    setGlobal(name);
}

void LuaInterface::pushNative(const LuaNativeFunction& function)
{
    checkStack(3);
    void* memory = lua_newuserdata(m_L, sizeof(LuaNativeBox));
    new (memory) LuaNativeBox{function, false};
    ++s_liveNativeFunctions;
    lua_rawgeti(m_L, LUA_REGISTRYINDEX, m_nativeBoxMetaRef);
    lua_setmetatable(m_L, -2);
    lua_pushcclosure(m_L, &LuaInterface::nativeTrampoline, 1);
}

int LuaInterface::nativeGc(lua_State* L)
{
    auto* box = static_cast<LuaNativeBox*>(lua_touserdata(L, 1));
    if (box && lua_objlen(L, 1) == sizeof(LuaNativeBox) && !box->destroyed) {
        box->destroyed = true;
        box->function.~LuaNativeFunction();
        --s_liveNativeFunctions;
    }
    return 0;
}

void LuaInterface::pushShared(const LuaObjectPtr& object)
{
    if (!object) {
        pushNil();
        return;
    }
    checkStack(3);
    auto* box = static_cast<LuaObjectBox*>(lua_newuserdata(m_L, sizeof(LuaObjectBox)));
    box->object = nullptr;
    box->owner = nullptr;
    if (s_stateClosing) s_lateBoxes.push_back({box, object.get()});
    box->object = object.get();
    box->owner = &g_luaObjectOwner;
    object->add_ref();
    ++s_liveObjectUserdata;

    object->classMetatable();
    if (!lua_istable(m_L, -1)) {
        g_logger.fatal(
            stdext::format("metatable for class '%s' not found, did you bind the C++ class?", object->getClassName()));
        lua_pop(m_L, 1);
        return;
    }
    lua_setmetatable(m_L, -2);
}

namespace {
// The box of the userdata at index, null unless it is one of ours (whatever metatable a script gave a
// foreign one). Every object argument of every call passes here.
[[gnu::always_inline]] inline LuaObjectBox* userdataBox(lua_State* L, int index)
{
    void* block = lua_touserdata(L, index);
    const std::size_t size = lualayout::usable() ? lualayout::userdataSize(block) : lua_objlen(L, index);
    auto* box = static_cast<LuaObjectBox*>(block);
    return size == sizeof(LuaObjectBox) && box->owner == &g_luaObjectOwner ? box : nullptr;
}

LuaObjectBox* objectBox(lua_State* L, int index)
{
    return lua_type(L, index) == LUA_TUSERDATA ? userdataBox(L, index) : nullptr;
}

// The object conversion's rule; `type` is the value's Lua type.
[[gnu::always_inline]] inline bool readObjectOfType(lua_State* L, int index, int type, LuaObject*& object)
{
    if (type == LUA_TUSERDATA) {
        LuaObjectBox* box = userdataBox(L, index);
        object = box ? box->object : nullptr;
        return box != nullptr;
    }
    object = nullptr;
    return type == LUA_TNIL;
}
} // namespace

LuaObject* LuaInterface::toObjectRaw(int index)
{
    LuaObjectBox* box = objectBox(m_L, index);
    return box ? box->object : nullptr;
}

LuaObjectPtr LuaInterface::toObject(int index)
{
    return LuaObjectPtr(toObjectRaw(index));
}

bool LuaInterface::readObject(int index, LuaObject*& object)
{
    return readObjectOfType(m_L, index, lua_type(m_L, index), object);
}

namespace {
[[gnu::noinline]] bool readObjectArgumentByApi(lua_State* L, int index, LuaObject*& object)
{
    const int type = lua_type(L, index);
    return readObjectOfType(L, index, type == LUA_TNONE ? LUA_TNIL : type, object);
}
} // namespace

bool LuaInterface::readObjectArgument(int index, LuaObject*& object)
{
    if (!lualayout::usable() || index <= 0) [[unlikely]]
        return readObjectArgumentByApi(m_L, index, object);
    // Every object argument of every bound call: read off the stack.
    const lualayout::Value* base = lualayout::stackBase(m_L);
    object = nullptr;
    if (index > lualayout::stackTop(m_L) - base)
        return true;
    const lualayout::Value& value = base[index - 1];
    if (value.tt != LUA_TUSERDATA)
        return value.tt == LUA_TNIL;
    const auto* box = static_cast<const LuaObjectBox*>(lualayout::userdataBlock(value));
    if (lualayout::userdataSize(box) != sizeof(LuaObjectBox) || box->owner != &g_luaObjectOwner)
        return false;
    object = box->object;
    return true;
}

// ---------------------------------------------------------------- metamethods

namespace {
// Every method call on an object passes through __index: keep it free of string building.
// Interned key strings and the "get_"/"set_" names already built live in the registry.
struct IndexKeys
{
    int methods = -1;      // "methods"
    int fieldMethods = -1; // "fieldmethods"
    int getters = -1;      // table: key -> "get_" .. key
    int setters = -1;      // table: key -> "set_" .. key
    int getterCount = 0;
    int setterCount = 0;
};
IndexKeys s_keys;

int refString(lua_State* L, const char* text)
{
    lua_pushstring(L, text);
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

// Pushes prefix .. the string at keyIndex, from a cache that is dropped when it grows large
// (scripts may index objects with any number of computed keys).
void pushPrefixedKey(lua_State* L, int& cacheRef, int& cacheCount, const char* prefix, int keyIndex)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, cacheRef);
    if (!lua_istable(L, -1)) {
        // A script that reached the registry (debug.getregistry) put something else there.
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_rawseti(L, LUA_REGISTRYINDEX, cacheRef);
        cacheCount = 0;
    }
    lua_pushvalue(L, keyIndex);
    lua_rawget(L, -2);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        if (++cacheCount > 4096) {
            luaL_unref(L, LUA_REGISTRYINDEX, cacheRef);
            lua_newtable(L);
            lua_replace(L, -2);
            lua_pushvalue(L, -1);
            cacheRef = luaL_ref(L, LUA_REGISTRYINDEX);
            cacheCount = 1;
        }
        size_t len = 0;
        const char* key = lua_tolstring(L, keyIndex, &len);
        luaL_Buffer b;
        luaL_buffinit(L, &b);
        luaL_addstring(&b, prefix);
        luaL_addlstring(&b, key, len);
        luaL_pushresult(&b);
        lua_pushvalue(L, keyIndex);
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
    }
    lua_remove(L, -2);
}

LuaObject* objectArgument(LuaInterface* lua)
{
    LuaObject* object = lua->toObjectRaw(1);
    if (!object) throw LuaException(NilObjectError, -1);
    return object;
}

// Makes index 2 the key as text: a number becomes its text, anything else but a string "".
void normaliseKey(lua_State* L)
{
    int type = lua_type(L, 2);
    if (type == LUA_TNUMBER) {
        lua_tolstring(L, 2, nullptr);
    } else if (type != LUA_TSTRING) {
        lua_pushliteral(L, "");
        lua_replace(L, 2);
    }
}

// Pushes the property function prefix..key of the class of the metatable at mtIndex; nil if none.
void pushPropertyFunction(lua_State* L, int mtIndex, bool getter)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, s_keys.fieldMethods);
    lua_rawget(L, mtIndex);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_pushnil(L);
        return;
    }
    if (getter)
        pushPrefixedKey(L, s_keys.getters, s_keys.getterCount, "get_", 2);
    else
        pushPrefixedKey(L, s_keys.setters, s_keys.setterCount, "set_", 2);
    lua_gettable(L, -2); // follows the base classes through __index
    lua_remove(L, -2);
}
} // namespace

void luaPrepareObjectSupport(lua_State* L)
{
    s_keys = IndexKeys();
    s_keys.methods = refString(L, "methods");
    s_keys.fieldMethods = refString(L, "fieldmethods");
    lua_newtable(L);
    s_keys.getters = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_newtable(L);
    s_keys.setters = luaL_ref(L, LUA_REGISTRYINDEX);
}

int LuaInterface::metaIndex(LuaInterface* lua)
{
    lua_State* L = lua->getState();
    // The property tables' look-up may run a script that finalises the userdata at index 1.
    LuaObjectPtr object = objectArgument(lua);
    lua_settop(L, 2);
    normaliseKey(L);
    lua->checkStack(8);

    // A script may have taken the metatable away (debug.setmetatable) and called this by hand: no class
    // tables then, only the object's own fields.
    if (!lua_getmetatable(L, 1)) lua_newtable(L); // 3
    pushPropertyFunction(L, 3, true);
    if (!lua_isnil(L, -1)) {
        lua_pushvalue(L, 1);
        lua->callHandlers(1, 1);
        return 1;
    }
    lua_settop(L, 3);

    object->pushFields();
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, 2);
        lua_gettable(L, -2);
        if (!lua_isnil(L, -1)) return 1;
    }
    lua_settop(L, 3);

    lua_rawgeti(L, LUA_REGISTRYINDEX, s_keys.methods);
    lua_rawget(L, 3);
    if (!lua_istable(L, -1)) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushvalue(L, 2);
    lua_gettable(L, -2); // follows the base classes through __index
    return 1;
}

int LuaInterface::metaNewIndex(LuaInterface* lua)
{
    lua_State* L = lua->getState();
    LuaObjectPtr object = objectArgument(lua); // a setter may drop the last other reference
    lua_settop(L, 3);
    normaliseKey(L);
    lua->checkStack(8);

    if (!lua_getmetatable(L, 1)) lua_newtable(L); // 4, as in metaIndex
    pushPropertyFunction(L, 4, false);
    if (!lua_isnil(L, -1)) {
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 3);
        lua->callHandlers(2, 0);
        return 0;
    }
    lua_pushvalue(L, 3);
    object->setField(lua->toString(2));
    return 0;
}

int LuaInterface::metaEq(LuaInterface* lua)
{
    LuaObject* a = lua->toObjectRaw(1);
    LuaObject* b = lua->toObjectRaw(2);
    lua->pushBoolean(a && a == b);
    return 1;
}

int LuaInterface::metaGc(LuaInterface* lua)
{
    // Only our own userdata: a script calling the metamethod by hand on something else does nothing.
    LuaObjectBox* box = objectBox(lua->getState(), 1);
    if (!box || !box->object) return 0;
    LuaObject* object = box->object;
    box->object = nullptr;
    if (s_stateClosing) {
        const auto late = std::find_if(s_lateBoxes.rbegin(), s_lateBoxes.rend(),
                                       [box](const LateBox& entry) { return entry.box == box; });
        if (late != s_lateBoxes.rend()) s_lateBoxes.erase(std::next(late).base());
    }
    --s_liveObjectUserdata;
    object->dec_ref();
    return 0;
}

void luaBeginStateClose()
{
    s_stateClosing = true;
}

void luaEndStateClose()
{
    s_stateClosing = false;
    const std::vector<LateBox> late = std::move(s_lateBoxes);
    s_lateBoxes.clear();
    for (const LateBox& entry : late) {
        --s_liveObjectUserdata;
        entry.object->dec_ref();
    }
}

int LuaInterface::luaGetFieldsTable(LuaInterface* lua)
{
    // The object is the first argument, whatever follows it.
    LuaObjectPtr object = lua->toObject(1);
    if (!object) throw LuaException(NilObjectError, -1);
    lua_settop(lua->getState(), 0);
    object->pushFields();
    return 1;
}
