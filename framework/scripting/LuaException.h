#pragma once

// Exceptions of the Lua layer. The message is composed once, at construction, and may carry
// a Lua traceback taken from g_luaInterface's running state (same thread that owns the state).
// Thrown by script loading, protected calls and typed stack reads; the trampoline turns them
// into Lua errors.
#include <framework/stdext/exception.h>
#include <string>

class LuaException : public stdext::exception
{
public:
    // traceLevel < 0: "LUA ERROR:\n<error>"; otherwise "LUA ERROR: <error + traceback>".
    LuaException(const std::string& error, int traceLevel = -1);
    ~LuaException() noexcept override = default;

    const char* what() const noexcept override { return m_error.c_str(); }

protected:
    LuaException() = default;
    void generateLuaErrorMessage(const std::string& error, int traceLevel);

    std::string m_error;
};

class LuaBadValueCastException : public LuaException
{
public:
    LuaBadValueCastException(const std::string& luaTypeName, const std::string& nativeTypeName);
};

class LuaBadNumberOfArgumentsException : public LuaException
{
public:
    // A negative count leaves the counts out of the message.
    LuaBadNumberOfArgumentsException(int expected = -1, int got = -1);
};
