#pragma once

// The registration templates of LuaInterface: singleton methods into their global tables, class
// methods into their class tables, static and global functions. Each builds the whole function first
// and stores it last, so a failed build leaves the tables unchanged.
// Thread: start-up, on the thread that owns the Lua state, after the target table exists
// (newGlobalTable / bindClass). Storing into a missing table is a clear error, never a Lua panic.
// Build speed: include this only in registration files, and split registrations over several
// translation units (one per class or singleton group); a signature shared by many names costs one
// handler, and the conversions behind it are compiled once (framework/scripting/LuaReadValue.h).
#include <framework/scripting/LuaInterface.h>
#include <framework/scripting/LuaMemberBinder.h>

#include <type_traits>

template<typename M, typename I>
void LuaInterface::bindSingletonMethod(const std::string& global, const std::string& name, M method, I* instance)
{
    static_assert(std::is_member_function_pointer_v<M>, "bindSingletonMethod takes a member function");
    using C = typename luabinder::member_traits<M>::object_type;
    static_assert(std::is_base_of_v<C, I>, "the instance must be of the member's class");
    addStaticFunction(global, name, luabinder::bind_mem_fun_singleton(method, static_cast<C*>(instance)));
}

template<class C, typename M>
void LuaInterface::bindMethod(const std::string& name, M method)
{
    static_assert(std::is_member_function_pointer_v<M>, "bindMethod takes a member function");
    using D = typename luabinder::member_traits<M>::object_type;
    static_assert(std::is_base_of_v<D, C>, "the member must belong to the class or to one of its bases");
    // The table is named after C; the object converts to D, so any object derived from D is accepted.
    addMemberFunction<C>(name, luabinder::bind_mem_fun(method));
}

template<class C, typename F>
void LuaInterface::bindClassStaticFunction(const std::string& name, const F& function)
{
    addStaticFunction(stdext::demangle_type<C>(), name, luabinder::bind_fun(function));
}

template<class C, typename F>
void LuaInterface::bindClassMemberFunction(const std::string& name, const F& function)
{
    addMemberFunction<C>(name, luabinder::bind_fun(function));
}

template<typename F>
void LuaInterface::bindGlobalFunction(const std::string& name, const F& function)
{
    bindGlobal(name, luabinder::bind_fun(function));
}
