#pragma once

// The function binder: turns a native callable into a LuaNativeFunction with the one calling
// policy of every bound function. A call fits the stack to the arity (nil for each missing
// argument, surplus arguments dropped unconverted), converts the arguments last first (a refused
// value stays on top, the earlier arguments below it), calls the callable, pushes its result and
// returns the count. Thread: bind at start-up on the thread that owns the Lua state; calls run on
// that thread only and may re-enter the same binding (the closure is only read). Nothing is kept
// from an exception: it leaves after the call's own values are released, and the trampoline decides
// what it becomes.
// Ownership: the returned function owns one copy of the callable; a call copies nothing and
// allocates nothing for scalar arguments.
#include <framework/scripting/LuaReadValue.h>

#include <cstddef>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace luabinder {

// What a handler holds of a declared parameter or result: the plain value type.
template<typename T> using value_t = std::remove_cvref_t<T>;

template<typename T> struct is_std_function : std::false_type
{};
template<typename R, typename... A> struct is_std_function<std::function<R(A...)>> : std::true_type
{};

// A Lua C function may count on LUA_MINSTACK (20) free slots; the arguments plus the deepest result
// push (a table of tables: 4 slots) must fit in them.
inline constexpr std::size_t max_arity = 16;

template<typename T> inline constexpr bool is_number_v = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;

template<typename T> struct is_object_pointer : std::false_type
{};
template<typename C> struct is_object_pointer<stdext::shared_object_ptr<C>> : std::is_base_of<LuaObject, C>
{};

// The value at index as T, as readValue reads it from the fitted stack. Numbers and objects, the
// most common arguments, are read here in one call of ours (a position above the top reads as the nil
// that fitting would have put there); other types go through the conversions compiled once.
template<typename T>
[[gnu::always_inline]] inline T read_argument_value(LuaInterface* lua, int index)
{
    if constexpr (is_number_v<T>) {
        double number = 0;
        if (!luanumbers::read_number_argument(*lua, index, number)) [[unlikely]]
            throw_bad_value_cast(*lua, index, typeid(T));
        return luanumbers::from_number<T>(number);
    } else if constexpr (is_object_pointer<T>::value) {
        LuaObject* object = nullptr;
        if (!lua->readObjectArgument(index, object)) [[unlikely]]
            throw_bad_value_cast(*lua, index, typeid(T));
        return object ? T(object_cast<typename T::element_type>(object)) : T();
    } else {
        return lua->readValue<T>(index);
    }
}

// Converts element I from its position base + I + 1, the later elements' values still above it
// (one pop for all of them afterwards is the cheaper road). A refusal first drops the values above
// the refused one, so the stack is left as if every later element had been popped after its
// conversion.
template<std::size_t I, typename Tuple>
[[gnu::always_inline]] inline void read_argument(LuaInterface* lua, Tuple& tuple, int base)
{
    const int index = base + static_cast<int>(I) + 1;
    try {
        std::get<I>(tuple) = read_argument_value<std::tuple_element_t<I, Tuple>>(lua, index);
    } catch (...) {
        lua->pop(lua->stackSize() - index);
        throw;
    }
}

template<typename Tuple, std::size_t... I>
void pop_arguments_reversed(LuaInterface* lua, Tuple& tuple, std::index_sequence<I...>)
{
    constexpr int n = static_cast<int>(sizeof...(I));
    // The comma fold runs left to right: element n-1 first, element 0 last.
    (read_argument<n - 1 - I>(lua, tuple, 0), ...);
    lua->fitStack(0);
}

template<typename Tuple, std::size_t... I>
constexpr bool numbers_and_objects_only(std::index_sequence<I...>)
{
    return ((is_number_v<std::tuple_element_t<I, Tuple>> || is_object_pointer<std::tuple_element_t<I, Tuple>>::value) &&
            ...);
}

// Fits the stack to the n parameters (nil for each missing argument, surplus arguments dropped
// unconverted) and fills the tuple from it, the stack left empty: the top value is the last element,
// converted first, the object of a member call last. On a refusal the refused value stays on top, the
// values of the elements before it below it; the values of the later elements are gone. Numbers and
// objects alone read the same without the fitting (a missing one reads as nil, a surplus one is never
// read).
template<typename Tuple>
void pop_arguments(LuaInterface* lua, Tuple& tuple)
{
    constexpr auto elements = std::make_index_sequence<std::tuple_size_v<Tuple>>();
    if constexpr (!numbers_and_objects_only<Tuple>(elements))
        lua->fitStack(static_cast<int>(std::tuple_size_v<Tuple>));
    pop_arguments_reversed(lua, tuple, elements);
}

// Pushes a result; a tuple at the top level yields its elements as separate values (the path
// finder's directions and result code), a tuple anywhere else is an array.
template<typename T>
int push_result(const T& value)
{
    return luavalue_push(value);
}
template<typename... Ts>
int push_result(const std::tuple<Ts...>& values)
{
    return std::apply(
        [](const Ts&... elements) {
            int count = 0;
            ((count += luavalue_push(elements)), ...);
            return count;
        },
        values);
}

template<typename R, typename Tuple, typename F>
int call_fitted(LuaInterface* lua, const F& callable)
{
    constexpr std::size_t arity = std::tuple_size_v<Tuple>;
    static_assert(arity <= max_arity, "too many parameters for one bound call");
    // Destroyed after the result, first element first.
    Tuple args;
    if constexpr (arity > 0)
        pop_arguments(lua, args);
    else
        lua->fitStack(0);
    if constexpr (is_std_function<F>::value) {
        if (!callable)
            throw std::bad_function_call();
    }
    if constexpr (std::is_void_v<R>) {
        std::apply(callable, std::as_const(args));
        return 0;
    } else {
        // A referenced result is copied, so it stays valid while it is pushed.
        const R result = std::apply(callable, std::as_const(args));
        return push_result(result);
    }
}

// R: the callable's result with reference and const removed (void for none). F: a std::function or
// a capture-less registration lambda (a reference type is allowed). Tuple: std::tuple of the
// parameter types with reference and const removed. Nothing is tested here: an empty
// std::function gives a working binding that throws std::bad_function_call after taking its arguments.
template<typename R, typename F, typename Tuple>
LuaNativeFunction bind_fun_specializer(const F& f)
{
    using Callable = std::remove_cvref_t<F>;
    return [callable = Callable(f)](LuaInterface* lua) -> int { return call_fitted<R, Tuple>(lua, callable); };
}

} // namespace luabinder
