#include <framework/scripting/LuaException.h>
#include <framework/scripting/LuaInterfaceInternal.h>
#include <framework/scripting/LuaObject.h>
#include <framework/scripting/LuaLayout.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/format.h>
#include <framework/stdext/program_threads.h>

extern "C" {
#include <lua-bit32.h>
}

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

LuaInterface g_luaInterface;

constinit thread_local int t_nativeCallDepth = 0;
int g_luaStateGeneration = 0;

namespace {

int s_weakRefCounter = 0;
bool s_weakRefWrapped = false;

int luaPanic(lua_State* L)
{
    const char* message = lua_tostring(L, -1);
    g_logger.fatal(stdext::format("unprotected error in call to Lua API (%s)", message ? message : "?"));
    return 0;
}

// os.exit: exit() runs the static destructors while the render thread and the network still use those
// objects. The program ends as g_app.quick_exit ends it, with the script's status.
int luaOsExit(lua_State* L)
{
    const int status = luaL_optint(L, 1, EXIT_SUCCESS);
    std::fflush(nullptr);
    std::quick_exit(status);
}

// os.setlocale: the numeric category stays "C". The Lua library and every reader of the program's
// files take '.' as the decimal point; a script taking the user's locale for os.date's names would
// otherwise have 0.5 written as "0,5" and "0.5" in a style file read as 0. So a request for the
// numeric category alone is refused (nil) unless it names "C", and "all" sets it back to "C".
int luaOsSetlocale(lua_State* L)
{
    static constexpr int categories[] = {LC_ALL, LC_COLLATE, LC_CTYPE, LC_MONETARY, LC_NUMERIC, LC_TIME};
    static const char* const names[] = {"all", "collate", "ctype", "monetary", "numeric", "time", nullptr};
    const char* name = luaL_optstring(L, 1, nullptr);
    const int category = categories[luaL_checkoption(L, 2, "all", names)];
    const bool keepsNumeric = !name || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0;
    if (category == LC_NUMERIC && !keepsNumeric) {
        lua_pushnil(L);
        return 1;
    }
    const char* result = std::setlocale(category, name);
    if (result && category == LC_ALL && !keepsNumeric) {
        std::setlocale(LC_NUMERIC, "C");
        result = std::setlocale(LC_ALL, nullptr);
    }
    lua_pushstring(L, result);
    return 1;
}

} // namespace

int luaThreadNativeCallDepth()
{
    return t_nativeCallDepth;
}
int& luaWeakRefCounter()
{
    return s_weakRefCounter;
}

// ---------------------------------------------------------------- life of the state

void LuaInterface::init()
{
    openState();

    lua_pushthread(m_L);
    lua_getfenv(m_L, -1);
    m_globalEnvRef = ref();
    pop();

    bindClass("LuaObject", "LuaObject");

    // Method calls keep the binding policy: the stack fitted to the one object argument,
    // a missing object is the nil-object error.
    static const auto objectArgument = [](LuaInterface* lua) -> LuaObject* {
        lua_settop(lua->getState(), 1);
        LuaObject* object = lua->toObjectRaw(1);
        if (!object) throw LuaException("failed to call a member function because the passed object is nil", -1);
        return object;
    };
    addMemberFunction("LuaObject", "getUseCount", [](LuaInterface* lua) {
        // Held for the call as every bound method holds its object, so scripts read one count
        // whichever class's table answers (UIWidget binds the same member again).
        const LuaObjectPtr object(objectArgument(lua));
        lua->pushInteger(object->getUseCount());
        return 1;
    });
    addMemberFunction("LuaObject", "getClassName", [](LuaInterface* lua) {
        lua->pushString(objectArgument(lua)->getClassName());
        return 1;
    });
    addMemberFunction("LuaObject", "getFieldsTable", &LuaInterface::luaGetFieldsTable);

    // Log lines carry the script traceback, but only on a thread that is inside a native call from Lua.
    g_logger.setScriptTraceback([]() -> std::string {
        if (t_nativeCallDepth <= 0 || !g_luaInterface.isOpen()) return {};
        return g_luaInterface.stackTrace("", 1);
    });
}

