#pragma once

// Text casts: throwing (from_string), testing (try_from_string) and forgiving (from_string_or,
// to_string_or, which print "CAST ERROR: " on standard error). Any thread; no shared state.
// New types join by providing stream operators (found by ADL) or by specialising
// stdext::string_cast<T> with static read(text, out) -> bool and write(value) -> text.
#include <climits>
#include <framework/stdext/demangle.h>
#include <framework/stdext/exception.h>
#include <limits>
#include <sstream>
#include <string>
#include <type_traits>

namespace stdext {

class cast_exception : public exception
{
public:
    explicit cast_exception(std::string message) : m_message(std::move(message)) {}
    ~cast_exception() noexcept override = default;

    const char* what() const noexcept override { return m_message.c_str(); }

    template<typename From, typename To> static cast_exception make()
    {
        std::ostringstream ss;
        ss << "failed to cast value of type '" << demangle_type<From>() << "' to type '" << demangle_type<To>() << "'";
        return cast_exception(ss.str());
    }

private:
    std::string m_message;
};

// The stream rule: the fields are read with the stream's own rules and must consume the whole text.
template<typename T, typename Enable = void> struct string_cast
{
    static bool read(const std::string& text, T& out)
    {
        std::istringstream ss(text);
        ss >> out;
        return !ss.fail() && ss.peek() == std::char_traits<char>::eof();
    }
    static std::string write(const T& value)
    {
        std::ostringstream ss;
        ss << value;
        return ss.str();
    }
};

template<> struct string_cast<std::string>
{
    static bool read(const std::string& text, std::string& out)
    {
        out = text;
        return true;
    }
    static std::string write(const std::string& value) { return value; }
};

template<> struct string_cast<bool>
{
    static bool read(const std::string& text, bool& out)
    {
        if (text == "true" || text == "1")
            out = true;
        else if (text == "false" || text == "0")
            out = false;
        else
            return false;
        return true;
    }
    static std::string write(bool value) { return value ? "true" : "false"; }
};

// The character rule: only "-0123456789" with '-' first at most; the empty text and "-" give 0.
// Values beyond the int range saturate (atol on a 32-bit long does the same).
template<> struct string_cast<int>
{
    static bool read(const std::string& text, int& out)
    {
        const size_t n = text.size();
        const bool negative = n > 0 && text[0] == '-';
        // Accumulated as a negative number so INT_MIN fits; saturated once beyond the int range.
        long long v = 0;
        for (size_t i = negative ? 1 : 0; i < n; ++i) {
            const char c = text[i];
            if (c < '0' || c > '9') return false;
            if (v > -(1LL << 40)) v = v * 10 - (c - '0');
        }
        if (!negative) v = -v;
        out = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
        return true;
    }
    static std::string write(int value) { return std::to_string(value); }
};

// Streams would treat 8-bit integers as characters; read and write them as numbers.
template<typename T>
struct string_cast<T, std::enable_if_t<std::is_integral_v<T> && sizeof(T) == 1 && !std::is_same_v<T, bool>>>
{
    static bool read(const std::string& text, T& out)
    {
        using Wide = std::conditional_t<std::is_signed_v<T>, int, unsigned int>;
        Wide wide{};
        if (!string_cast<Wide>::read(text, wide)) return false;
        if (wide < static_cast<Wide>(std::numeric_limits<T>::min()) ||
            wide > static_cast<Wide>(std::numeric_limits<T>::max()))
            return false;
        out = static_cast<T>(wide);
        return true;
    }
    static std::string write(T value) { return std::to_string(value); }
};

template<typename T> std::string to_string(const T& value)
{
    return string_cast<T>::write(value);
}

inline std::string to_string(const char* value)
{
    return value ? value : "";
}

template<typename T> bool try_from_string(const std::string& text, T& out)
{
    return string_cast<T>::read(text, out);
}

template<typename T> T from_string(const std::string& text)
{
    T value{};
    if (!string_cast<T>::read(text, value)) throw cast_exception::make<std::string, T>();
    return value;
}

namespace detail {
// Writes "CAST ERROR: <message>" and a newline to standard error, flushed.
void report_cast_error(const cast_exception& e);
} // namespace detail

template<typename T> T from_string_or(const std::string& text, T def = T())
{
    try {
        return from_string<T>(text);
    } catch (const cast_exception& e) {
        detail::report_cast_error(e);
        return def;
    }
}

template<typename T> std::string to_string_or(const T& value, const std::string& def = std::string())
{
    try {
        return to_string(value);
    } catch (const cast_exception& e) {
        detail::report_cast_error(e);
        return def;
    }
}

} // namespace stdext
