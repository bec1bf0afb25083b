// The "__index" of class metatables. Every `obj:method(x)` a script writes reads obj.method first,
// so this look-up is half of every method call. Its answer is metaIndex's (getter, own field,
// method, in that order). What it reads of the class tables (the property tables for "get_" .. key,
// the method tables) is cached per class metatable and key while those tables stay unchanged, which
// the table watch of LuaLayout.h tells; the object's own fields are read on every look-up. Anything
// out of the ordinary (a getter to call, a key that is not a string, a foreign value, a field table
// with a metatable, class tables linked through functions) is metaIndex's to answer.
#include <framework/scripting/LuaInterfaceInternal.h>
#include <framework/scripting/LuaLayout.h>
#include <framework/stdext/recent_pairs.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace {

using lualayout::Value;

// A watched table, and the metatable it had: a link of a chain, whose metatable leads on, or a
// metatable (or the class metatable), whose own metatable plays no part.
struct Watch
{
    const void* table;
    const void* metatable;
    bool link;
};

// How many of the watched links and of the other watched tables an answer rests on: the first ones
// of each, in the order watched.
struct Reach
{
    uint32_t links = 0;
    uint32_t others = 0;
};

// A key of the cache (a Lua string, kept alive by the cache's anchor table), the class tables'
// answer (the method, nil for none, or kGetterTag) and what it rests on.
struct Entry
{
    const void* key;
    Value value;
    Reach reach;
};
constexpr int kGetterTag = -100; // no Lua type

// Scripts may index objects with any number of computed keys.
constexpr std::size_t kMaxEntries = 2048;
// Longer inheritance chains than this (or loops) are left to metaIndex.
constexpr int kMaxChain = 32;

// The class tables' answers for one class metatable. The watched tables, in order: the metatable,
// the chain of property tables (each followed by its metatable), the chain of method tables.
struct ClassIndex
{
    int metatableRef = -1; // holds the metatable, and with it its address
    int anchorRef = -1;    // key -> answer: holds every cached key and value
    int watchedRef = -1;   // holds every watched table, in order
    unsigned epoch = 0;
    bool cacheable = false;
    bool ownIndex = false; // the metatable's "__index" was objectIndex when watched
    std::vector<Watch> watches;
    std::size_t methodsStart = 0; // the first method table's place among the watched ones
    // The watched tables apart, for the check: links with their metatables, the others alone; and
    // for each number of watched tables, how far into each they reach.
    std::vector<Watch> links;
    std::vector<const void*> others;
    std::vector<Reach> reaches;
    std::vector<Entry> entries; // open addressing by key address, a power of two long
    std::size_t mask = 0;
    std::size_t count = 0;
    unsigned anchors = 0; // anchor tables made: a new one drops every entry and the keys it held
    bool rebuilding = false; // its allocations may run a script's finaliser that indexes this class

    // Still as they were when watched, as far as `reach` goes: every watched table still marked, every
    // link still with its metatable.
    bool current(Reach reach) const
    {
        unsigned marks = lualayout::kUnchanged;
        std::uintptr_t moved = epoch ^ s_epoch;
        for (const Watch* w = links.data(), *end = w + reach.links; w != end; ++w) {
            marks &= lualayout::flagsOf(w->table);
            moved |= reinterpret_cast<std::uintptr_t>(lualayout::metatableOf(w->table)) ^
                     reinterpret_cast<std::uintptr_t>(w->metatable);
        }
        for (const void* const* t = others.data(), *const* end = t + reach.others; t != end; ++t)
            marks &= lualayout::flagsOf(*t);
        return marks != 0 && moved == 0;
    }
    Reach all() const { return reaches.empty() ? Reach{} : reaches.back(); }
    const Entry* find(const void* key) const
    {
        for (std::size_t i = slotOf(key);; i = (i + 1) & mask) {
            if (entries[i].key == key)
                return &entries[i];
            if (!entries[i].key)
                return nullptr;
        }
    }
    void clear(std::size_t size)
    {
        entries.assign(size, Entry{nullptr, {}, {}});
        mask = size - 1;
        count = 0;
    }
    const Entry& insert(const Entry& entry)
    {
        if (2 * (count + 1) > entries.size()) {
            std::vector<Entry> old;
            old.swap(entries);
            clear(old.size() * 2);
            for (const Entry& e : old) {
                if (e.key)
                    place(e);
            }
        }
        return place(entry);
    }

    static inline unsigned s_epoch = 1;

private:
    std::size_t slotOf(const void* key) const
    {
        return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(key) >> 4) * 0x9E3779B97F4A7C15ull) & mask;
    }
    const Entry& place(const Entry& entry)
    {
        std::size_t i = slotOf(entry.key);
        while (entries[i].key)
            i = (i + 1) & mask;
        entries[i] = entry;
        ++count;
        return entries[i];
    }
};

