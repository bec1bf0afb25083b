#pragma once

// IPv4 addresses and URL splitting. Addresses are uint32 in network byte order (the first octet in
// the lowest-addressed byte). Any thread; no shared state.
#include <framework/stdext/types.h>
#include <string>
#include <vector>

namespace stdext {

// The four parts of a URL; all empty when the URL does not have the expected shape.
struct ParsedUrl
{
    std::string protocol; // lower case; "http" when the URL names none
    std::string domain;
    std::string port;  // the URL's digits, else "443" for https/wss and "80" otherwise
    std::string query; // the path from the '/' after the host, query string included

    const std::string& scheme() const { return protocol; }
    const std::string& host() const { return domain; }
    const std::string& path() const { return query; }
};

std::string ip_to_string(uint32 address);
// Throws boost::system::system_error for a text that is not a dotted IPv4 address.
uint32 string_to_ip(const std::string& text);
// The host addresses of the subnet, ascending, without last octets 0 and 255; a mask above 31
// gives the address itself. Masks below 12 (more than 2^20 candidates) throw stdext::exception.
std::vector<uint32> list_subnet_addresses(uint32 address, uint8 mask);
// Accepts "[scheme://]host[:port]/[path]" with a scheme of 2 to 5 letters of "httpsw" (any case).
ParsedUrl parse_url(const std::string& url);

} // namespace stdext
