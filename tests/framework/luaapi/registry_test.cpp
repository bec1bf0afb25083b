// The framework's Lua names against the list in registry.txt: its totals, and every name whose native
// side exists registered with the right kind, nothing more, and every method refusing a nil object.
#include <framework/luaapi/FrameworkLuaApi.h>
#include <framework/scripting/LuaInterface.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <support/LuaRegistry.h>

namespace {

using luaregistry::Owner;

// Each test gets a Lua state of its own, while the list of owners is shared by the whole suite.
class RegistryTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Read once for the suite, because the tests only read the list and never change it.
        s_owners = luaregistry::read(VELORIX_SOURCE_DIR "/tests/framework/luaapi/registry.txt");
    }
    void SetUp() override
    {
        // The state has to exist before the framework's names can be registered in it.
        g_lua.init();
        luaapi::registerFramework();
    }
    void TearDown() override { g_lua.closeState(); }

    std::string eval(const std::string& expression)
    {
        // The compiled chunk is called with no arguments and one result, which popString() then
        // takes off the stack.
        g_lua.compileChunk("return " + expression, "=test");
        g_lua.protectedCall(0, 1);
        return g_lua.popString();
    }

    static inline std::vector<Owner> s_owners;
};

TEST_F(RegistryTest, TotalsMatchTheStatedCounts)
{
    std::set<std::string> tables;
    int globals = 0, functions = 0, classes = 0, methods = 0, statics = 0;
    std::map<std::string, std::set<std::string>> namesByOwner;
    for (const Owner& owner : s_owners) {
        // Methods and statics go into one set per owner, so a name listed as both is reported like
        // a plain repeat.
        for (const auto* list : {&owner.names, &owner.statics})
            for (const std::string& name : *list)
                EXPECT_TRUE(namesByOwner[owner.name].insert(name).second) << owner.name << "." << name << " twice";
        switch (owner.kind) {
        case Owner::Globals:
            globals += int(owner.names.size());
            break;
        case Owner::Table:
            // A set, so a table met twice counts once while its functions still add up.
            tables.insert(owner.name);
            functions += int(owner.names.size());
            break;
        case Owner::Class:
            ++classes;
            methods += int(owner.names.size());
            statics += int(owner.statics.size());
            break;
        }
    }
    EXPECT_EQ(globals, 13);
    EXPECT_EQ(int(tables.size()), 23);
    EXPECT_EQ(functions, 228);
    EXPECT_EQ(classes, 19);
    EXPECT_EQ(methods, 452);
    EXPECT_EQ(statics, 10);
    // 13 + 228 + 452 + 10 = 703; tables and classes are containers and stay out of the sum.
    EXPECT_EQ(globals + functions + methods + statics, 703);
}

TEST_F(RegistryTest, EveryBuiltNameExistsWithItsKindAndNothingElse)
{
    luaregistry::expectRegistered(s_owners);
}

TEST_F(RegistryTest, EveryMethodRefusesANilObject)
{
    // A count of zero would mean that no method was tried and the check passed on nothing.
    EXPECT_GT(luaregistry::expectMethodsRefuseNil(s_owners), 0);

    // An object of an unrelated class is no module or configuration either.
    g_lua.executeBuffer("event = g_dispatcher.addEvent('test', function() end)", "=test");
    for (const char* call : {"Module.getSandbox(event)", "Config.getValue(event, 'key')", "Module.getName(event)"}) {
        EXPECT_THAT(eval("select(2, pcall(function() return " + std::string(call) + " end))"),
                    ::testing::HasSubstr("failed to call a member function because the passed object is nil"))
            << call;
    }
    // Canceled here because TearDown() closes the state that holds the event's callback.
    g_lua.executeBuffer("event:cancel()", "=test");
}

} // namespace