// Raised whenever a table unmarked (changed) is marked to be watched anew.
unsigned& s_epoch = ClassIndex::s_epoch;

std::unordered_map<const void*, ClassIndex> s_classes; // by metatable address
// The classes met lately, checked before the map: objects of a few classes take turns.
stdext::recent_pairs<const void*, ClassIndex*> s_recentClasses;

[[gnu::noinline]] ClassIndex* findClassIndex(const void* metatable)
{
    auto it = s_classes.find(metatable);
    if (it == s_classes.end())
        return nullptr;
    s_recentClasses.remember(metatable, &it->second);
    return &it->second;
}

ClassIndex* classIndexOf(const void* metatable)
{
    ClassIndex* const* recent = s_recentClasses.find(metatable);
    return recent ? *recent : findClassIndex(metatable);
}

// Adds the table on top to the watched ones (held by the table at `holder`); false when it already
// is one of them (a loop).
bool watchTop(lua_State* L, ClassIndex& ci, int holder, bool link)
{
    const void* table = lua_topointer(L, -1);
    for (const Watch& w : ci.watches) {
        if (w.table == table)
            return false;
    }
    ci.watches.push_back({table, lualayout::metatableOf(table), link});
    lua_pushvalue(L, -1);
    lua_rawseti(L, holder, static_cast<int>(ci.watches.size()));
    return true;
}

// Watches the chain of tables starting with the table on top, linked by their metatables' "__index"
// as a look-up follows it; false when a link is not a table (a function answers by running code), the
// chain loops or is too long, or a metatable makes its table weak.
bool watchChain(lua_State* L, ClassIndex& ci, int holder)
{
    for (int depth = 0; depth < kMaxChain; ++depth) {
        if (!watchTop(L, ci, holder, true))
            return false;
        if (!lua_getmetatable(L, -1))
            return true;
        if (!watchTop(L, ci, holder, false))
            return false;
        lua_pushliteral(L, "__mode");
        lua_rawget(L, -2);
        const bool weak = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (weak)
            return false;
        lua_pushliteral(L, "__index");
        lua_rawget(L, -2);
        if (lua_isnil(L, -1))
            return true;
        if (!lua_istable(L, -1))
            return false;
        lua_replace(L, -3); // the next table in place of this one, its metatable above it
        lua_pop(L, 1);
    }
    return false;
}

void replaceRef(lua_State* L, int& ref)
{
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
    ref = luaL_ref(L, LUA_REGISTRYINDEX);
}

void newAnchor(lua_State* L, ClassIndex& ci)
{
    lua_newtable(L);
    replaceRef(L, ci.anchorRef);
    ci.clear(64);
    ++ci.anchors;
}

// Watches the class's tables anew and empties its cache.
void rebuild(lua_State* L, ClassIndex& ci)
{
    ci.cacheable = false;
    if (!lua_checkstack(L, 8))
        return;
    struct Rebuilding
    {
        ClassIndex& ci;
        ~Rebuilding() { ci.rebuilding = false; }
    } rebuilding{ci};
    ci.rebuilding = true;
    const int top = lua_gettop(L);
    ci.watches.clear();
    lua_newtable(L);
    const int holder = top + 1;
    lua_rawgeti(L, LUA_REGISTRYINDEX, ci.metatableRef);
    const int metatable = top + 2;
    if (!lua_istable(L, metatable)) { // see keptTables
        lua_settop(L, top);
        return;
    }
    lua_pushliteral(L, "__index");
    lua_rawget(L, metatable);
    ci.ownIndex = lua_tocfunction(L, -1) == &LuaInterface::objectIndex;
    lua_pop(L, 1);
    bool cacheable = watchTop(L, ci, holder, false);
    for (const char* key : {"fieldmethods", "methods"}) {
        if (!cacheable)
            break;
        ci.methodsStart = ci.watches.size();
        lua_pushstring(L, key);
        lua_rawget(L, metatable); // as metaIndex reads them: raw
        if (lua_istable(L, -1))
            cacheable = watchChain(L, ci, holder);
        lua_settop(L, metatable);
    }
    lua_settop(L, holder);
    replaceRef(L, ci.watchedRef);
    newAnchor(L, ci);

    ci.links.clear();
    ci.others.clear();
    ci.reaches.assign(1, Reach{});
    for (const Watch& w : ci.watches) {
        if (w.link)
            ci.links.push_back(w);
        else
            ci.others.push_back(w.table);
        ci.reaches.push_back({static_cast<uint32_t>(ci.links.size()), static_cast<uint32_t>(ci.others.size())});
    }

    // A table found changed may be watched by other classes too: marked again here, it would look
    // unchanged to them, so they all look again.
    bool unmarked = false;
    for (const Watch& w : ci.watches) {
        unmarked = unmarked || !lualayout::unchanged(w.table);
        lualayout::mark(w.table);
    }
    if (unmarked)
        ++s_epoch;
    ci.epoch = s_epoch;
    ci.cacheable = cacheable;
}

