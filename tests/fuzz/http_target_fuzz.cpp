// URLs from scripts and from "Location" fields of responses, split into where a request goes.
#include <cstdint>
#include <cstdlib>
#include <framework/net/HttpSession.h>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string url(reinterpret_cast<const char*>(data), size);
    const auto target = parseHttpTarget(url);
    if (!target) return 0;
    // What goes out: a host without separators, a real port and an absolute target.
    if (target->domain.empty() || target->domain.find_first_of("/ :") != std::string::npos || target->port == 0 ||
        target->query.empty() || target->query[0] != '/' || target->query.find_first_of("\r\n") != std::string::npos)
        std::abort();
    return 0;
}
