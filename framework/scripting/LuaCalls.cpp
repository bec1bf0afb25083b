// Protected calls from native code into Lua, the handler-calling convention, and the
// trampoline through which Lua calls native functions.
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <framework/scripting/LuaException.h>
#include <framework/scripting/LuaInterfaceInternal.h>
#include <framework/scripting/LuaLayout.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/format.h>
#include <functional>
#include <typeinfo>
#include <utility>

bool luaIsUnwindingError()
{
    // The C++ build of Lua throws `lua_longjmp*`, a type private to the library: recognise it by name.
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type && std::strcmp(type->name(), "P11lua_longjmp") == 0;
}

void* LuaInterface::upvalueUserdata()
{
    return lua_touserdata(m_L, lua_upvalueindex(1));
}

int LuaInterface::onCallError(lua_State* L)
{
    LuaCallScope scope(g_luaInterface, L, false);
    try {
        std::string error = g_luaInterface.popString();
        if (error.find("stack traceback:") == std::string::npos) error = g_luaInterface.stackTrace(error, 1);
        g_luaInterface.pushString(error);
    } catch (const std::exception& e) {
        lua_pushstring(L, e.what());
    }
    return 1;
}

int LuaInterface::protectedCall(int numArgs, int numRets, const std::shared_ptr<std::string>& error)
{
    checkStack(2);
    int previousTop = lua_gettop(m_L) - numArgs - 1;
    int handlerIndex = previousTop + 1;
    lua_rawgeti(m_L, LUA_REGISTRYINDEX, m_callErrorRef);
    lua_insert(m_L, handlerIndex);

    int status = lua_pcall(m_L, numArgs, LUA_MULTRET, handlerIndex);
    lua_remove(m_L, handlerIndex);

    if (status == 0) {
        int count = lua_gettop(m_L) - previousTop;
        if (numRets < 0) return count;
        if (count < numRets) {
            checkStack(numRets - count);
            for (; count < numRets; ++count)
                lua_pushnil(m_L);
        } else if (count > numRets) {
            lua_settop(m_L, previousTop + numRets);
        }
        return numRets;
    }

    std::string message = callFailureMessage(status);
    lua_settop(m_L, previousTop);

    if (error) {
        *error = message;
        return 0;
    }
    g_logger.error(stdext::format("Lua error: %s", message));
    throw LuaException(message, -1);
}

std::string LuaInterface::callFailureMessage(int status)
{
    if (status == LUA_ERRRUN || status == LUA_ERRSYNTAX || status == LUA_ERRMEM || status == LUA_ERRERR)
        return toString(-1);
    // A native exception crossed Lua frames; the value on the stack is not a message.
    return "unexpected native exception inside a Lua call";
}

void LuaInterface::pushCallErrorHandler()
{
    if (lualayout::usable()) {
        if (const lualayout::Value* handler = lualayout::rawGetArray(lualayout::registry(), m_callErrorRef)) {
            lualayout::push(m_L, *handler);
            return;
        }
    }
    lua_rawgeti(m_L, LUA_REGISTRYINDEX, m_callErrorRef);
}

// protectedCall and callHandlerFunction in one, with the message handler already in place: engine
// events raise script functions often, and most of them are plain functions.
int LuaInterface::callAboveErrorHandler(int numArgs)
{
    const int handlerIndex = lua_gettop(m_L) - numArgs - 1;
    const int status = lua_pcall(m_L, numArgs, LUA_MULTRET, handlerIndex);
    if (status == 0) {
        const int count = lua_gettop(m_L) - handlerIndex;
        lua_remove(m_L, handlerIndex);
        return count;
    }
    const std::string message = callFailureMessage(status);
    lua_settop(m_L, handlerIndex - 1);
    if (!message.empty())
        g_logger.error(stdext::format("protected lua call failed: %s", message));
    return 0;
}

namespace {

std::shared_ptr<std::string>& handlerSlot(bool table)
{
    static std::shared_ptr<std::string> functionSlot, tableSlot;
    auto& slot = table ? tableSlot : functionSlot;
    if (!slot) slot = std::make_shared<std::string>();
    return slot;
}

} // namespace

bool luaTakeScriptFailure(const std::shared_ptr<std::string>& slot)
{
    if (slot->empty()) return false;
    std::string message;
    message.swap(*slot);
    g_logger.error(stdext::format("protected lua call failed: %s", message));
    return true;
}

int LuaInterface::callHandlers(int numArgs, int numRets)
{
    lua_State* L = m_L;
    const int handlerIndex = lua_gettop(L) - numArgs;
    try {
        switch (lua_type(L, handlerIndex)) {
        case LUA_TFUNCTION: return callHandlerFunction(L, numArgs, numRets);
        case LUA_TTABLE: return callHandlerTable(L, numArgs, numRets);
        case LUA_TNIL: return leaveHandlerNils(L, handlerIndex - 1, numRets);
        default: throw LuaException("attempt to call a non function value", 0);
        }
    } catch (const stdext::exception& e) {
        g_logger.error(stdext::format("protected lua call failed: %s", std::string(e.what())));
        return leaveHandlerNils(L, handlerIndex - 1, numRets);
    }
}

// The stack back at previousTop, with numRets nils (none for numRets <= 0).
int LuaInterface::leaveHandlerNils(lua_State* L, int previousTop, int numRets)
{
    lua_settop(L, previousTop);
    if (numRets <= 0) return 0;
    checkStack(numRets);
    for (int i = 0; i < numRets; ++i)
        lua_pushnil(L);
    return numRets;
}

