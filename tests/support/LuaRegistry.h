#pragma once

// Lists of Lua names (registry.txt files) and the checks run against a registration pass: every name
// whose native side exists is registered with its kind and nothing more, in the listed order, and
// every method refuses a nil object and an object of another class. The list format:
//   globals                      the global functions
//   table <name>                 a singleton table (a name seen twice continues the table)
//   class <name> : <base>        a class; "static <name>" lines are its static functions
// A header ending in "pending" marks a table or class whose native side does not exist yet; an
// indented name ending in "pending" is a single name still to come. A method ending in "on <Class>"
// takes its object as that base class, so objects of that base are its own. Lines starting with '#'
// are notes.
#include <algorithm>
#include <framework/scripting/LuaInterface.h>
#include <fstream>
#include <functional>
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
    std::map<std::string, std::string> declaredOn; // method -> the base class that takes its object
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
                std::string mark, onClass;
                if (words >> mark && mark == "pending") owners.back().pendingNames.insert(name);
                if (mark == "on" && words >> onClass) owners.back().declaredOn[name] = onClass;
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

// Defines refuses(method, object): "refused" when the method raises the nil-object error for the
// object whatever the other arguments, else what happened. Arguments are converted before the object,
// so some filling of the other positions with nil or an empty table must get past them; from there on
// the object must stop the call.
inline void defineRefuses()
{
    g_lua.executeBuffer(R"(
        function refuses(method, object)
            local lastError
            for mask = 0, 63 do
                local args = {}
                for i = 1, 6 do args[i] = (math.floor(mask / 2 ^ (i - 1)) % 2 == 1) and {} or nil end
                local ok, err = pcall(method, object, args[1], args[2], args[3], args[4], args[5], args[6])
                if ok then return 'accepted the object' end
                if string.find(err, 'failed to call a member function because the passed object is nil', 1, true) then
                    return 'refused'
                end
                if not string.find(err, 'attempt to cast', 1, true) then return err end
                lastError = err
            end
            return lastError
        end)",
                        "=helper");
}

// Every method of every built class raises the nil-object error for a nil object, whatever the other
// arguments. Answers how many methods were checked.
inline int expectMethodsRefuseNil(const std::vector<Owner>& owners)
{
    defineRefuses();
    int checked = 0;
    for (const Owner& owner : owners) {
        if (owner.kind != Owner::Class || owner.pending) continue;
        for (const std::string& name : owner.names) {
            if (owner.pendingNames.count(name)) continue;
            EXPECT_EQ(eval("refuses(" + owner.name + "." + name + ", nil)"), "refused") << owner.name << "." << name;
            ++checked;
        }
    }
    return checked;
}

// Every method of every built class raises the nil-object error for an object of another class: the
// sample nearest to the class without being of it, one under its base if there is one, else under the
// base's base, and so on. The samples are a Lua array of objects, left in the global registrySamples
// for the caller to clean up. A method listed "on <Class>" accepts objects of that class and is not
// checked with one. Answers how many methods were checked.
inline int expectMethodsRefuseOtherClasses(const std::vector<Owner>& owners, const std::string& samples)
{
    defineRefuses();
    g_lua.executeBuffer(R"(
        local function baseOf(class)
            local mt = getmetatable(class)
            return mt and type(mt.__index) == 'table' and mt.__index or nil
        end
        local function classIsA(class, ancestor)
            while class do
                if class == ancestor then return true end
                class = baseOf(class)
            end
            return false
        end
        function registryIsA(object, className)
            return classIsA(rawget(_G, object:getClassName()), rawget(_G, className))
        end
        function registryRelativeOf(className)
            local class = rawget(_G, className)
            local ancestor = baseOf(class)
            while ancestor do
                for _, sample in ipairs(registrySamples) do
                    local sampleClass = rawget(_G, sample:getClassName())
                    if classIsA(sampleClass, ancestor) and not classIsA(sampleClass, class) then return sample end
                end
                ancestor = baseOf(ancestor)
            end
        end
        registrySamples = )" +
                            samples,
                        "=helper");

    int checked = 0;
    for (const Owner& owner : owners) {
        if (owner.kind != Owner::Class || owner.pending || owner.names.empty()) continue;
        g_lua.executeBuffer("registryRelative = registryRelativeOf('" + owner.name + "')", "=helper");
        const std::string relative = eval("registryRelative and registryRelative:getClassName()");
        if (relative == "nil") {
            ADD_FAILURE() << "no sample of another class near " << owner.name;
            continue;
        }
        for (const std::string& name : owner.names) {
            if (owner.pendingNames.count(name)) continue;
            const auto on = owner.declaredOn.find(name);
            if (on != owner.declaredOn.end() && eval("registryIsA(registryRelative, '" + on->second + "')") == "true")
                continue;
            EXPECT_EQ(eval("refuses(" + owner.name + "." + name + ", registryRelative)"), "refused")
                << owner.name << "." << name << " given a " << relative;
            ++checked;
        }
    }
    g_lua.executeBuffer("registryRelative = nil", "=helper");
    return checked;
}

