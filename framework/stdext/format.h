#pragma once

// printf-style formatting into a std::string. std::string arguments are passed as
// their zero-terminated text; everything else is handed to snprintf unchanged.
#include <cstdio>
#include <string>
#include <type_traits>

namespace stdext {

namespace detail {
template<typename T> inline auto format_arg(const T& value)
{
    if constexpr (std::is_same_v<std::decay_t<T>, std::string>)
        return value.c_str();
    else if constexpr (std::is_enum_v<T>)
        return static_cast<std::underlying_type_t<T>>(value);
    else
        return value;
}
} // namespace detail

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
template<typename... Args> std::string format(const std::string& fmt, const Args&... args)
{
    if constexpr (sizeof...(Args) == 0) {
        return fmt;
    } else {
        int n = std::snprintf(nullptr, 0, fmt.c_str(), detail::format_arg(args)...);
        if (n <= 0) return {};
        std::string result(static_cast<size_t>(n) + 1, '\0');
        n = std::snprintf(result.data(), result.size(), fmt.c_str(), detail::format_arg(args)...);
        result.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return result;
    }
}
#pragma GCC diagnostic pop

// The same formatting under the name that older call sites use.
template<typename... Args> std::string snprintf_args(const std::string& fmt, const Args&... args)
{
    return format(fmt, args...);
}

} // namespace stdext
