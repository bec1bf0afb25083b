/*
 * Composes the text that what() returns for the Lua layer's exceptions: each constructor words its
 * error and hands it to one shared helper, which stores the prefixed result.
 */
#include <framework/scripting/LuaException.h>
#include <framework/scripting/LuaInterface.h>
#include <framework/stdext/format.h>

LuaException::LuaException(const std::string& error, int traceLevel)
{
    generateLuaErrorMessage(error, traceLevel);
}

void LuaException::generateLuaErrorMessage(const std::string& error, int traceLevel)
{
    // Concatenated rather than formatted: the error text may hold zero bytes.
    if (traceLevel >= 0)
        m_error = "LUA ERROR: " + g_luaInterface.stackTrace(error, traceLevel);
    else
        m_error = "LUA ERROR:\n" + error;
}

LuaBadValueCastException::LuaBadValueCastException(const std::string& luaTypeName, const std::string& nativeTypeName)
{
    // The base was default-constructed, so m_error stays empty until this call; level 0 adds a
    // traceback.
    generateLuaErrorMessage(stdext::format("attempt to cast a '%s' lua value to '%s'", luaTypeName, nativeTypeName), 0);
}

LuaBadNumberOfArgumentsException::LuaBadNumberOfArgumentsException(int expected, int got)
{
    std::string error = "attempt to call a function with wrong number of arguments";
    // Both counts are needed: (2, 3) appends "(expected 2, but got 3)", while (2, -1) keeps the
    // bare sentence.
    if (expected >= 0 && got >= 0) error = stdext::format("%s (expected %d, but got %d)", error, expected, got);
    generateLuaErrorMessage(error, 1);
}