// Runs a registration pass noting, in order, every global it creates (class tables without their
// "_mt" and "_fieldmethods" companions) and every field it adds to a table while that table has no
// metatable of its own: the singleton tables' functions as "table.name". Class tables get their base
// lookup at once, so their names are not noted.
inline std::vector<std::string> recordRegistration(const std::function<void()>& pass)
{
    g_lua.executeBuffer(R"(
        assert(getmetatable(_G) == nil, 'the globals already have a metatable')
        registryOrder = {}
        local order, watched = registryOrder, {}
        function registryStopRecording()
            setmetatable(_G, nil)
            for table, watcher in pairs(watched) do
                if getmetatable(table) == watcher then setmetatable(table, nil) end
            end
        end
        setmetatable(_G, {__newindex = function(globals, key, value)
            rawset(globals, key, value)
            if type(key) ~= 'string' or key:find('_mt$') or key:find('_fieldmethods$') then return end
            order[#order + 1] = key
            if type(value) == 'table' and getmetatable(value) == nil then
                local watcher = {__newindex = function(t, field, v)
                    rawset(t, field, v)
                    order[#order + 1] = key .. '.' .. tostring(field)
                end}
                watched[value] = watcher
                setmetatable(value, watcher)
            end
        end}))",
                        "=helper");
    pass();
    g_lua.executeBuffer("registryStopRecording() registryStopRecording = nil", "=helper");
    std::vector<std::string> order;
    g_lua.getGlobal("registryOrder");
    for (int i = 1;; ++i) {
        g_lua.rawGeti(i);
        if (g_lua.isNil()) {
            g_lua.pop();
            break;
        }
        order.push_back(g_lua.popString());
    }
    g_lua.pop();
    g_lua.executeBuffer("registryOrder = nil", "=helper");
    return order;
}

// What recordRegistration notes for a pass that registers the list: each table when first seen and
// its functions as "table.name", each global function, each class.
inline std::vector<std::string> expectedOrder(const std::vector<Owner>& owners)
{
    std::vector<std::string> order;
    std::set<std::string> tables;
    for (const Owner& owner : owners) {
        if (owner.pending) continue;
        if (owner.kind == Owner::Class) {
            order.push_back(owner.name);
            continue;
        }
        if (owner.kind == Owner::Table && tables.insert(owner.name).second) order.push_back(owner.name);
        for (const std::string& name : owner.names) {
            if (owner.pendingNames.count(name)) continue;
            order.push_back(owner.kind == Owner::Table ? owner.name + "." + name : name);
        }
    }
    return order;
}

// The two orders agree; on a difference, says where it starts.
inline void expectSameOrder(const std::vector<std::string>& recorded, const std::vector<std::string>& expected)
{
    const size_t common = std::min(recorded.size(), expected.size());
    size_t at = 0;
    while (at < common && recorded[at] == expected[at])
        ++at;
    if (at == common && recorded.size() == expected.size()) return;
    ADD_FAILURE() << "registration order differs at entry " << at << " of " << expected.size() << ": registered "
                  << (at < recorded.size() ? recorded[at] : "nothing more") << ", listed "
                  << (at < expected.size() ? expected[at] : "nothing more") << " (after "
                  << (at > 0 ? expected[at - 1] : "the start") << ")";
}

// The counts of a list: global functions, tables and their functions, classes, methods, statics.
struct Totals
{
    int globals = 0, tables = 0, functions = 0, classes = 0, methods = 0, statics = 0;
    int names() const { return globals + functions + methods + statics; }
};
inline Totals totals(const std::vector<Owner>& owners)
{
    Totals t;
    std::set<std::string> tables;
    for (const Owner& owner : owners) {
        switch (owner.kind) {
        case Owner::Globals:
            t.globals += int(owner.names.size());
            break;
        case Owner::Table:
            tables.insert(owner.name);
            t.functions += int(owner.names.size());
            break;
        case Owner::Class:
            ++t.classes;
            t.methods += int(owner.names.size());
            t.statics += int(owner.statics.size());
            break;
        }
    }
    t.tables = int(tables.size());
    return t;
}

} // namespace luaregistry
