#pragma once

// Native events raised on scripts: a field of an object (LuaObject::invokeField and its question
// forms) or of a global table (LuaInterface::callGlobalField), called through
// LuaInterface::callHandlers, so script errors (those of the field's lookup included) are logged and
// never reach the caller.
// Thread: the thread that owns the Lua state. Every call adds one statistics sample of type 4 named
// "<class or global>:<field>" (microseconds), also when there is no handler or an exception passes.
// Arguments are converted only once a handler was found; each pushes one value.
#include <framework/scripting/LuaObject.h>
#include <framework/scripting/LuaReadValue.h>

#include <framework/stdext/ticks.h>

#include <cstdint>
#include <string>
#include <typeinfo>

namespace luabinder {

struct SampleSlot;

// Times one field call and records it when it ends. The owner's name is taken at the start, so the
// object may die during the call.
class FieldCallScope
{
public:
    FieldCallScope(const LuaObject& object, const std::string& field);
    FieldCallScope(const std::string& global, const std::string& field);
    ~FieldCallScope();
    FieldCallScope(const FieldCallScope&) = delete;
    FieldCallScope& operator=(const FieldCallScope&) = delete;

    // The call's statistics slot, which also keeps its names interned in the Lua state.
    SampleSlot& slot() const { return *m_slot; }

private:
    const std::string* m_owner;
    const std::string& m_field;
    uint64 m_start; // stdext::ticks
    SampleSlot* m_slot;
    uint64 m_slotStamp; // a nested call may give the slot to other names meanwhile
};

// Pushes the object's handler for field, the scope's, and the object above it, with room for the
// arguments; false, with the stack as found, when the field is nil, its lookup raised a script error
// (logged) or the state is closed.
bool push_field_handler(const FieldCallScope& scope, LuaObject& object, const std::string& field, int numArgs);
// A class tables' nil answer for one field of one object type, kept by a caller that asks for the
// same field on every message; it holds while those tables are unchanged.
struct NilFieldMemo
{
    const std::type_info* type = nullptr;
    const void* index = nullptr; // the class's cached look-ups
    const void* key = nullptr;   // the interned field name, which those look-ups keep alive
    unsigned epoch = 0, anchors = 0;
    uint32_t links = 0, others = 0; // how far into the class tables the answer rests
};
// False only when the object surely has no handler for field (no own field, no method), told from
// memo or from what is kept of the class tables without running the look-up; a caller asking on
// every message then skips the field call and its statistics sample.
bool may_have_field_handler(const LuaObject& object, const std::string& field, NilFieldMemo& memo);

// What push_global_handler left on the stack.
enum class GlobalHandler
{
    None,     // nothing: no table, no field, a lookup error (logged) or a closed state
    Function, // the message handler of protected calls, the function above it (callAboveErrorHandler)
    Other,    // the field's value, for callHandlers
};
// Pushes global.field, the scope's, with room for the arguments.
GlobalHandler push_global_handler(const FieldCallScope& scope, const std::string& global, const std::string& field,
                                  int numArgs);
// Pops count results after reading the truth of the top one.
bool pop_results_truth(int count);
// Back to `top` after an argument failed to push, unless a Lua error is unwinding: that one needs
// its message on top of the stack.
void restore_after_failed_push(int top);

// Pushes the arguments above the `below` values of the handler (and the object), into the room the
// handler's push made; a native failure takes those values off again.
template<typename... T>
int push_field_arguments(int below, const T&... args)
{
    const int top = g_luaInterface.stackSize() - below;
    try {
        int count = 0;
        ((count += luavalue_push(args)), ...);
        return count;
    } catch (...) {
        restore_after_failed_push(top);
        throw;
    }
}

} // namespace luabinder

template<typename... T>
int LuaObject::invokeField(const std::string& field, const T&... args)
{
    luabinder::FieldCallScope scope(*this, field);
    if (!luabinder::push_field_handler(scope, *this, field, static_cast<int>(sizeof...(T))))
        return 0;
    const int count = 1 + luabinder::push_field_arguments(2, args...);
    return g_luaInterface.callHandlers(count, -1);
}

template<typename R, typename... T>
R LuaObject::invokeFieldAs(const std::string& field, const T&... args)
{
    const int count = invokeField(field, args...);
    if (count <= 0)
        return R{};
    struct PopResults
    {
        int count;
        ~PopResults() { g_luaInterface.pop(count); }
    } pop{count};
    return g_luaInterface.readValue<R>(-1);
}

template<typename... T>
void LuaObject::notifyField(const std::string& field, const T&... args)
{
    g_luaInterface.pop(invokeField(field, args...));
}

template<typename... T>
bool LuaObject::askField(const std::string& field, const T&... args)
{
    return luabinder::pop_results_truth(invokeField(field, args...));
}

template<typename... T>
int LuaInterface::callGlobalField(const std::string& global, const std::string& field, const T&... args)
{
    luabinder::FieldCallScope scope(global, field);
    switch (luabinder::push_global_handler(scope, global, field, static_cast<int>(sizeof...(T)))) {
    case luabinder::GlobalHandler::None: return 0;
    case luabinder::GlobalHandler::Function: return callAboveErrorHandler(luabinder::push_field_arguments(2, args...));
    case luabinder::GlobalHandler::Other: break;
    }
    return callHandlers(luabinder::push_field_arguments(1, args...), -1);
}

extern template std::string LuaObject::invokeFieldAs<std::string>(const std::string&);
extern template int LuaObject::invokeField<>(const std::string&);
extern template void LuaObject::notifyField<>(const std::string&);
extern template bool LuaObject::askField<>(const std::string&);
extern template int LuaInterface::callGlobalField<>(const std::string&, const std::string&);
