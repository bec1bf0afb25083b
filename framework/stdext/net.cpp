#include <framework/stdext/net.h>

#include <arpa/inet.h>
#include <boost/system/system_error.hpp>
#include <cstring>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>

namespace stdext {

std::string ip_to_string(uint32 address)
{
    const auto* b = reinterpret_cast<const unsigned char*>(&address);
    return format("%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
}

uint32 string_to_ip(const std::string& text)
{
    in_addr addr{};
    const int rc = inet_pton(AF_INET, text.c_str(), &addr);
    if (rc != 1 || text.find('\0') != std::string::npos)
        throw boost::system::system_error(boost::system::errc::make_error_code(boost::system::errc::invalid_argument));
    uint32 result;
    std::memcpy(&result, &addr, sizeof(result));
    return result;
}

std::vector<uint32> list_subnet_addresses(uint32 address, uint8 mask)
{
    // A small mask would enumerate billions of candidates; mask 0 never ended at all.
    constexpr int minMask = 12;
    if (mask > 31) return {address};
    if (mask < minMask)
        throw exception(format("subnet mask /%d is too wide to list its addresses (the least is /%d)", mask, minMask));

    const int hostBits = 32 - mask;
    const uint32 count = (uint32(1) << hostBits) - 1;
    const uint32 base = ntohl(address) & ~count;
    std::vector<uint32> result;
    result.reserve(count + 1);
    for (uint32 i = 0; i <= count; ++i) {
        const uint32 host = base | i;
        const uint32 last = host & 0xFF;
        if (last != 0 && last != 255) result.push_back(htonl(host));
    }
    return result;
}

namespace {

bool is_scheme_char(char c)
{
    switch (c) {
    case 'h':
    case 't':
    case 'p':
    case 's':
    case 'w':
    case 'H':
    case 'T':
    case 'P':
    case 'S':
    case 'W':
        return true;
    default:
        return false;
    }
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

// A linear matcher of the whole text against (([httpsw]{2,5})://)?([^/ :]+)(:(\d+))?(/(.+)?),
// case-insensitive: unlike a backtracking regex engine it cannot run out of stack on long URLs.
ParsedUrl parse_url(const std::string& url)
{
    const size_t n = url.size();
    size_t i = 0;
    std::string scheme;

    // The scheme is taken only when "://" follows 2 to 5 scheme letters; without it the text
    // cannot match anyway, since a host stops at ':' and no port digits follow ":/".
    size_t letters = 0;
    while (letters < n && letters < 6 && is_scheme_char(url[letters]))
        ++letters;
    if (letters >= 2 && letters <= 5 && url.compare(letters, 3, "://") == 0) {
        scheme = url.substr(0, letters);
        for (char& c : scheme)
            c = static_cast<char>(c | 0x20);
        i = letters + 3;
    }

    const size_t hostStart = i;
    while (i < n && url[i] != '/' && url[i] != ' ' && url[i] != ':')
        ++i;
    if (i == hostStart) return {};
    const size_t hostEnd = i;

    size_t portStart = 0, portEnd = 0;
    if (i < n && url[i] == ':') {
        portStart = ++i;
        while (i < n && is_digit(url[i]))
            ++i;
        portEnd = i;
        if (portEnd == portStart) return {};
    }

    if (i >= n || url[i] != '/') return {};
    // '.' of the pattern matches anything but line terminators.
    const char* rest = url.data() + i;
    if (std::memchr(rest, '\n', n - i) || std::memchr(rest, '\r', n - i)) return {};

    ParsedUrl parsed;
    parsed.protocol = scheme.empty() ? "http" : scheme;
    parsed.domain = url.substr(hostStart, hostEnd - hostStart);
    if (portEnd > portStart)
        parsed.port = url.substr(portStart, portEnd - portStart);
    else
        parsed.port = (parsed.protocol == "https" || parsed.protocol == "wss") ? "443" : "80";
    parsed.query = url.substr(i);
    return parsed;
}

} // namespace stdext
