#pragma once

// Shared pieces of tests that run Lua chunks against the real interface (g_lua).
#include <framework/scripting/LuaBinder.h>
#include <framework/scripting/LuaInterface.h>

#include <gtest/gtest.h>

#include <string>
#include <tuple>

// Binds a registration lambda as it is, the way the API registrations bind theirs.
template<typename L, typename R, typename... Args>
LuaNativeFunction bindLambdaAs(const L& l, R (L::*)(Args...) const)
{
    return luabinder::bind_fun_specializer<luabinder::value_t<R>, L, std::tuple<luabinder::value_t<Args>...>>(l);
}
template<typename L>
LuaNativeFunction bindLambda(const L& l)
{
    return bindLambdaAs(l, &L::operator());
}

// A fixture base with chunk runners; the fixture itself opens and closes the state.
class LuaTest : public ::testing::Test
{
protected:
    // Runs a chunk named "=test"; a Lua error throws.
    void run(const std::string& code) { g_lua.executeBuffer(code, "=test"); }
    // tostring of what a function body returns.
    std::string eval(const std::string& body)
    {
        run("__result = tostring((function() " + body + " end)())");
        g_lua.getGlobal("__result");
        return g_lua.popString();
    }
};
