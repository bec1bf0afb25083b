#pragma once

// Readable native type names: the names of cast messages and of the classes that Lua sees.
#include <string>
#include <typeinfo>

namespace stdext {

// Returns the demangled name in a per-thread buffer (valid until the next call on this thread).
// g++ marks names of types with internal linkage with a leading '*', which is skipped; a name
// the demangler rejects is returned as it was given.
const char* demangle_name(const char* name);

template<typename T> std::string demangle_type()
{
    return demangle_name(typeid(T).name());
}

} // namespace stdext
