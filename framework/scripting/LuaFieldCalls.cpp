#include <framework/scripting/LuaFieldCalls.h>

#include <framework/scripting/LuaInterfaceInternal.h>
#include <framework/scripting/LuaLayout.h>
#include <framework/stdext/Stats.h>
#include <framework/stdext/demangle.h>
#include <framework/stdext/recent_pairs.h>

#include <algorithm>
#include <cstring>
#include <typeindex>
#include <unordered_map>

namespace luabinder {

namespace {

constexpr int LuaCallStatsType = 4;

// Field calls sit on every input event: the class name is demangled once per type and the sample
// name is built in a reused buffer, so a call allocates nothing for its statistics.
const std::string& className(const LuaObject& object)
{
    thread_local std::unordered_map<std::type_index, std::string> names;
    thread_local stdext::recent_pairs<const std::type_info*, const std::string*> recent;
    const std::type_info& type = typeid(object);
    if (const std::string* const* name = recent.find(&type))
        return **name;
    auto it = names.find(type);
    if (it == names.end()) {
        const char* name = stdext::demangle_name(type.name());
        if (*name == '*')
            ++name;
        it = names.emplace(type, name).first;
    }
    recent.remember(&type, &it->second);
    return it->second;
}

} // namespace

// The sample names met lately with their statistics entries, so that a call neither builds its
// sample's name nor hashes it: sets of four slots picked by a cheap mix of the names' lengths and
// ends, and compared in full. Several slots a set, so that names meeting in one (a creature's move
// and walk, raised together on every step) do not evict each other on every call. A slot also keeps
// the two names interned in the Lua state, so the look-up hashes nothing either.
struct SampleSlot
{
    std::string owner, field;
    std::string name; // owner ":" field
    Stats::EntryCache entry;
    uint64 stamp = 0; // a new value with each new pair of names
    // Registry references of the interned names, taken in the state of `generation` (0: none).
    int ownerRef = -1, fieldRef = -1;
    int generation = 0;
};

namespace {

// Whether two texts of n bytes, W <= n <= 2W, are equal: their first and last W bytes, which overlap
// below 2W.
template<typename W> bool sameEnds(const char* x, const char* y, size_t n)
{
    W x0, y0, x1, y1;
    std::memcpy(&x0, x, sizeof(W));
    std::memcpy(&y0, y, sizeof(W));
    std::memcpy(&x1, x + n - sizeof(W), sizeof(W));
    std::memcpy(&y1, y + n - sizeof(W), sizeof(W));
    return ((x0 ^ y0) | (x1 ^ y1)) == 0;
}

// Names compared with a few loads rather than a call to memcmp: every field call compares two.
[[gnu::always_inline]] inline bool sameName(const std::string& a, const std::string& b)
{
    const size_t n = a.size();
    if (n != b.size())
        return false;
    if (n >= 8 && n <= 16)
        return sameEnds<uint64>(a.data(), b.data(), n);
    if (n >= 4 && n < 8)
        return sameEnds<uint32_t>(a.data(), b.data(), n);
    return std::memcmp(a.data(), b.data(), n) == 0;
}

class SampleNames
{
public:
    SampleSlot& find(const std::string& owner, const std::string& field)
    {
        const size_t set = setOf(owner, field);
        SampleSlot* ways = &m_slots[set * kWays];
        for (size_t way = 0; way < kWays; ++way)
            if (sameName(ways[way].field, field) && sameName(ways[way].owner, owner)) [[likely]]
                return ways[way];
        // The set's slots give room in turn.
        SampleSlot& victim = ways[m_nextVictim[set]];
        m_nextVictim[set] = static_cast<uint8_t>((m_nextVictim[set] + 1) % kWays);
        reassign(victim, owner, field);
        return victim;
    }

private:
    static constexpr size_t kSets = 16, kWays = 4;

