#pragma once

// Lists of Lua names (registry.txt files) and the checks run against a registration pass: every name
// whose native side exists is registered with its kind and nothing more, and every method refuses a
// nil object. The list format:
//   globals                      the global functions
//   table <name>                 a singleton table (a name seen twice continues the table)
//   class <name> : <base>        a class; "static <name>" lines are its static functions
// A header ending in "pending" marks a table or class whose native side does not exist yet; an
// indented name ending in "pending" is a single name still to come. Lines starting with '#' are notes.
#include <framework/scripting/LuaInterface.h>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace luaregistry {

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

inline std::vector<Owner> read(const std::string& path)
{
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path << " is missing";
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
                if (words >> mark && mark == "pending") owners.back().pendingNames.insert(name);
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

// The value of a Lua expression, as a text.
inline std::string eval(const std::string& expression)
{
    g_lua.compileChunk("return tostring(" + expression + ")", "=registry");
    g_lua.protectedCall(0, 1);
    return g_lua.popString();
}

// Every listed name that is not pending is registered with its kind (and a pending table or class is
// not); each listed table and class holds exactly its names; classes hang below their base.
inline void expectRegistered(const std::vector<Owner>& owners)
{
    // The names each table or class must hold exactly (a table may be listed in two parts).
    std::map<std::string, std::set<std::string>> expected;
    for (const Owner& owner : owners) {
        SCOPED_TRACE(owner.name);
        if (owner.pending) {
            // Once its native side registers it, the mark must go so its names are checked.
            EXPECT_EQ(eval("rawget(_G, '" + owner.name + "') == nil"), "true") << "registered but marked pending";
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
            if (!owner.pendingNames.count(name)) names.insert(name);
        for (const std::string& name : owner.statics)
            if (!owner.pendingNames.count(name)) names.insert(name);
        const std::string objectMetatable = "rawget(_G, '" + owner.name + "_mt')";
        if (owner.kind == Owner::Table) {
            EXPECT_EQ(eval(objectMetatable + " == nil"), "true") << "a singleton table is no class";
        } else {
            EXPECT_EQ(eval("type(" + objectMetatable + ")"), "table");
            EXPECT_EQ(eval("getmetatable(" + owner.name + ").__index == " + owner.base), "true")
                << "base " << owner.base;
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

// Every method of every built class raises the nil-object error for a nil object, whatever the other
// arguments. Answers how many methods were checked.
inline int expectMethodsRefuseNil(const std::vector<Owner>& owners)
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
    for (const Owner& owner : owners) {
        if (owner.kind != Owner::Class || owner.pending) continue;
        for (const std::string& name : owner.names) {
            if (owner.pendingNames.count(name)) continue;
            EXPECT_EQ(eval("refusesNil(" + owner.name + "." + name + ")"), "refused") << owner.name << "." << name;
            ++checked;
        }
    }
    return checked;
}

} // namespace luaregistry
