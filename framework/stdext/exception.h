#pragma once

// The framework's exceptions. Loaders, readers and parsers throw them; the Lua call
// boundary and the loaders' callers catch them and report the message.
#include <exception>
#include <string>

namespace stdext {

class exception : public std::exception
{
public:
    exception() = default;
    explicit exception(std::string message) : m_what(std::move(message)) {}
    ~exception() noexcept override = default;

    const char* what() const noexcept override { return m_what.c_str(); }

protected:
    std::string m_what;
};

[[noreturn]] inline void throw_exception(const std::string& what)
{
    throw exception(what);
}

} // namespace stdext