    static size_t setOf(const std::string& owner, const std::string& field)
    {
        // Fixed-size copies are plain loads; a copy of a variable size would call memcpy.
        uint64 ownerHead = 0;
        if (owner.size() >= 8) {
            std::memcpy(&ownerHead, owner.data(), 8);
        } else if (owner.size() >= 4) { // "g_game": its first and last four bytes
            uint32_t head, tail;
            std::memcpy(&head, owner.data(), 4);
            std::memcpy(&tail, owner.data() + owner.size() - 4, 4);
            ownerHead = uint64(head) << 32 | tail;
        } else {
            for (const char c : owner)
                ownerHead = ownerHead << 8 | static_cast<unsigned char>(c);
        }
        uint64 mix = field.size() * 0x9E3779B97F4A7C15ull ^ owner.size() ^ ownerHead * 0x165667B19E3779F9ull;
        if (field.size() >= 8) {
            uint64 head, tail;
            std::memcpy(&head, field.data(), 8);
            std::memcpy(&tail, field.data() + field.size() - 8, 8);
            mix ^= head * 0xC2B2AE3D27D4EB4Full ^ tail;
        } else if (field.size() >= 4) { // most event names ("onWalk", "onTalk"): two loads, no loop
            uint32_t head, tail;
            std::memcpy(&head, field.data(), 4);
            std::memcpy(&tail, field.data() + field.size() - 4, 4);
            mix ^= (uint64(head) << 32 | tail) * 0xC2B2AE3D27D4EB4Full;
        } else {
            for (const char c : field)
                mix = mix * 31 + static_cast<unsigned char>(c);
        }
        return static_cast<size_t>((mix * 0x9E3779B97F4A7C15ull) >> 60) % kSets;
    }

    [[gnu::noinline]] void reassign(SampleSlot& slot, const std::string& owner, const std::string& field)
    {
        LuaInterface& lua = g_luaInterface;
        if (slot.generation == luaStateGeneration() && lua.isOpen()) {
            luaL_unref(lua.getState(), LUA_REGISTRYINDEX, slot.ownerRef);
            luaL_unref(lua.getState(), LUA_REGISTRYINDEX, slot.fieldRef);
        }
        slot.generation = 0;
        slot.owner = owner;
        slot.field = field;
        slot.name.assign(owner).append(1, ':').append(field);
        slot.entry = {};
        slot.stamp = ++m_stamps;
    }

    SampleSlot m_slots[kSets * kWays];
    uint8_t m_nextVictim[kSets] = {};
    uint64 m_stamps = 0;
};

thread_local SampleNames t_names;

// The slots that calls on objects met lately, by the object's dynamic type and the field: a creature's
// move raises the same few fields of the same few classes over and over, and a hit skips the class
// name and its comparison. An entry holds while its slot keeps the names it had (its stamp); the
// field is compared in full. A few ways a set: the set follows the type's address, which moves with
// every build, and two of the hot few sharing one place would miss on every call.
class TypedSlots
{
public:
    struct Hit
    {
        const std::string* owner;
        SampleSlot* slot;
    };
    Hit find(const LuaObject& object, const std::string& field)
    {
        const std::type_info* type = &typeid(object);
        const size_t set = setOf(type, field);
        Entry* ways = &m_entries[set * kWays];
        for (size_t way = 0; way < kWays; ++way) {
            const Entry& entry = ways[way];
            if (entry.type == type && entry.slot->stamp == entry.stamp && sameName(entry.slot->field, field))
                [[likely]]
                return {entry.owner, entry.slot};
        }
        const std::string* owner = &className(object);
        SampleSlot* slot = &t_names.find(*owner, field);
        // The set's entries give room in turn.
        ways[m_nextVictim[set]] = Entry{type, owner, slot, slot->stamp};
        m_nextVictim[set] = static_cast<uint8_t>((m_nextVictim[set] + 1) % kWays);
        return {owner, slot};
    }

private:
    struct Entry
    {
        const std::type_info* type = nullptr;
        const std::string* owner = nullptr;
        SampleSlot* slot = nullptr;
        uint64 stamp = 0;
    };
    static constexpr size_t kSets = 8, kWays = 4;