void LuaInterface::openState()
{
    m_L = luaL_newstate();
    if (!m_L) {
        g_logger.fatal("Unable to create lua state");
        return;
    }
    m_mainL = m_L;
    ++g_luaStateGeneration;
    lua_atpanic(m_L, luaPanic);

    luaL_openlibs(m_L);
    lua_getglobal(m_L, "os");
    lua_pushcfunction(m_L, luaOsExit);
    lua_setfield(m_L, -2, "exit");
    lua_pushcfunction(m_L, luaOsSetlocale);
    lua_setfield(m_L, -2, "setlocale");
    lua_pop(m_L, 1);
    luaInstallShellCommands(m_L);

    // lua-bit32 hands its table back without setting the global.
    int top = lua_gettop(m_L);
    luaopen_bit32(m_L);
    if (lua_gettop(m_L) > top && lua_istable(m_L, -1)) lua_setglobal(m_L, "bit32");
    lua_settop(m_L, top);

    newTable();
    newTable();
    pushString("v");
    setField("__mode");
    setMetatable();
    m_weakTableRef = ref();

    lua_pushthread(m_L);
    m_mainThreadRef = ref();
    lua_pushcfunction(m_L, &LuaInterface::onCallError);
    m_callErrorRef = ref();
    newTable();
    lua_pushcfunction(m_L, &LuaInterface::nativeGc);
    setField("__gc");
    m_nativeBoxMetaRef = ref();
    luaPrepareObjectSupport(m_L);
    lualayout::checkLayout(m_L);

    getGlobal("package");
    getField("loaders");
    pushCFunction(&LuaInterface::luaScriptLoader);
    rawSeti(5);
    pop(2);

    pushCFunction(&LuaInterface::luaDofile);
    setGlobal("dofile");
    pushCFunction(&LuaInterface::luaDofiles);
    setGlobal("dofiles");
    pushCFunction(&LuaInterface::luaLoadfile);
    setGlobal("loadfile");
}

void LuaInterface::closeState()
{
    if (!m_mainL) return;
    // Finalisers of the remaining userdata run inside lua_close and still need the state.
    m_L = m_mainL;
    luaBeginStateClose();
    lua_close(m_mainL);
    m_L = m_mainL = nullptr;
    m_weakTableRef = m_globalEnvRef = 0;
    m_callErrorRef = m_mainThreadRef = m_nativeBoxMetaRef = -1;
    m_nativeCallDepth = 0;
    ++g_luaStateGeneration; // field-table references of surviving objects are void now
    luaClearObjectCaches();
    luaEndStateClose();
}

void LuaInterface::fullGarbageCollect()
{
    static bool collecting = false;
    if (collecting || !m_L) return;
    collecting = true;
    // A script's finaliser (newproxy, or a class's __gc replaced) may raise an error, which would
    // reach the panic handler from here: it is logged, and the next collection finalises the rest.
    const auto collect = [](lua_State* L) {
        lua_gc(L, LUA_GCCOLLECT, 0);
        return 0;
    };
    for (int i = 0; i < 2; ++i) {
        if (lua_checkstack(m_L, 2) && lua_cpcall(m_L, collect, nullptr) != 0)
            g_logger.error(stdext::format("lua garbage collection failed: %s", popString()));
    }
    collecting = false;
}

bool LuaInterface::isOwnerThread() const
{
    return std::this_thread::get_id() == g_dispatcherThreadId.load();
}

void LuaInterface::runOnOwnerThread(std::function<void()> work)
{
    if (isOwnerThread())
        work();
    else
        postToLogicThread("LuaInterface::runOnOwnerThread", std::move(work));
}

// ---------------------------------------------------------------- stack

