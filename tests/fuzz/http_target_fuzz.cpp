// URLs from scripts (requests and WebSockets) and from "Location" fields of responses, split into
// where a connection goes.
#include <cstdint>
#include <cstdlib>
#include <framework/net/HttpSession.h>
#include <string>

namespace {

void check(const std::string& url, std::string_view tlsScheme)
{
    const auto target = parseHttpTarget(url, tlsScheme);
    if (!target) return;
    // What goes out: a host without separators, a real port and an absolute target.
    if (target->domain.empty() || target->domain.find_first_of("/ :") != std::string::npos || target->port == 0 ||
        target->query.empty() || target->query[0] != '/' || target->query.find_first_of("\r\n") != std::string::npos)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string url(reinterpret_cast<const char*>(data), size);
    check(url, "https");
    check(url, "wss");
    return 0;
}
