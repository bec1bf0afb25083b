#pragma once

// Binders of members, singleton members, plain functions and registration lambdas, on top of
// bind_fun_specializer (framework/scripting/LuaBinder.h).
// Thread: bind at start-up; the bound functions run on the thread that owns the Lua state.
// Ownership: a binding holds only a member pointer, an instance pointer (never owned: singletons
// outlive the state) or a function pointer; objects are referenced only during a call.
// Class methods refuse a nil object (or one of an unrelated class, which converts to nil) before any
// argument reaches the member; singleton methods pass every argument through untested.
#include <framework/scripting/LuaBinder.h>

#include <functional>
#include <tuple>
#include <type_traits>

namespace luabinder {

// The nil-object LuaException, out of line so that every member handler stays small.
[[noreturn]] void throw_nil_object();

// --- member pointers, const members included ---
template<typename M> struct member_traits;
template<typename C, typename R, typename... A> struct member_traits<R (C::*)(A...)>
{
    using object_type = C;
    using result_type = R;
    using args_tuple = std::tuple<value_t<A>...>;
};
template<typename C, typename R, typename... A> struct member_traits<R (C::*)(A...) const> : member_traits<R (C::*)(A...)>
{};

// The callable of a class method: the object first, then the member's parameters by const reference.
// By-value parameters are copied once, into the member. Trivially copyable, so a LuaNativeFunction
// keeps it in place.
template<typename M, typename C, typename R, typename... A>
struct member_closure
{
    M member;
    R operator()(const stdext::shared_object_ptr<C>& object, const value_t<A>&... args) const
    {
        if (!object) [[unlikely]]
            throw_nil_object();
        return (object.get()->*member)(args...);
    }
};

// The callable of a singleton method. Its inner call takes the parameters as the member declares
// them and hands them on as lvalues: a by-value string, object or position is copied twice.
template<typename M, typename C, typename R, typename... A>
struct singleton_closure
{
    M member;
    C* instance;
    R call(A... args) const { return (instance->*member)(args...); }
    R operator()(const value_t<A>&... args) const { return call(args...); }
};

template<typename C, typename R, typename... A>
std::function<R(const stdext::shared_object_ptr<C>&, const value_t<A>&...)> make_mem_func(R (C::*f)(A...))
{
    return member_closure<R (C::*)(A...), C, R, A...>{f};
}
template<typename C, typename R, typename... A>
std::function<R(const stdext::shared_object_ptr<C>&, const value_t<A>&...)> make_mem_func(R (C::*f)(A...) const)
{
    return member_closure<R (C::*)(A...) const, C, R, A...>{f};
}

template<typename C, typename R, typename... A>
std::function<R(const value_t<A>&...)> make_mem_func_singleton(R (C::*f)(A...), C* instance)
{
    return singleton_closure<R (C::*)(A...), C, R, A...>{f, instance};
}
template<typename C, typename R, typename... A>
std::function<R(const value_t<A>&...)> make_mem_func_singleton(R (C::*f)(A...) const, C* instance)
{
    return singleton_closure<R (C::*)(A...) const, C, R, A...>{f, instance};
}

// Class methods. The handler calls the member closure in place, with no std::function between them.
template<typename C, typename R, typename... A>
LuaNativeFunction bind_mem_fun(R (C::*f)(A...))
{
    using Closure = member_closure<R (C::*)(A...), C, R, A...>;
    return bind_fun_specializer<value_t<R>, Closure, std::tuple<stdext::shared_object_ptr<C>, value_t<A>...>>(Closure{f});
}
template<typename C, typename R, typename... A>
LuaNativeFunction bind_mem_fun(R (C::*f)(A...) const)
{
    using Closure = member_closure<R (C::*)(A...) const, C, R, A...>;
    return bind_fun_specializer<value_t<R>, Closure, std::tuple<stdext::shared_object_ptr<C>, value_t<A>...>>(Closure{f});
}

// A member that works on the stack itself: the object is argument 1 and is removed before the member
// runs; the member pushes its results and returns their count. No fitting, no conversions.
template<typename C>
LuaNativeFunction bind_mem_fun(int (C::*f)(LuaInterface*))
{
    return [f](LuaInterface* lua) -> int {
        // A nil or foreign object must not reach the member: it reads the object's own fields.
        const auto object = lua->readValue<stdext::shared_object_ptr<C>>(1);
        if (!object)
            throw_nil_object();
        lua->remove(1);
        return (object.get()->*f)(lua);
    };
}

// Singleton methods: the member runs on the instance captured here, which is never tested.
template<typename C, typename R, typename... A>
LuaNativeFunction bind_mem_fun_singleton(R (C::*f)(A...), std::type_identity_t<C>* instance)
{
    using Closure = singleton_closure<R (C::*)(A...), C, R, A...>;
    return bind_fun_specializer<value_t<R>, Closure, std::tuple<value_t<A>...>>(Closure{f, instance});
}
template<typename C, typename R, typename... A>
LuaNativeFunction bind_mem_fun_singleton(R (C::*f)(A...) const, std::type_identity_t<C>* instance)
{
    using Closure = singleton_closure<R (C::*)(A...) const, C, R, A...>;
    return bind_fun_specializer<value_t<R>, Closure, std::tuple<value_t<A>...>>(Closure{f, instance});
}

// Plain functions, through a std::function of the function's own signature (a null pointer gives a
// binding that throws std::bad_function_call once its arguments are taken). A function that works on
// the stack itself is a LuaNativeFunction as it is.
template<typename R, typename... A>
LuaNativeFunction bind_function(R (*f)(A...))
{
    if constexpr (std::is_same_v<R (*)(A...), int (*)(LuaInterface*)>) {
        return LuaNativeFunction(f);
    } else {
        using F = std::function<R(A...)>;
        return bind_fun_specializer<value_t<R>, const F&, std::tuple<value_t<A>...>>(F(f));
    }
}

// Registration lambdas and other function objects, bound as they are (their parameters as declared).
template<typename L, typename R, typename... A>
LuaNativeFunction bind_lambda(const L& l, R (L::*)(A...) const)
{
    if constexpr (std::is_same_v<R(A...), int(LuaInterface*)>)
        return LuaNativeFunction(l);
    else
        return bind_fun_specializer<value_t<R>, L, std::tuple<value_t<A>...>>(l);
}
template<typename F>
LuaNativeFunction bind_fun(const F& f)
{
    if constexpr (std::is_pointer_v<F> && std::is_function_v<std::remove_pointer_t<F>>)
        return bind_function(f);
    else
        return bind_lambda(f, &F::operator());
}

} // namespace luabinder