int LuaInterface::stackSize()
{
    return lua_gettop(m_L);
}
void LuaInterface::pop(int n)
{
    if (n > 0) lua_settop(m_L, -n - 1);
}
void LuaInterface::fitStack(int n)
{
    // Every bound call ends its argument reading here with n = 0.
    if (lualayout::usable() && n >= 0 && n <= lualayout::stackTop(m_L) - lualayout::stackBase(m_L))
        lualayout::shrinkTo(m_L, n);
    else
        lua_settop(m_L, n);
}
void LuaInterface::insert(int index)
{
    lua_insert(m_L, index);
}
void LuaInterface::remove(int index)
{
    lua_remove(m_L, index);
}
void LuaInterface::pushValue(int index)
{
    lua_pushvalue(m_L, index);
}
void LuaInterface::checkStack(int extra)
{
    if (extra > 0 && !lua_checkstack(m_L, extra))
        throw LuaException(stdext::format("stack overflow (cannot make room for %d more values)", extra), -1);
}

bool LuaInterface::isNil(int index)
{
    return lua_type(m_L, index) == LUA_TNIL;
}
bool LuaInterface::isBoolean(int index)
{
    return lua_type(m_L, index) == LUA_TBOOLEAN;
}
bool LuaInterface::isNumber(int index)
{
    return lua_isnumber(m_L, index) != 0;
}
bool LuaInterface::isString(int index)
{
    return lua_isstring(m_L, index) != 0;
}
bool LuaInterface::isTable(int index)
{
    return lua_type(m_L, index) == LUA_TTABLE;
}
bool LuaInterface::isFunction(int index)
{
    return lua_type(m_L, index) == LUA_TFUNCTION;
}
bool LuaInterface::isCFunction(int index)
{
    return lua_iscfunction(m_L, index) != 0;
}
bool LuaInterface::isUserdata(int index)
{
    return lua_isuserdata(m_L, index) != 0;
}
std::string LuaInterface::typeName(int index)
{
    return lua_typename(m_L, lua_type(m_L, index));
}

bool LuaInterface::toBoolean(int index)
{
    return lua_toboolean(m_L, index) != 0;
}
long long LuaInterface::toInteger(int index)
{
    return lua_tointeger(m_L, index);
}
double LuaInterface::toNumber(int index)
{
    return lua_tonumber(m_L, index);
}
const char* LuaInterface::toCString(int index)
{
    return lua_tostring(m_L, index);
}
std::string LuaInterface::toString(int index)
{
    size_t len = 0;
    const char* s = lua_tolstring(m_L, index, &len);
    return s ? std::string(s, len) : std::string();
}
void* LuaInterface::toUserdata(int index)
{
    return lua_touserdata(m_L, index);
}

bool LuaInterface::popBoolean()
{
    bool v = toBoolean(-1);
    pop();
    return v;
}
long long LuaInterface::popInteger()
{
    long long v = toInteger(-1);
    pop();
    return v;
}
double LuaInterface::popNumber()
{
    double v = toNumber(-1);
    pop();
    return v;
}
std::string LuaInterface::popString()
{
    std::string v = toString(-1);
    pop();
    return v;
}
void* LuaInterface::popUserdata()
{
    void* v = toUserdata(-1);
    pop();
    return v;
}

void LuaInterface::pushNil()
{
    lua_pushnil(m_L);
}
void LuaInterface::pushBoolean(bool v)
{
    lua_pushboolean(m_L, v);
}
void LuaInterface::pushInteger(long long v)
{
    lua_pushinteger(m_L, static_cast<lua_Integer>(v));
}
void LuaInterface::pushNumber(double v)
{
    lua_pushnumber(m_L, v);
}
void LuaInterface::pushCString(const char* v)
{
    if (v)
        lua_pushstring(m_L, v);
    else
        lua_pushnil(m_L);
}
void LuaInterface::pushString(const std::string& v)
{
    lua_pushlstring(m_L, v.data(), v.size());
}
void LuaInterface::pushLightUserdata(void* p)
{
    lua_pushlightuserdata(m_L, p);
}
void LuaInterface::pushThread()
{
    lua_pushthread(m_L);
}
void LuaInterface::pushCFunction(LuaCFunction func, int n)
{
    lua_pushcclosure(m_L, func, n);
}

