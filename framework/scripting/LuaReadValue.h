#pragma once

// Typed stack reads: LuaInterface::readValue<T> and LuaInterface::popValue<T>.
// Thread: only the thread that owns the Lua state. A read starts from T's default (Color white,
// TRect (0, 0, -1, -1), TSize (-1, -1), invalid Position, default Outfit, null objects, empty texts
// and containers) and lets luavalue_cast fill it; a refusal throws LuaBadValueCastException naming
// the Lua type ("no value" above the top) and the native type. The stack is never changed by a
// failed read. The common instances are compiled once, in LuaReadValue.cpp.
#include <framework/scripting/LuaContainerCasts.h>
#include <framework/scripting/LuaInterface.h>
#include <framework/scripting/LuaNumbers.h>
#include <framework/scripting/LuaValueCasts.h>

#include <type_traits>
#include <typeinfo>

namespace luabinder {

// The failure path, kept out of line so that every read stays small.
[[noreturn]] void throw_bad_value_cast(LuaInterface& lua, int index, const std::type_info& type);

template<typename T>
bool read_value(LuaInterface& lua, int index, T& out)
{
    return luavalue_cast(index, out);
}

// Numbers take the number route in one step (the rules of their luavalue_cast, LuaNumbers.h):
// every number argument of every bound call.
template<typename T> requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
bool read_value(LuaInterface& lua, int index, T& out)
{
    double number = 0;
    const bool ok = luanumbers::read_number(lua, index, number);
    out = luanumbers::from_number<T>(number);
    return ok;
}

// The object conversion's rule (our object userdata cast to the class, null for another class,
// nil accepted, anything else refused), taking the argument's one reference straight from the
// userdata instead of through a temporary LuaObjectPtr: every object argument of every call.
template<typename C> requires(std::is_base_of_v<LuaObject, C> && !std::is_same_v<C, LuaObject>)
bool read_value(LuaInterface& lua, int index, stdext::shared_object_ptr<C>& out)
{
    LuaObject* object = nullptr;
    const bool ok = lua.readObject(index, object);
    out = object ? object_cast<C>(object) : nullptr;
    return ok;
}

} // namespace luabinder

template<typename T>
T LuaInterface::readValue(int index)
{
    T value{};
    if (!luabinder::read_value(*this, index, value)) [[unlikely]]
        luabinder::throw_bad_value_cast(*this, index, typeid(T));
    return value;
}

template<typename T>
T LuaInterface::popValue()
{
    T value = readValue<T>(-1);
    pop();
    return value;
}

extern template bool LuaInterface::readValue<bool>(int);
extern template int LuaInterface::readValue<int>(int);
extern template signed char LuaInterface::readValue<signed char>(int);
extern template unsigned char LuaInterface::readValue<unsigned char>(int);
extern template unsigned short LuaInterface::readValue<unsigned short>(int);
extern template unsigned int LuaInterface::readValue<unsigned int>(int);
extern template long long LuaInterface::readValue<long long>(int);
extern template unsigned long long LuaInterface::readValue<unsigned long long>(int);
extern template float LuaInterface::readValue<float>(int);
extern template double LuaInterface::readValue<double>(int);
extern template std::string LuaInterface::readValue<std::string>(int);
extern template Color LuaInterface::readValue<Color>(int);
extern template TRect<int> LuaInterface::readValue<TRect<int>>(int);
extern template TPoint<int> LuaInterface::readValue<TPoint<int>>(int);
extern template TSize<int> LuaInterface::readValue<TSize<int>>(int);
extern template LuaObjectPtr LuaInterface::readValue<LuaObjectPtr>(int);
extern template ZUMLNodePtr LuaInterface::readValue<ZUMLNodePtr>(int);
extern template std::function<void()> LuaInterface::readValue<std::function<void()>>(int);
extern template LuaLogCallback LuaInterface::readValue<LuaLogCallback>(int);
extern template std::vector<std::string> LuaInterface::readValue<std::vector<std::string>>(int);
extern template std::set<std::string> LuaInterface::readValue<std::set<std::string>>(int);
extern template std::map<std::string, std::string> LuaInterface::readValue<std::map<std::string, std::string>>(int);

extern template bool LuaInterface::popValue<bool>();
extern template int LuaInterface::popValue<int>();
extern template unsigned char LuaInterface::popValue<unsigned char>();
extern template unsigned short LuaInterface::popValue<unsigned short>();
extern template unsigned int LuaInterface::popValue<unsigned int>();
extern template double LuaInterface::popValue<double>();
extern template std::string LuaInterface::popValue<std::string>();
extern template Color LuaInterface::popValue<Color>();
extern template TPoint<int> LuaInterface::popValue<TPoint<int>>();
extern template TSize<int> LuaInterface::popValue<TSize<int>>();
extern template TRect<int> LuaInterface::popValue<TRect<int>>();
extern template LuaObjectPtr LuaInterface::popValue<LuaObjectPtr>();
extern template ZUMLNodePtr LuaInterface::popValue<ZUMLNodePtr>();
extern template std::function<void()> LuaInterface::popValue<std::function<void()>>();
extern template std::vector<std::string> LuaInterface::popValue<std::vector<std::string>>();