struct ClassAnswer
{
    std::size_t watches; // how many of the watched tables it rests on
    bool getter;
};

// Pushes the class tables' answer for the string key at index 2 (the tables are linked by tables
// alone, so the look-ups run no code): a getter (true) rests on the property tables, a method on the
// method tables up to its own, none (nil) on all.
ClassAnswer pushClassAnswer(lua_State* L, const ClassIndex& ci, int metatable)
{
    const int top = lua_gettop(L);
    lua_pushliteral(L, "fieldmethods");
    lua_rawget(L, metatable);
    if (lua_istable(L, -1)) {
        lua_pushliteral(L, "get_");
        lua_pushvalue(L, 2);
        lua_concat(L, 2);
        lua_gettable(L, -2); // through the base classes' property tables
        if (!lua_isnil(L, -1)) {
            lua_settop(L, top);
            lua_pushboolean(L, 1);
            return {ci.methodsStart, true};
        }
    }
    lua_settop(L, top);
    lua_rawgeti(L, LUA_REGISTRYINDEX, ci.watchedRef);
    for (std::size_t at = ci.methodsStart; at < ci.watches.size(); at += 2) {
        lua_rawgeti(L, top + 1, static_cast<int>(at + 1)); // a method table of the chain
        lua_pushvalue(L, 2);
        lua_rawget(L, -2);
        if (!lua_isnil(L, -1)) {
            lua_replace(L, top + 1);
            lua_settop(L, top + 1);
            return {at + 1, false};
        }
        lua_pop(L, 2);
    }
    lua_settop(L, top);
    lua_pushnil(L);
    return {ci.watches.size(), false};
}

// Whether the registry still holds tables under the class's references: a script can reach the
// registry (debug.getregistry) and put anything there, and these are read and written raw.
bool keptTables(lua_State* L, const ClassIndex& ci)
{
    bool tables = true;
    for (const int ref : {ci.metatableRef, ci.anchorRef, ci.watchedRef}) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        tables = tables && lua_istable(L, -1);
        lua_pop(L, 1);
    }
    return tables;
}

// The class tables' answer for the string key at index 2, looked up and kept; null when the registry
// no longer holds the class's tables.
[[gnu::noinline]] const Entry* lookUpAndKeep(lua_State* L, ClassIndex& ci, const void* key)
{
    if (!keptTables(L, ci))
        return nullptr;
    if (ci.count >= kMaxEntries)
        newAnchor(L, ci);
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, ci.metatableRef);
    const ClassAnswer found = pushClassAnswer(L, ci, top + 1);
    lua_rawgeti(L, LUA_REGISTRYINDEX, ci.anchorRef);
    lua_pushvalue(L, 2);
    if (lua_isnil(L, -3))
        lua_pushboolean(L, 0); // the key is held all the same
    else
        lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    Value answer = lualayout::stackTop(L)[-2];
    if (found.getter)
        answer.tt = kGetterTag;
    lua_settop(L, top);
    return &ci.insert({key, answer, ci.reaches[found.watches]});
}

int indexSlowly(lua_State* L)
{
    return LuaInterface::runNativeFunction(L, &LuaInterface::metaIndex);
}

// The cached answer for the string key at index 2, brought up to date; null when metaIndex must answer.
[[gnu::noinline]] const Entry* refreshedEntry(lua_State* L, ClassIndex& ci, const void* key)
{
    if (ci.rebuilding) // half watched: a nested rebuild would leave it uncacheable for good
        return nullptr;
    if (!ci.current(ci.all()))
        rebuild(L, ci);
    if (!ci.cacheable)
        return nullptr;
    const Entry* entry = ci.find(key);
    return entry ? entry : lookUpAndKeep(L, ci, key);
}

// The object has fields of its own: one of them hides the method.
[[gnu::noinline]] int indexWithFields(lua_State* L, int fieldsRef, const Value& answer)
{
    const Value* fields = lualayout::rawGetArray(lualayout::registry(), fieldsRef);
    if (!fields) [[unlikely]] {
        lua_rawgeti(L, LUA_REGISTRYINDEX, fieldsRef);
        fields = &lualayout::stackTop(L)[-1];
    }
    // A field table with a metatable may run code.
    if (fields->tt != LUA_TTABLE || lualayout::metatableOf(fields->gc) != nullptr)
        return indexSlowly(L);
    const Value* field = lualayout::rawGetString(fields->gc, lualayout::stackBase(L)[1].gc);
    lualayout::push(L, field ? *field : answer);
    return 1;
}

} // namespace