void LuaInterface::newTable()
{
    lua_createtable(m_L, 0, 0);
}
void LuaInterface::createTable(int narr, int nrec)
{
    lua_createtable(m_L, narr, nrec);
}
void LuaInterface::getTable(int index)
{
    lua_gettable(m_L, index);
}
void LuaInterface::setTable(int index)
{
    lua_settable(m_L, index);
}
void LuaInterface::getField(const char* key, int index)
{
    lua_getfield(m_L, index, key);
}
void LuaInterface::setField(const char* key, int index)
{
    lua_setfield(m_L, index, key);
}
void LuaInterface::rawGet(int index)
{
    lua_rawget(m_L, index);
}
void LuaInterface::rawSet(int index)
{
    lua_rawset(m_L, index);
}
void LuaInterface::rawGeti(int n, int index)
{
    lua_rawgeti(m_L, index, n);
}
void LuaInterface::rawSeti(int n, int index)
{
    lua_rawseti(m_L, index, n);
}
bool LuaInterface::next(int index)
{
    return lua_next(m_L, index) != 0;
}

void LuaInterface::getMetatable(int index)
{
    lua_getmetatable(m_L, index);
}
void LuaInterface::setMetatable(int index)
{
    lua_setmetatable(m_L, index);
}
void LuaInterface::getEnvironment(int index)
{
    lua_getfenv(m_L, index);
}
void LuaInterface::setEnvironment(int index)
{
    lua_setfenv(m_L, index);
}
void* LuaInterface::newUserdata(int size)
{
    return lua_newuserdata(m_L, static_cast<size_t>(size));
}

int LuaInterface::pcall(int numArgs, int numRets, int errorFuncIndex)
{
    return lua_pcall(m_L, numArgs, numRets, errorFuncIndex);
}
void LuaInterface::call(int numArgs, int numRets)
{
    lua_call(m_L, numArgs, numRets);
}
void LuaInterface::error()
{
    lua_error(m_L);
    std::abort(); // lua_error never returns
}

// ---------------------------------------------------------------- references

int LuaInterface::ref()
{
    return luaL_ref(m_L, LUA_REGISTRYINDEX);
}

void LuaInterface::unref(int ref)
{
    if (ref >= 0 && m_L) luaL_unref(m_L, LUA_REGISTRYINDEX, ref);
}

void LuaInterface::pushRef(int ref)
{
    lua_rawgeti(m_L, LUA_REGISTRYINDEX, ref);
}

namespace {
// Pushes the weak-valued table. A script can reach the registry (debug.getregistry) and put anything
// under its reference; only a table can be read and written raw, so a fresh one takes the place of
// anything else (the callbacks kept in the lost one have expired).
void pushWeakTable(lua_State* L, int ref)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    g_luaInterface.checkStack(3);
    lua_newtable(L);
    lua_newtable(L);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_rawseti(L, LUA_REGISTRYINDEX, ref);
}
} // namespace

int LuaInterface::refWeak()
{
    pushWeakTable(m_L, m_weakTableRef);
    // After the counter wrapped, indices can still hold live values: skip those.
    for (int tries = 0;; ++tries) {
        if (s_weakRefCounter >= 2147483646) {
            s_weakRefCounter = 0;
            s_weakRefWrapped = true;
        } else {
            ++s_weakRefCounter;
        }
        if (!s_weakRefWrapped || tries > 1000000) break;
        lua_rawgeti(m_L, -1, s_weakRefCounter);
        bool used = !lua_isnil(m_L, -1);
        lua_pop(m_L, 1);
        if (!used) break;
    }
    lua_insert(m_L, -2);
    lua_rawseti(m_L, -2, s_weakRefCounter);
    lua_pop(m_L, 1);
    return s_weakRefCounter;
}

void LuaInterface::pushWeakRef(int weakRef)
{
    pushWeakTable(m_L, m_weakTableRef);
    lua_rawgeti(m_L, -1, weakRef);
    lua_remove(m_L, -2);
}

void LuaInterface::unrefWeak(int weakRef)
{
    if (weakRef < 0 || !m_L) return;
    lua_rawgeti(m_L, LUA_REGISTRYINDEX, m_weakTableRef);
    if (lua_istable(m_L, -1)) { // else nothing of the lost table is left to remove
        lua_pushnil(m_L);
        lua_rawseti(m_L, -2, weakRef);
    }
    lua_pop(m_L, 1);
}

