/*
 * Holds the single compiled copy of the common typed stack reads, along with the failure path they
 * share. A read tries read_value on the slot and comes to throw_bad_value_cast only when that
 * returns false. The instantiations pair with the header's extern template declarations, so the
 * two lists must change together: an extern line with no definition here leaves its callers with
 * an unresolved symbol at link time.
 */
#include <framework/scripting/LuaReadValue.h>

#include <framework/markup/ZUMLNode.h>
#include <framework/scripting/LuaException.h>
#include <framework/stdext/color.h>
#include <framework/stdext/rect.h>

namespace luabinder {

// Needs the stack as the failed read left it: popValue passes index -1, which would name a
// different value if anything had been pushed since.
void throw_bad_value_cast(LuaInterface& lua, int index, const std::type_info& type)
{
    // The demangler's buffer is reused by the next call: take the text at once.
    std::string luaType = lua.typeName(index);
    std::string nativeType = stdext::demangle_name(type.name());
    throw LuaBadValueCastException(luaType, nativeType);
}

} // namespace luabinder

// bool is excluded from the arithmetic overload of read_value, so it goes through luavalue_cast.
template bool LuaInterface::readValue<bool>(int);
template int LuaInterface::readValue<int>(int);
template signed char LuaInterface::readValue<signed char>(int);
template unsigned char LuaInterface::readValue<unsigned char>(int);
template unsigned short LuaInterface::readValue<unsigned short>(int);
template unsigned int LuaInterface::readValue<unsigned int>(int);
// 64-bit reads still pass through a double, so integers beyond 2^53 can lose precision:
// 9007199254740993 arrives as 9007199254740992.
template long long LuaInterface::readValue<long long>(int);
template unsigned long long LuaInterface::readValue<unsigned long long>(int);
template float LuaInterface::readValue<float>(int);
template double LuaInterface::readValue<double>(int);
template std::string LuaInterface::readValue<std::string>(int);
template Color LuaInterface::readValue<Color>(int);
template TRect<int> LuaInterface::readValue<TRect<int>>(int);
template TPoint<int> LuaInterface::readValue<TPoint<int>>(int);
template TSize<int> LuaInterface::readValue<TSize<int>>(int);
template LuaObjectPtr LuaInterface::readValue<LuaObjectPtr>(int);
template ZUMLNodePtr LuaInterface::readValue<ZUMLNodePtr>(int);
template std::function<void()> LuaInterface::readValue<std::function<void()>>(int);
template LuaLogCallback LuaInterface::readValue<LuaLogCallback>(int);
template std::vector<std::string> LuaInterface::readValue<std::vector<std::string>>(int);
template std::set<std::string> LuaInterface::readValue<std::set<std::string>>(int);
template std::map<std::string, std::string> LuaInterface::readValue<std::map<std::string, std::string>>(int);

// Each popValue reads index -1 and pops afterwards; when the read throws, the pop is skipped and
// the refused value stays on the stack for the catcher to deal with.
template bool LuaInterface::popValue<bool>();
template int LuaInterface::popValue<int>();
template unsigned char LuaInterface::popValue<unsigned char>();
template unsigned short LuaInterface::popValue<unsigned short>();
template unsigned int LuaInterface::popValue<unsigned int>();
template double LuaInterface::popValue<double>();
template std::string LuaInterface::popValue<std::string>();
template Color LuaInterface::popValue<Color>();
template TPoint<int> LuaInterface::popValue<TPoint<int>>();
template TSize<int> LuaInterface::popValue<TSize<int>>();
template TRect<int> LuaInterface::popValue<TRect<int>>();
template LuaObjectPtr LuaInterface::popValue<LuaObjectPtr>();
template ZUMLNodePtr LuaInterface::popValue<ZUMLNodePtr>();
template std::function<void()> LuaInterface::popValue<std::function<void()>>();
template std::vector<std::string> LuaInterface::popValue<std::vector<std::string>>();
