#pragma once

// Readable native type names: the names of cast messages and of the classes that Lua sees.
#include <string>
#include <typeinfo>

namespace stdext {

// Returns the demangled name in a per-thread buffer (valid until the next call on this thread).
const char* demangle_name(const char* name);

template<typename T> std::string demangle_type()
{
    const char* name = demangle_name(typeid(T).name());
    if (*name == '*') ++name;
    return name;
}

} // namespace stdext
