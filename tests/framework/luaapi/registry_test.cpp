// The framework's Lua names against the list in registry.txt: its totals, and every name whose native
// side exists registered with the right kind, nothing more, and every method refusing a nil object.
#include <framework/luaapi/FrameworkLuaApi.h>
#include <framework/scripting/LuaInterface.h>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>

namespace {

struct Owner
{
    enum Kind
    {
        Globals,
        Table,
        Class
    } kind = Globals;
    std::string name;
    std::string base;
    bool pending = false;
    std::vector<std::string> names;   // functions or methods
    std::vector<std::string> statics; // class statics
    std::set<std::string> pendingNames;
};

std::vector<Owner> readRegistry()
{
    std::ifstream in(VELORIX_SOURCE_DIR "/tests/framework/luaapi/registry.txt");
    EXPECT_TRUE(in.good()) << "registry.txt is missing";
    std::vector<Owner> owners;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string first, second;
        words >> first;
        if (line[0] == ' ') {
            if (owners.empty())
                ADD_FAILURE() << "name before any header: " << line;
            else {
                const bool isStatic = first == "static" && words >> second;
                const std::string& name = isStatic ? second : first;
                (isStatic ? owners.back().statics : owners.back().names).push_back(name);
                std::string mark;
                if (words >> mark && mark == "pending")
                    owners.back().pendingNames.insert(name);
            }
            continue;
        }
        Owner owner;
        if (first == "globals")
            owner.kind = Owner::Globals;
        else if (first == "table")
            owner.kind = Owner::Table;
        else if (first == "class")
            owner.kind = Owner::Class;
        else
            ADD_FAILURE() << "unknown header: " << line;
        words >> owner.name;
        std::string word;
        while (words >> word) {
            if (word == "pending")
                owner.pending = true;
            else if (word != ":")
                owner.base = word;
        }
        owners.push_back(owner);
    }
    return owners;
}

class RegistryTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_owners = readRegistry(); }
    void SetUp() override
    {
        g_lua.init();
        luaapi::registerFramework();
    }
    void TearDown() override { g_lua.closeState(); }

    std::string eval(const std::string& expression)
    {
        g_lua.compileChunk("return " + expression, "=test");
        g_lua.protectedCall(0, 1);
        return g_lua.popString();
    }
    bool isTrue(const std::string& expression) { return eval("tostring(" + expression + ")") == "true"; }

    static inline std::vector<Owner> s_owners;
};

TEST_F(RegistryTest, TotalsMatchTheStatedCounts)
{
    std::set<std::string> tables;
    int globals = 0, functions = 0, classes = 0, methods = 0, statics = 0;
    std::map<std::string, std::set<std::string>> namesByOwner;
    for (const Owner& owner : s_owners) {
        for (const auto* list : {&owner.names, &owner.statics})
            for (const std::string& name : *list)
                EXPECT_TRUE(namesByOwner[owner.name].insert(name).second) << owner.name << "." << name << " twice";
        switch (owner.kind) {
        case Owner::Globals:
            globals += int(owner.names.size());
            break;
        case Owner::Table:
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
    EXPECT_EQ(globals + functions + methods + statics, 703);
}

TEST_F(RegistryTest, EveryBuiltNameExistsWithItsKindAndNothingElse)
{
    // The names each table or class must hold exactly (a table may be listed in two parts).
    std::map<std::string, std::set<std::string>> expected;
    for (const Owner& owner : s_owners) {
        SCOPED_TRACE(owner.name);
        if (owner.pending) {
            // Once its native side registers it, the mark must go so its names are checked.
            EXPECT_TRUE(isTrue("rawget(_G, '" + owner.name + "') == nil")) << "registered but marked pending";
            continue;
        }
        for (const std::string& name : owner.names) {
            const std::string field = owner.kind == Owner::Globals ? "rawget(_G, '" + name + "')"
                                                                   : "rawget(" + owner.name + ", '" + name + "')";
            const bool pending = owner.pendingNames.count(name) > 0;
            EXPECT_EQ(eval("type(" + field + ")"), pending ? "nil" : "function") << name;
        }
        for (const std::string& name : owner.statics) {
            const bool pending = owner.pendingNames.count(name) > 0;
            EXPECT_EQ(eval("type(rawget(" + owner.name + ", '" + name + "'))"), pending ? "nil" : "function") << name;
        }
        if (owner.kind == Owner::Globals) continue;

        auto& names = expected[owner.name];
        for (const std::string& name : owner.names)
            if (!owner.pendingNames.count(name))
                names.insert(name);
        for (const std::string& name : owner.statics)
            if (!owner.pendingNames.count(name))
                names.insert(name);
        const std::string objectMetatable = "rawget(_G, '" + owner.name + "_mt')";
        if (owner.kind == Owner::Table) {
            EXPECT_TRUE(isTrue(objectMetatable + " == nil")) << "a singleton table is no class";
        } else {
            EXPECT_EQ(eval("type(" + objectMetatable + ")"), "table");
            EXPECT_TRUE(isTrue("getmetatable(" + owner.name + ").__index == " + owner.base)) << "base " << owner.base;
        }
    }

    for (const auto& [owner, names] : expected) {
        std::set<std::string> present;
        g_lua.getGlobal(owner);
        g_lua.pushNil();
        while (g_lua.next(-2)) {
            g_lua.pop();
            present.insert(g_lua.toString(-1));
        }
        g_lua.pop();
        EXPECT_EQ(present, names) << owner;
    }
}

TEST_F(RegistryTest, EveryMethodRefusesANilObject)
{
    // Arguments are converted before the object, so some filling of the other positions with nil or
    // an empty table must get past them; from there on the nil object must stop the call.
    g_lua.executeBuffer(R"(
        function refusesNil(method)
            local lastError
            for mask = 0, 63 do
                local args = {}
                for i = 1, 6 do args[i] = (math.floor(mask / 2 ^ (i - 1)) % 2 == 1) and {} or nil end
                local ok, err = pcall(method, nil, args[1], args[2], args[3], args[4], args[5], args[6])
                if ok then return 'accepted a nil object' end
                if string.find(err, 'failed to call a member function because the passed object is nil', 1, true) then
                    return 'refused'
                end
                if not string.find(err, 'attempt to cast', 1, true) then return err end
                lastError = err
            end
            return lastError
        end)",
                        "=helper");
    int checked = 0;
    for (const Owner& owner : s_owners) {
        if (owner.kind != Owner::Class || owner.pending) continue;
        for (const std::string& name : owner.names) {
            if (owner.pendingNames.count(name)) continue;
            EXPECT_EQ(eval("refusesNil(" + owner.name + "." + name + ")"), "refused") << owner.name << "." << name;
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);

    // An object of an unrelated class is no module or configuration either.
    g_lua.executeBuffer("event = g_dispatcher.addEvent('test', function() end)", "=test");
    for (const char* call : {"Module.getSandbox(event)", "Config.getValue(event, 'key')", "Module.getName(event)"}) {
        EXPECT_THAT(eval("select(2, pcall(function() return " + std::string(call) + " end))"),
                    ::testing::HasSubstr("failed to call a member function because the passed object is nil"))
            << call;
    }
    g_lua.executeBuffer("event:cancel()", "=test");
}

} // namespace