void luaWatchClassMetatable(lua_State* L, int index)
{
    ClassIndex& ci = s_classes[lua_topointer(L, index)];
    lua_pushvalue(L, index);
    replaceRef(L, ci.metatableRef);
    ci.epoch = 0; // built on first use
}

namespace {

// The object's own field of key, which hides the class tables' answer.
LuaFieldAnswer ownFieldOr(const LuaObject& object, const void* key, const Value& classAnswer, Value& value)
{
    const int fieldsRef = LuaObjectAccess::liveFieldsTableRef(object);
    if (fieldsRef != -1) {
        const Value* fields = lualayout::rawGetArray(lualayout::registry(), fieldsRef);
        if (!fields || fields->tt != LUA_TTABLE || lualayout::metatableOf(fields->gc) != nullptr)
            return LuaFieldAnswer::Unknown;
        if (const Value* own = lualayout::rawGetString(fields->gc, key)) {
            value = *own;
            return LuaFieldAnswer::Found;
        }
    }
    if (classAnswer.tt == LUA_TNIL)
        return LuaFieldAnswer::None;
    value = classAnswer;
    return LuaFieldAnswer::Found;
}

} // namespace

LuaFieldAnswer luaObjectFieldDirect(const LuaObject& object, const void* key, Value& value, luabinder::NilFieldMemo* memo)
{
    const void* metatable = luaKnownClassMetatable(object);
    if (!metatable)
        return LuaFieldAnswer::Unknown;
    ClassIndex* ci = classIndexOf(metatable);
    // The cache answers only for a metatable that still looks up through objectIndex: it is watched,
    // so a script replacing its "__index" makes every entry stale.
    if (!ci || !ci->cacheable || !ci->ownIndex)
        return LuaFieldAnswer::Unknown;
    const Entry* entry = ci->find(key);
    if (!entry || entry->value.tt == kGetterTag || !ci->current(entry->reach))
        return LuaFieldAnswer::Unknown;
    if (memo && entry->value.tt == LUA_TNIL)
        *memo = {&typeid(object), ci, key, s_epoch, ci->anchors, entry->reach.links, entry->reach.others};
    return ownFieldOr(object, key, entry->value, value);
}

LuaFieldAnswer luaObjectFieldMemo(const LuaObject& object, const luabinder::NilFieldMemo& memo)
{
    // Another epoch may mean the index is gone: it is not touched then. A new anchor means the entry
    // is gone, and the watched tables its reach counted may be others.
    if (memo.type != &typeid(object) || memo.epoch != s_epoch)
        return LuaFieldAnswer::Unknown;
    const auto* ci = static_cast<const ClassIndex*>(memo.index);
    if (ci->anchors != memo.anchors || !ci->current({memo.links, memo.others}))
        return LuaFieldAnswer::Unknown;
    Value value;
    return ownFieldOr(object, memo.key, Value{}, value);
}

void luaClearClassIndexes()
{
    s_classes.clear();
    s_recentClasses.clear();
    ++s_epoch;
}

int LuaInterface::objectIndex(lua_State* L)
{
    const Value* args = lualayout::stackBase(L);
    if (!lualayout::usable() || lualayout::stackTop(L) - args < 2 || args[0].tt != LUA_TUSERDATA ||
        args[1].tt != LUA_TSTRING) [[unlikely]]
        return indexSlowly(L);
    const void* block = lualayout::userdataBlock(args[0]);
    const auto* box = static_cast<const LuaObjectBox*>(block);
    if (lualayout::userdataSize(block) != sizeof(LuaObjectBox) || box->owner != &g_luaObjectOwner || !box->object)
        [[unlikely]]
        return indexSlowly(L);
    const void* metatable = lualayout::userdataMetatable(block);
    ClassIndex* ci = classIndexOf(metatable);
    if (!ci) [[unlikely]]
        return indexSlowly(L);

    const void* key = args[1].gc;
    const Entry* entry = ci->cacheable ? ci->find(key) : nullptr;
    if (!entry || !ci->current(entry->reach)) [[unlikely]] {
        entry = refreshedEntry(L, *ci, key);
        // The refresh allocates, and a collection step may run a script's finaliser that finalised
        // this very userdata.
        if (!entry || !box->object)
            return indexSlowly(L);
    }
    if (entry->value.tt == kGetterTag)
        return indexSlowly(L);
    const int fieldsRef = LuaObjectAccess::liveFieldsTableRef(*box->object);
    if (fieldsRef != -1)
        return indexWithFields(L, fieldsRef, entry->value);
    lualayout::push(L, entry->value);
    return 1;
}
