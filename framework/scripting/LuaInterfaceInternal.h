#pragma once

// Private to the scripting layer's .cpp files: the Lua headers, the call scope that makes a
// native call work on the lua_State it was called with, and the layouts of our userdata.
#include <framework/scripting/LuaFieldCalls.h>
#include <framework/scripting/LuaInterface.h>
#include <framework/scripting/LuaObject.h>
#include <lua.hpp>

// Native-call depth of this thread.
extern constinit thread_local int t_nativeCallDepth;

// For the duration of a native call from Lua: the interface works on the caller's state,
// and (for trampoline calls) the native-call depth is one higher. Restored on every exit,
// a Lua error unwinding through the call included.
class LuaCallScope
{
public:
    // Inline: it wraps every script-to-native call.
    LuaCallScope(LuaInterface& lua, lua_State* L, bool nativeCall)
        : m_lua(lua), m_savedState(lua.m_L), m_nativeCall(nativeCall)
    {
        m_lua.m_L = L;
        if (m_nativeCall) {
            ++m_lua.m_nativeCallDepth;
            ++t_nativeCallDepth;
        }
    }
    ~LuaCallScope()
    {
        if (m_nativeCall) {
            --m_lua.m_nativeCallDepth;
            --t_nativeCallDepth;
        }
        m_lua.m_L = m_savedState;
    }
    LuaCallScope(const LuaCallScope&) = delete;
    LuaCallScope& operator=(const LuaCallScope&) = delete;

private:
    LuaInterface& m_lua;
    lua_State* m_savedState;
    bool m_nativeCall;
};

// Puts os.execute and io.popen of our own in place of the stock ones (after the libraries are open).
void luaInstallShellCommands(lua_State* L);

// Native-call depth of the calling thread (the logger asks for tracebacks only where it is > 0).
int luaThreadNativeCallDepth();

// True while the exception being handled is a Lua error unwinding (the C++ build of Lua throws
// a pointer to its own jump record); such exceptions must pass through native frames.
bool luaIsUnwindingError();

// Logs the Lua error a protected call left in `slot` ("protected lua call failed: ...") and empties
// it; false when the call succeeded.
bool luaTakeScriptFailure(const std::shared_ptr<std::string>& slot);

// A boxed LuaNativeFunction: lives in the userdata that is upvalue 1 of the trampoline closure.
struct LuaNativeBox
{
    LuaNativeFunction function;
    bool destroyed = false;
};

// Object userdata: one pointer holding one strong reference (null after the finaliser ran), and
// the owner stamp, which only pushShared writes. Scripts can copy anything a metatable holds, but
// never write the memory of a userdata: the size and the stamp tell our boxes from any other.
struct LuaObjectBox
{
    LuaObject* object;
    const void* owner;
};

// The address stamped into every object box.
extern const char g_luaObjectOwner;

void luaClearObjectCaches();
// Around lua_close: Lua frees the userdata that finalisers create while the state closes without
// finalising them, so the references their boxes hold are kept aside and let go once it is closed.
void luaBeginStateClose();
void luaEndStateClose();
// The class metatable at index gets the cached look-ups of LuaInterface::objectIndex.
void luaWatchClassMetatable(lua_State* L, int index);
void luaClearClassIndexes();
// The class metatable that pushShared gives the object, read without the API: null until
// LuaObject::classMetatable found it in this state.
const void* luaKnownClassMetatable(const LuaObject& object);
// obj[key] for the interned string key, as the class metatable's "__index" would answer it, from what
// objectIndex keeps of the class tables: Found (the value copied out; the tables keep it alive), None,
// or Unknown when only running the look-up can tell (a getter, a changed class table, a field table
// with a metatable, a look-up not cached yet).
enum class LuaFieldAnswer
{
    None,
    Found,
    Unknown,
};
namespace lualayout {
struct Value;
}
// When memo is given and the class tables answer nil, memo keeps that answer for luaObjectFieldMemo.
LuaFieldAnswer luaObjectFieldDirect(const LuaObject& object, const void* key, lualayout::Value& value,
                                    luabinder::NilFieldMemo* memo = nullptr);
// obj[key] for the key of the class tables' nil answer kept in memo: None while that answer holds and
// the object has no own field of the key, Unknown otherwise. Costs no look-up of the class.
LuaFieldAnswer luaObjectFieldMemo(const LuaObject& object, const luabinder::NilFieldMemo& memo);
// Registry entries that the object metamethods use; run once per new state.
void luaPrepareObjectSupport(lua_State* L);
int& luaWeakRefCounter();
// Counts the states opened and closed: a registry reference taken in another state is void.
extern int g_luaStateGeneration;
inline int luaStateGeneration()
{
    return g_luaStateGeneration;
}

// What the scripting layer reads of an object beyond its public interface.
struct LuaObjectAccess
{
    // The field table's reference while it belongs to the open state, else -1.
    static int liveFieldsTableRef(const LuaObject& object)
    {
        return object.m_fieldsGeneration == g_luaStateGeneration ? object.m_fieldsTableRef : -1;
    }
};
