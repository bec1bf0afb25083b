#include <framework/stdext/demangle.h>

#include <cstdlib>
#include <cstring>
#include <cxxabi.h>

namespace stdext {

const char* demangle_name(const char* name)
{
    // One buffer per thread: the same result as a shared buffer, without the race.
    thread_local char buffer[1024] = {};
    if (!name) name = "";
    if (*name == '*') ++name;
    int status = 0;
    char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::strncpy(buffer, demangled ? demangled : name, sizeof(buffer) - 1);
    buffer[sizeof(buffer) - 1] = '\0';
    std::free(demangled);
    return buffer;
}

} // namespace stdext