int LuaInterface::callHandlerFunction(lua_State* L, int numArgs, int numRets)
{
    const int previousTop = lua_gettop(L) - numArgs - 1;
    const auto& slot = handlerSlot(false);
    int count = protectedCall(numArgs, -1, slot);
    if (luaTakeScriptFailure(slot)) return leaveHandlerNils(L, previousTop, numRets);
    if (numRets != -1 && count != numRets)
        throw LuaException("function call didn't return the expected number of results", 0);
    return count;
}

namespace {

// Whether the table still holds the value under some key.
bool tableHolds(lua_State* L, int table, int value)
{
    lua_pushnil(L);
    while (lua_next(L, table)) {
        if (lua_rawequal(L, -1, value)) {
            lua_pop(L, 2);
            return true;
        }
        lua_pop(L, 1);
    }
    return false;
}

} // namespace

// Each handler of the table until one answers true; the answer is the one result (then nils).
int LuaInterface::callHandlerTable(lua_State* L, int numArgs, int numRets)
{
    const int handlerIndex = lua_gettop(L) - numArgs;
    const int previousTop = handlerIndex - 1;
    // The handlers are taken first, in the table's own order, so a handler that changes the table
    // cannot break the walk; one added meanwhile waits for the next call.
    int count = 0;
    lua_pushnil(L);
    while (lua_next(L, handlerIndex)) {
        checkStack(numArgs + 3);
        lua_insert(L, -2);
        ++count;
    }
    const int firstHandler = lua_gettop(L) - count + 1;
    const auto& slot = handlerSlot(true);
    bool handled = false;
    for (int i = 0; i < count && !handled; ++i) {
        int handler = firstHandler + i;
        // One that an earlier handler took out of the table (a listener gone) is not called.
        if (!tableHolds(L, handlerIndex, handler)) continue;
        if (!lua_isfunction(L, handler)) throw LuaException("attempt to call a non function", 0);
        lua_pushvalue(L, handler);
        for (int a = 1; a <= numArgs; ++a)
            lua_pushvalue(L, handlerIndex + a);
        int results = protectedCall(numArgs, -1, slot);
        if (luaTakeScriptFailure(slot)) return leaveHandlerNils(L, previousTop, numRets);
        if (results == 1) {
            handled = lua_toboolean(L, -1) != 0;
            lua_pop(L, 1);
        } else if (results > 1) {
            throw LuaException("function call didn't return the expected number of results", 0);
        }
    }
    lua_settop(L, previousTop);
    if (numRets == 0) return 0;
    checkStack(numRets < 0 ? 1 : numRets);
    lua_pushboolean(L, handled);
    for (int i = 1; i < numRets; ++i)
        lua_pushnil(L);
    return numRets < 0 ? 1 : numRets;
}

namespace {

// The message of the native exception being handled. The traceback is taken while the interface
// still works on the caller's state.
[[gnu::cold]] [[gnu::noinline]] std::string nativeCallFailure(LuaInterface& lua)
{
    try {
        throw;
    } catch (const stdext::exception& e) {
        return "C++ call failed: " + lua.stackTrace(e.what(), 0);
    } catch (const std::exception& e) {
        g_logger.fatal(stdext::format("Critical lua error!\nC++ call failed:\n%s|%s", lua.currentFunctionSource(0),
                                      lua.stackTrace("fatal error", 0)));
        return std::string("C++ call failed: ") + e.what();
    } catch (...) {
        g_logger.fatal(stdext::format("Critical lua error!\nC++ call failed:\n%s|%s", lua.currentFunctionSource(0),
                                      lua.stackTrace("fatal error", 0)));
        return "C++ call failed: unknown exception";
    }
}

// The native frame's values go, the error takes their place.
[[gnu::cold]] [[gnu::noinline]] int raiseNativeCallFailure(lua_State* L, std::string& message)
{
    const std::string failure = std::exchange(message, {});
    lua_settop(L, 0);
    lua_pushlstring(L, failure.data(), failure.size());
    return lua_error(L);
}

} // namespace

// Every script-to-native call passes here: the common path builds nothing (the failure text lives
// in the interface only while an error is raised).
template<class Call>
[[gnu::always_inline]] inline int LuaInterface::runNativeCall(lua_State* L, const Call& call)
{
    LuaInterface& lua = g_luaInterface;
    {
        LuaCallScope scope(lua, L, true);
        try {
            return call(lua);
        } catch (...) {
            if (luaIsUnwindingError()) throw;
            lua.m_callFailure = nativeCallFailure(lua);
        }
    }
    // Depth and state are restored before the error is raised.
    return raiseNativeCallFailure(L, lua.m_callFailure);
}

int LuaInterface::nativeTrampoline(lua_State* L)
{
    return runNativeCall(L, [L](LuaInterface& lua) {
        const LuaNativeBox* box = nullptr;
        if (lualayout::usable()) [[likely]] {
            const void* block = lualayout::upvalueBlock(L);
            // Only a box: a script may have put any value there with debug.setupvalue.
            if (block && lualayout::userdataSize(block) == sizeof(LuaNativeBox))
                box = static_cast<const LuaNativeBox*>(block);
        } else {
            box = static_cast<const LuaNativeBox*>(lua_touserdata(L, lua_upvalueindex(1)));
        }
        // A script's finaliser can keep a function whose box was finalised in the same collection:
        // calling it is the script's error, not a reason to end the program.
        if (!box || box->destroyed) [[unlikely]]
            throw LuaException("attempt to call a native function that was already collected", -1);
        return box->function(&lua); // an empty function throws std::bad_function_call itself
    });
}

int LuaInterface::runNativeFunction(lua_State* L, int (*function)(LuaInterface*))
{
    return runNativeCall(L, [function](LuaInterface& lua) { return function(&lua); });
}

void LuaInterface::raise(const std::string& message)
{
    if (m_nativeCallDepth > 0) {
        pushString(message);
        error();
    }
    throw stdext::exception(message);
}
