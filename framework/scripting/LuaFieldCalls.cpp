#include <framework/scripting/LuaFieldCalls.h>

#include <framework/stdext/Stats.h>
#include <framework/stdext/demangle.h>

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
    thread_local const std::type_info* lastType = nullptr;
    thread_local const std::string* lastName = nullptr;
    const std::type_info& type = typeid(object);
    if (&type == lastType)
        return *lastName;
    auto it = names.find(type);
    if (it == names.end()) {
        const char* name = stdext::demangle_name(type.name());
        if (*name == '*')
            ++name;
        it = names.emplace(type, name).first;
    }
    lastType = &type;
    lastName = &it->second;
    return it->second;
}

} // namespace

FieldCallScope::FieldCallScope(const LuaObject& object, const std::string& field)
    : m_owner(&className(object)), m_field(field), m_start(std::chrono::steady_clock::now())
{}

FieldCallScope::FieldCallScope(const std::string& global, const std::string& field)
    : m_owner(&global), m_field(field), m_start(std::chrono::steady_clock::now())
{}

FieldCallScope::~FieldCallScope()
{
    const auto elapsed = std::chrono::steady_clock::now() - m_start;
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
    thread_local std::string name;
    name.assign(*m_owner).append(1, ':').append(m_field);
    g_stats.add(LuaCallStatsType, static_cast<uint64>(micros), name);
}

FieldCallStack::~FieldCallStack()
{
    if (m_top >= 0 && g_luaInterface.isOpen() && g_luaInterface.stackSize() > m_top)
        g_luaInterface.pop(g_luaInterface.stackSize() - m_top);
}

bool push_field_handler(LuaObject& object, const std::string& field)
{
    LuaInterface& lua = g_luaInterface;
    if (!lua.isOpen()) // objects may still raise events while the program shuts down
        return false;
    lua.checkStack(3);
    lua.pushShared(LuaObjectPtr(&object));
    // Through __index: a "get_" getter of the class, the object's own field, the class's methods.
    lua.getField(field, -1);
    if (lua.isNil()) {
        lua.pop(2);
        return false;
    }
    lua.insert(-2);
    return true;
}

bool push_global_handler(const std::string& global, const std::string& field)
{
    LuaInterface& lua = g_luaInterface;
    if (!lua.isOpen())
        return false;
    lua.checkStack(2);
    lua.getGlobal(global);
    // A script may overwrite the global with anything: only a table has handlers (indexing another
    // value here would be an error outside any protected call).
    if (!lua.isTable()) {
        lua.pop();
        return false;
    }
    lua.getField(field);
    lua.remove(-2);
    if (lua.isNil()) {
        lua.pop();
        return false;
    }
    return true;
}

bool pop_results_truth(int count)
{
    if (count <= 0)
        return false;
    const bool answer = g_luaInterface.toBoolean(-count);
    g_luaInterface.pop(count);
    return answer;
}

} // namespace luabinder

template std::string LuaObject::invokeFieldAs<std::string>(const std::string&);
template int LuaObject::invokeField<>(const std::string&);
template void LuaObject::notifyField<>(const std::string&);
template bool LuaObject::askField<>(const std::string&);
template int LuaInterface::callGlobalField<>(const std::string&, const std::string&);
