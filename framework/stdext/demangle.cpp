#include "demangle.h"

#include <cstdlib>
#include <cstring>
#include <cxxabi.h>

namespace stdext {

const char* demangle_name(const char* name)
{
    // One buffer per thread: the same result as a shared buffer, without the race.
    thread_local char buffer[1024] = {};
    int status = 0;
    char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (demangled) {
        std::strncpy(buffer, demangled, sizeof(buffer) - 1);
        buffer[sizeof(buffer) - 1] = '\0';
        std::free(demangled);
    }
    return buffer;
}

} // namespace stdext