void LuaInterface::setWeakRefCounter(int value)
{
    s_weakRefCounter = value;
    s_weakRefWrapped = false;
}

// ---------------------------------------------------------------- globals

void LuaInterface::getGlobal(const std::string& name)
{
    lua_getfield(m_L, LUA_GLOBALSINDEX, name.c_str());
}
void LuaInterface::setGlobal(const std::string& name)
{
    lua_setfield(m_L, LUA_GLOBALSINDEX, name.c_str());
}

void LuaInterface::getGlobalField(const std::string& global, const std::string& field)
{
    getGlobal(global);
    if (!isNil()) {
        getField(field);
        remove(-2);
    }
}

// ---------------------------------------------------------------- source positions

std::string LuaInterface::functionSource()
{
    lua_Debug ar;
    lua_getinfo(m_L, ">Sn", &ar);
    return ar.source ? ar.source : "";
}

std::string LuaInterface::functionSourceDir()
{
    lua_Debug ar;
    lua_getinfo(m_L, ">Sn", &ar);
    if (!ar.source || ar.source[0] != '@') return {};
    std::string path = ar.source + 1;
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) path.resize(slash);
    size_t colon = path.rfind(':');
    if (colon != std::string::npos) path.resize(colon);
    return path;
}

namespace {
// Pushes the function of the first Lua (non-native) function at or above level; false when none.
bool pushFirstLuaFunction(lua_State* L, int level)
{
    lua_Debug ar;
    while (lua_getstack(L, level, &ar)) {
        lua_getinfo(L, "f", &ar);
        if (lua_isfunction(L, -1) && !lua_iscfunction(L, -1)) return true;
        lua_pop(L, 1);
        ++level;
    }
    return false;
}
} // namespace

std::string LuaInterface::currentFunctionSource(int level)
{
    if (!m_L || !pushFirstLuaFunction(m_L, level)) return "unknown";
    return functionSource();
}

std::string LuaInterface::currentSourceDir(int level)
{
    if (!m_L || !pushFirstLuaFunction(m_L, level)) return {};
    return functionSourceDir();
}

std::string LuaInterface::sourceLine(int level)
{
    lua_Debug ar;
    if (!m_L || !lua_getstack(m_L, level, &ar)) return ":0";
    lua_getinfo(m_L, "Sl", &ar);
    return stdext::format("%s:%d", ar.short_src, ar.currentline);
}

namespace {
// Pushes table[key] without running a script's code: raw reads, following "__index" only where it is a
// table (a sandbox's globals lead to the real ones that way). A function there could raise an error
// outside any protected call.
void pushFieldWithoutCode(lua_State* L, int table, const char* key)
{
    lua_pushvalue(L, table);
    for (int depth = 0; depth < 16; ++depth) {
        lua_pushstring(L, key);
        lua_rawget(L, -2);
        if (!lua_isnil(L, -1) || !lua_getmetatable(L, -2)) {
            lua_remove(L, -2);
            return;
        }
        lua_pushliteral(L, "__index");
        lua_rawget(L, -2);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 2);
            lua_remove(L, -2);
            return;
        }
        lua_replace(L, -4);
        lua_pop(L, 2);
    }
    lua_pop(L, 1);
    lua_pushnil(L);
}
} // namespace

std::string LuaInterface::stackTrace(const std::string& message, int level)
{
    // Taken under pcall: a script that broke debug.traceback must not end the program.
    if (!m_L || !lua_checkstack(m_L, 6)) return message;
    int top = lua_gettop(m_L);
    pushFieldWithoutCode(m_L, LUA_GLOBALSINDEX, "debug");
    if (lua_istable(m_L, -1)) {
        pushFieldWithoutCode(m_L, -1, "traceback");
        lua_remove(m_L, -2);
        if (lua_isfunction(m_L, -1)) {
            lua_pushlstring(m_L, message.data(), message.size());
            lua_pushinteger(m_L, level);
            if (lua_pcall(m_L, 2, 1, 0) == 0 && lua_isstring(m_L, -1)) {
                std::string trace = toString(-1);
                lua_settop(m_L, top);
                return trace;
            }
        }
    }
    lua_settop(m_L, top);
    return message;
}
