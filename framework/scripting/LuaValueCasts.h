#pragma once

// Conversions between native values and Lua values on the stack of g_lua:
// luavalue_push pushes one value and returns 1; luavalue_cast reads the value at a stack index
// (left on the stack) into out and reports whether it could (it never throws).
// Thread: only the thread that owns the Lua state. Units: Color channels are floats 0..1 natively
// and integers 0..255 in Lua; rectangles are inclusive corners natively, position + size in Lua.
// Numbers never convert with undefined behaviour: NaN gives 0, out-of-range values saturate
// before their low bits are taken. Containers: framework/scripting/LuaContainerCasts.h.
#include <framework/markup/declarations.h>
#include <framework/scripting/LuaCallbacks.h>
#include <framework/scripting/LuaObject.h>
#include <framework/stdext/const.h>

#include <cstddef>
#include <functional>
#include <string>
#include <type_traits>
#include <typeinfo>

class Color;
template<class T> class TRect;
template<class T> class TPoint;
template<class T> class TSize;

// --- booleans, numbers and texts ---
int luavalue_push(bool b);
int luavalue_push(int i);
int luavalue_push(double d);
int luavalue_push(float f);
int luavalue_push(char c);
int luavalue_push(signed char c);
int luavalue_push(unsigned char c);
int luavalue_push(short s);
int luavalue_push(unsigned short s);
int luavalue_push(unsigned int u);
int luavalue_push(long l);
int luavalue_push(unsigned long l);
int luavalue_push(long long l);
int luavalue_push(unsigned long long l);
int luavalue_push(const std::string& str);
int luavalue_push(const char* cstr); // a null pointer pushes nil
int luavalue_push(const LuaNativeFunction& func);

bool luavalue_cast(int index, bool& b);     // Lua truth; always succeeds
bool luavalue_cast(int index, int& i);      // numbers and numeric strings, truncated, low 32 bits; nil gives 0
bool luavalue_cast(int index, double& d);   // numbers and numeric strings; nil gives 0
bool luavalue_cast(int index, float& f);
bool luavalue_cast(int index, char& c);
bool luavalue_cast(int index, signed char& c);
bool luavalue_cast(int index, unsigned char& c);
bool luavalue_cast(int index, short& s);
bool luavalue_cast(int index, unsigned short& s);
bool luavalue_cast(int index, unsigned int& u);
bool luavalue_cast(int index, long& l);
bool luavalue_cast(int index, unsigned long& l);
bool luavalue_cast(int index, long long& l);
bool luavalue_cast(int index, unsigned long long& l);
bool luavalue_cast(int index, std::string& str); // "" for anything but strings and numbers; always succeeds

// Enumerations cross as their integer value.
template<typename E> requires std::is_enum_v<E>
int luavalue_push(E e)
{
    return luavalue_push(static_cast<int>(static_cast<std::underlying_type_t<E>>(e)));
}
template<typename E> requires std::is_enum_v<E>
bool luavalue_cast(int index, E& e)
{
    // Scripts may pass any integer: only an enumeration with a fixed underlying type holds every
    // value of it (for the others an out-of-range value is undefined behaviour).
    static_assert(requires { E{std::underlying_type_t<E>{}}; }, "enumerations read from Lua need a fixed underlying type");
    int i = 0;
    const bool ok = luavalue_cast(index, i);
    e = static_cast<E>(static_cast<std::underlying_type_t<E>>(i));
    return ok;
}

// --- colours and geometry: tables with named fields, texts, or nil for the default ---
int luavalue_push(const Color& color);
bool luavalue_cast(int index, Color& color);   // nil gives white
int luavalue_push(const TRect<int>& rect);
bool luavalue_cast(int index, TRect<int>& rect); // nil and {} give (0, 0, -1, -1)
int luavalue_push(const TPoint<int>& point);
bool luavalue_cast(int index, TPoint<int>& point); // nil gives (0, 0)
int luavalue_push(const TSize<int>& size);
bool luavalue_cast(int index, TSize<int>& size); // nil gives (-1, -1)

// --- markup nodes: a node reaches Lua as a table of its children's values, a table becomes a
// new unique node with an empty tag (a cyclic or too deeply nested table fails) ---
int luavalue_push(const ZUMLNodePtr& node);
bool luavalue_cast(int index, ZUMLNodePtr& node);

// --- callbacks: framework/scripting/LuaCallbacks.h ---

// --- objects: userdata or nil ---
int luavalue_pushObject(const LuaObjectPtr& obj); // nil for null
bool luavalue_cast(int index, LuaObjectPtr& obj);  // an object userdata or nil; anything else fails

template<class T> requires std::is_base_of_v<LuaObject, T>
int luavalue_push(const stdext::shared_object_ptr<T>& obj)
{
    return luavalue_pushObject(LuaObjectPtr(obj.get()));
}

namespace luabinder {

// dynamic_cast<T*> of a non-null object, remembering the last dynamic class seen for T: the offset
// from the object's LuaObject part to its T part (or that there is none) depends on nothing else.
// Calls of one method come in runs on objects of one class, and a dynamic_cast walks the class
// hierarchy comparing type names. Thread: the thread owning the Lua state (each thread has its own).
template<class T> requires std::is_base_of_v<LuaObject, T>
T* object_cast(LuaObject* object)
{
    struct Seen
    {
        const std::type_info* type;
        std::ptrdiff_t offset;
        bool isT;
    };
    if constexpr (std::is_same_v<T, LuaObject>)
        return object;
    static constinit thread_local Seen seen{nullptr, 0, false};
    const std::type_info* type = &typeid(*object);
    if (type != seen.type) [[unlikely]] {
        T* cast = dynamic_cast<T*>(object);
        seen = {type, cast ? reinterpret_cast<char*>(cast) - reinterpret_cast<char*>(object) : 0, cast != nullptr};
    }
    return seen.isT ? reinterpret_cast<T*>(reinterpret_cast<char*>(object) + seen.offset) : nullptr;
}

} // namespace luabinder

// An object of another class gives null and still succeeds.
template<class T> requires(std::is_base_of_v<LuaObject, T> && !std::is_same_v<T, LuaObject>)
bool luavalue_cast(int index, stdext::shared_object_ptr<T>& ptr)
{
    LuaObjectPtr obj;
    if (!luavalue_cast(index, obj))
        return false;
    ptr = obj ? stdext::shared_object_ptr<T>(luabinder::object_cast<T>(obj.get())) : nullptr;
    return true;
}