    static size_t setOf(const std::type_info* type, const std::string& field)
    {
        uint64 mix = reinterpret_cast<std::uintptr_t>(type) ^ field.size() * 0x9E3779B97F4A7C15ull;
        if (field.size() >= 4) {
            uint32_t head, tail;
            std::memcpy(&head, field.data(), 4);
            std::memcpy(&tail, field.data() + field.size() - 4, 4);
            mix ^= (uint64(head) << 32 | tail) * 0xC2B2AE3D27D4EB4Full;
        }
        return static_cast<size_t>((mix * 0x9E3779B97F4A7C15ull) >> 61) % kSets;
    }

    Entry m_entries[kSets * kWays];
    uint8_t m_nextVictim[kSets] = {};
};

thread_local TypedSlots t_typedSlots;

} // namespace

FieldCallScope::FieldCallScope(const LuaObject& object, const std::string& field)
    : m_field(field), m_start(stdext::ticks())
{
    const TypedSlots::Hit hit = t_typedSlots.find(object, m_field);
    m_owner = hit.owner;
    m_slot = hit.slot;
    m_slotStamp = m_slot->stamp;
}

FieldCallScope::FieldCallScope(const std::string& global, const std::string& field)
    : m_owner(&global), m_field(field), m_start(stdext::ticks())
{
    m_slot = &t_names.find(*m_owner, m_field);
    m_slotStamp = m_slot->stamp;
}

FieldCallScope::~FieldCallScope()
{
    const uint64 micros = stdext::ticks_to_micros(m_start, stdext::ticks());
    SampleSlot* slot = m_slot;
    if (slot->stamp != m_slotStamp) [[unlikely]]
        slot = &t_names.find(*m_owner, m_field);
    g_stats.add(LuaCallStatsType, micros, slot->name, slot->entry);
}

namespace {

// The interned name kept under ref, read back from the registry (a script may reach the registry):
// null when it is no longer a string.
const void* internedName(int ref)
{
    const lualayout::Value* name = lualayout::rawGetArray(lualayout::registry(), ref);
    return name && name->tt == LUA_TSTRING ? name->gc : nullptr;
}

// The slot's two names interned in the state, once per state; false when the slot went to other
// names meanwhile. A push may run a collection step, and a script's finaliser may raise events that
// give the slot away: both names are read before the first push and kept only if it is still theirs.
bool internNames(lua_State* L, SampleSlot& slot)
{
    if (slot.generation == luaStateGeneration())
        return true;
    g_luaInterface.checkStack(2); // a field call makes room only once it found a handler
    const uint64 stamp = slot.stamp;
    const std::string owner = slot.owner, field = slot.field;
    lua_pushlstring(L, owner.data(), owner.size());
    lua_pushlstring(L, field.data(), field.size());
    if (slot.stamp != stamp || slot.generation == luaStateGeneration()) { // given away, or interned by a nested call
        lua_pop(L, 2);
        return slot.stamp == stamp;
    }
    slot.fieldRef = luaL_ref(L, LUA_REGISTRYINDEX);
    slot.ownerRef = luaL_ref(L, LUA_REGISTRYINDEX);
    slot.generation = luaStateGeneration();
    return true;
}

// The object's handler read straight from its field table and what objectIndex keeps of the class
// tables: most events of most objects have no handler at all, which this tells without pushing the
// object or running the look-up.
LuaFieldAnswer objectFieldDirect(LuaInterface& lua, const LuaObject& object, SampleSlot& slot,
                                 lualayout::Value& handler)
{
    if (!internNames(lua.getState(), slot)) [[unlikely]]
        return LuaFieldAnswer::Unknown;
    const void* key = internedName(slot.fieldRef);
    if (!key) [[unlikely]]
        return LuaFieldAnswer::Unknown;
    return luaObjectFieldDirect(object, key, handler);
}

} // namespace

namespace {

// The lookups run protected: a script may give an object's field table, a class's methods table or a
// global table an "__index" that raises errors, and a field call must never throw because of that.
int indexValue(lua_State* L)
{
    lua_settop(L, 2);
    lua_gettable(L, 1);
    return 1;
}

int indexGlobal(lua_State* L)
{
    lua_settop(L, 2);
    lua_pushvalue(L, 1);
    lua_gettable(L, LUA_GLOBALSINDEX);
    if (!lua_istable(L, -1)) {
        lua_pushnil(L); // a script may overwrite the global with anything: only a table has handlers
        return 1;
    }
    lua_pushvalue(L, 2);
    lua_gettable(L, -2);
    return 1;
}

// Calls `lookup` with the two values on top; leaves its one result, or nothing after logging the
// script error it raised.
bool lookUp(LuaInterface& lua, LuaCFunction lookup)
{
    static const auto s_error = std::make_shared<std::string>();
    lua.pushCFunction(lookup);
    lua.insert(-3);
    lua.protectedCall(2, 1, s_error);
    return !luaTakeScriptFailure(s_error);
}

} // namespace

bool may_have_field_handler(const LuaObject& object, const std::string& field, NilFieldMemo& memo)
{
    LuaInterface& lua = g_luaInterface;
    if (!lua.isOpen())
        return false;
    if (!lualayout::usable())
        return true;
    if (luaObjectFieldMemo(object, memo) == LuaFieldAnswer::None)
        return false;
    SampleSlot& slot = *t_typedSlots.find(object, field).slot;
    if (!internNames(lua.getState(), slot)) [[unlikely]]
        return true;
    const void* key = internedName(slot.fieldRef);
    if (!key) [[unlikely]]
        return true;
    lualayout::Value handler;
    return luaObjectFieldDirect(object, key, handler, &memo) != LuaFieldAnswer::None;
}

bool push_field_handler(const FieldCallScope& scope, LuaObject& object, const std::string& field, int numArgs)
{
    LuaInterface& lua = g_luaInterface;
    if (!lua.isOpen()) // objects may still raise events while the program shuts down
        return false;
    // Room is made only once something will be pushed: most events have no handler.
    if (lualayout::usable()) {
        lualayout::Value handler;
        switch (objectFieldDirect(lua, object, scope.slot(), handler)) {
        case LuaFieldAnswer::None: return false;
        case LuaFieldAnswer::Found:
            lua.checkStack(numArgs + 2); // the handler, the object, then the arguments
            lualayout::push(lua.getState(), handler);
            lua.pushShared(LuaObjectPtr(&object));
            return true;
        case LuaFieldAnswer::Unknown: break;
        }
    }
    lua.checkStack(numArgs + 5); // the look-up's values, then the arguments
    lua.pushShared(LuaObjectPtr(&object));
    // Through __index: a "get_" getter of the class, the object's own field, the class's methods.
    lua.pushValue();
    lua.pushString(field);
    if (!lookUp(lua, &indexValue)) {
        lua.pop();
        return false;
    }
    if (lua.isNil()) {
        lua.pop(2);
        return false;
    }
    lua.insert(-2);
    return true;
}

namespace {

// Pushes global.field read raw and answers its type when no metamethod could have answered otherwise:
// the value was there, or neither the global table nor the table asked has a metatable. Otherwise
// pushes nothing and answers LUA_TNONE. Engine events raise global fields often; most are plain tables.
int pushRawGlobalField(lua_State* L, const std::string& global, const std::string& field)
{
    lua_pushlstring(L, global.data(), global.size());
    lua_rawget(L, LUA_GLOBALSINDEX);
    int type = lua_type(L, -1);
    if (type == LUA_TNIL && lua_getmetatable(L, LUA_GLOBALSINDEX)) {
        lua_pop(L, 2);
        return LUA_TNONE;
    }
    if (type != LUA_TTABLE) { // a script may overwrite the global with anything: only a table has handlers
        lua_pop(L, 1);
        lua_pushnil(L);
        return LUA_TNIL;
    }
    lua_pushlstring(L, field.data(), field.size());
    lua_rawget(L, -2);
    type = lua_type(L, -1);
    if (type == LUA_TNIL && lua_getmetatable(L, -2)) {
        lua_pop(L, 3);
        return LUA_TNONE;
    }
    lua_remove(L, -2);
    return type;
}

} // namespace

namespace {

// global.field read straight from the tables, as pushRawGlobalField reads it, with the interned names
// and without the API; LUA_TNONE (nothing pushed) where pushRawGlobalField must answer.
int pushGlobalFieldDirect(LuaInterface& lua, SampleSlot& slot)
{
    lua_State* L = lua.getState();
    if (!internNames(L, slot)) [[unlikely]]
        return LUA_TNONE;
    const void* owner = internedName(slot.ownerRef);
    const void* field = internedName(slot.fieldRef);
    if (!owner || !field) [[unlikely]]
        return LUA_TNONE;
    const void* globals = lua_topointer(L, LUA_GLOBALSINDEX);
    const lualayout::Value* table = lualayout::rawGetString(globals, owner);
    if (!table)
        return lualayout::metatableOf(globals) ? LUA_TNONE : LUA_TNIL;
    if (table->tt != LUA_TTABLE)
        return LUA_TNIL;
    const lualayout::Value* handler = lualayout::rawGetString(table->gc, field);
    if (!handler)
        return lualayout::metatableOf(table->gc) ? LUA_TNONE : LUA_TNIL;
    if (handler->tt == LUA_TFUNCTION)
        lua.pushCallErrorHandler();
    lualayout::push(L, *handler);
    return handler->tt;
}

} // namespace

GlobalHandler push_global_handler(const FieldCallScope& scope, const std::string& global, const std::string& field,
                                  int numArgs)
{
    LuaInterface& lua = g_luaInterface;
    if (!lua.isOpen())
        return GlobalHandler::None;
    // One check for the whole call: the look-up's values, the message handler and the arguments.
    lua.checkStack(numArgs + 5);
    if (lualayout::usable()) {
        const int type = pushGlobalFieldDirect(lua, scope.slot());
        if (type == LUA_TFUNCTION)
            return GlobalHandler::Function;
        if (type != LUA_TNONE)
            return type == LUA_TNIL ? GlobalHandler::None : GlobalHandler::Other;
    }
    if (const int type = pushRawGlobalField(lua.getState(), global, field); type != LUA_TNONE) {
        if (type != LUA_TNIL)
            return GlobalHandler::Other;
        lua.pop();
        return GlobalHandler::None;
    }
    lua.pushString(global);
    lua.pushString(field);
    if (!lookUp(lua, &indexGlobal))
        return GlobalHandler::None;
    if (lua.isNil()) {
        lua.pop();
        return GlobalHandler::None;
    }
    return GlobalHandler::Other;
}

bool pop_results_truth(int count)
{
    if (count <= 0)
        return false;
    const bool answer = g_luaInterface.toBoolean(-1);
    g_luaInterface.pop(count);
    return answer;
}

void restore_after_failed_push(int top)
{
    LuaInterface& lua = g_luaInterface;
    if (!luaIsUnwindingError() && lua.isOpen() && lua.stackSize() > top) lua.pop(lua.stackSize() - top);
}

} // namespace luabinder

template std::string LuaObject::invokeFieldAs<std::string>(const std::string&);
template int LuaObject::invokeField<>(const std::string&);
template void LuaObject::notifyField<>(const std::string&);
template bool LuaObject::askField<>(const std::string&);
template int LuaInterface::callGlobalField<>(const std::string&, const std::string&);
