#pragma once

// Shared pieces of tests that run Lua chunks against the real interface (g_lua).
#include <framework/scripting/LuaBinder.h>
#include <framework/scripting/LuaInterface.h>
#include <framework/scripting/LuaObject.h>

#include <gtest/gtest.h>

#include <memory>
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
    // The error text of a call made under pcall ("ok" when it succeeded).
    std::string errorOf(const std::string& call)
    {
        return eval("local ok, err = pcall(function() " + call + " end) if ok then return 'ok' end return err");
    }
    // The value a bound function receives for a Lua expression.
    template<typename T>
    T argOf(const std::string& expr)
    {
        auto got = std::make_shared<T>();
        g_lua.bindGlobal("take", bindLambda([got](const T& v) { *got = v; }));
        run("take(" + expr + ")");
        return *got;
    }
    // Binds a function returning a copy of value as "get" and evaluates expr with the results in r
    // (v is the first).
    template<typename T>
    std::string resultOf(const T& value, const std::string& expr)
    {
        g_lua.bindGlobal("get", bindLambda([value]() { return value; }));
        return eval("local r = {n = select('#', get()), get()} local v = r[1] return " + expr);
    }
    void setGlobalObject(const std::string& name, const LuaObjectPtr& object)
    {
        g_lua.pushShared(object);
        g_lua.setGlobal(name);
    }
};

// A LuaTest whose state opens for each test and must be left with an empty stack.
class OpenLuaTest : public LuaTest
{
protected:
    void SetUp() override { g_lua.init(); }
    void TearDown() override
    {
        EXPECT_EQ(g_lua.stackSize(), 0);
        g_lua.closeState();
    }
};
